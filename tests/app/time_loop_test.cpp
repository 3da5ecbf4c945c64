#include "app/engine_reset.hpp"
#include "model/feature_counts.hpp"
#include "app/run_control.hpp"
#include "app/time_loop.hpp"
#include "core/echo.hpp"
#include "solver/time_step.hpp"
#include "core/run_phase.hpp"

#include <gtest/gtest.h>

using namespace tervane;

TEST(TimeLoop, TerminationTestAndLastStep) {
    struct Row {
        double t, t_end, dt;
        int springback;
        double t_after, dt_after;
        int terminate;
    };
    const Row rows[] = {
        {0.0, 1.0, 0.25, 0, 0.25, 0.25, 0},
        {0.0, 1.005, 1.0, 0, 1.005, 1.005, 1},   // less than 1 % of a step would remain
        {0.0, 1.02, 1.0, 0, 1.0, 1.0, 0},        // 2 % remain: an ordinary step
        {0.5, 1.0, 0.5, 0, 1.0, 0.5, 1},         // lands exactly on the end
        {0.5, 1.0, 0.8, 0, 1.0, 0.5, 1},         // would overshoot
        {1.0, 1.0, 0.1, 0, 1.0, 0.1, 1},         // at the end already: no advance
        // A springback phase lands on the end without stopping and goes on past it.
        {0.5, 1.0, 0.8, 1, 1.0, 0.5, 0},
        {1.0, 1.0, 0.1, 1, 1.1, 0.1, 0},
        {0.0, 1.0e20, 1.0e10, 0, 1.0e10, 1.0e10, 0},
    };
    for (const Row& r : rows) {
        engine_reset();
        springback_monitor = r.springback;
        time_data[kCurrentTime] = r.t;
        time_data[kEndTime] = r.t_end;
        time_data[kTimeStep] = r.dt;
        time_data[kTextInterval] = 0.125;
        time_data[kSinceText] = 0.0;
        time_advance();
        EXPECT_DOUBLE_EQ(time_data[kCurrentTime], r.t_after)
            << r.t << " " << r.t_end << " " << r.dt;
        EXPECT_DOUBLE_EQ(time_data[kTimeStep], r.dt_after) << r.t << " " << r.t_end << " " << r.dt;
        EXPECT_EQ(run_control.terminate, r.terminate) << r.t << " " << r.t_end << " " << r.dt;
    }
    // Output counters grow by the step; near the end the text results are due every cycle.
    engine_reset();
    time_data[kEndTime] = 10.0;
    time_data[kTimeStep] = 1.0;
    time_data[kTextInterval] = 5.0;
    time_advance();
    EXPECT_EQ(time_data[kSinceState], 1.0);
    EXPECT_EQ(time_data[kSinceText], 1.0);
    EXPECT_EQ(time_data[kSinceDump], 1.0);
    time_data[kCurrentTime] = 7.5;
    time_advance();
    EXPECT_EQ(time_data[kSinceText], 5.0);
    engine_reset();
}

TEST(TimeLoop, StepWithoutElementsIsTheLargestAllowed) {
    struct Row {
        double t, t_end, scale, dt_max, previous, want;
    };
    const Row rows[] = {
        {0.0, 1.0, 0.9, 1.0e10, 1.0e-20, 1.00001},
        {0.0, 1.0, 0.9, 1.0e-3, 1.0e-20, 1.0e-3},
        {0.0, 1.0, 0.9, 1.0e10, 1.0e-4, 1.1e-4}, // grows by at most a tenth
        {0.0, 1.0e20, 0.9, 1.0e10, 1.0e-20, 1.0e10},
    };
    for (const Row& r : rows) {
        engine_reset();
        time_step_start();
        echo_enabled = 0; // no dt.out here: the step rule alone
        time_data[kCurrentTime] = r.t;
        time_data[kEndTime] = r.t_end;
        time_data[kStepScale] = r.scale;
        time_data[kAllowedStepMax] = r.dt_max;
        time_data[kTimeStep] = r.previous;
        time_step();
        EXPECT_DOUBLE_EQ(time_data[kTimeStep], r.want);
        EXPECT_EQ(time_data[kPreviousStep], r.previous);
    }
    engine_reset();
}
