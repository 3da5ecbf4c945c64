#include "core/lane_width.hpp"

#include <gtest/gtest.h>

using namespace tervane;

// The widest offered is 2, 4 or 8 and runs; a forced width is cut to it; other requests
// leave the width as it is.
TEST(LaneWidth, SelectionIsCappedByTheCpu) {
    const std::int32_t widest = lane_width_offered();
    EXPECT_TRUE(widest == 2 || widest == 4 || widest == 8);
    EXPECT_TRUE(lane_width_runs(1) && lane_width_runs(2) && lane_width_runs(widest));
    EXPECT_FALSE(lane_width_runs(3) || lane_width_runs(16) || lane_width_runs(2 * widest));
    for (const std::int32_t n : {1, 2, 4, 8}) {
        EXPECT_EQ(lane_width_select(n), std::min(n, widest)) << n;
        EXPECT_EQ(lane_width(), std::min(n, widest)) << n;
    }
    lane_width_select(1);
    EXPECT_EQ(lane_width_select(3), 0);
    EXPECT_EQ(lane_width(), 1);
    EXPECT_EQ(lane_width_select(0), widest);
    EXPECT_EQ(lane_width(), widest);
}

// A kernel runs at the width asked for.
TEST(LaneWidth, KernelsRunAtTheWidthOfTheRun) {
    for (const std::int32_t n : {1, 2, 4, 8}) {
        if (!lane_width_runs(n)) continue;
        lane_width_select(n);
        int seen = 0;
        lanes_run([&]<int N>() { seen = N; });
        EXPECT_EQ(seen, n);
    }
    lane_width_select(0);
}
