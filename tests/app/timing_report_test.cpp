#include "app/engine_reset.hpp"
#include "model/feature_counts.hpp"
#include "app/run_control.hpp"
#include "app/timing_report.hpp"
#include "core/echo.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/timers.hpp"

#include <gtest/gtest.h>

using namespace tervane;

namespace {

std::string report(int benchmark, int vaa, int contacts, int debug, double eroded) {
    engine_reset();
    echo_enabled = 0;
    timers_init_(timer_values);
    benchmark_run = benchmark;
    vaa_switch = vaa;
    contact_count = contacts;
    debug_flags = debug;
    time_data[kErodedMass] = eroded;
    timer_values[kTimerInit - 1] = 2.0f;
    timer_values[kTimerCycle - 1] = 73.5f;
    timer_values[kTimerStrains - 1] = 1.0f;
    timer_values[kTimerContact - 1] = 0.25f;
    timer_values[kTimerContactSetup - 1] = 0.5f;
    run_control.terminate = 1; // no estimate after the report
    ::testing::internal::CaptureStdout();
    timing_report();
    const std::string out = ::testing::internal::GetCapturedStdout();
    engine_reset();
    return out;
}

} // namespace

TEST(TimingReport, TotalTimeAndMassTexts) {
    const std::pair<float, const char*> times[] = {
        {75.5f, "    75.500   (0h:1m:15s)"},
        {3600.0f, "  3600.000   (1h:0m:0s)"},
        {36061.0f, " 36061.000   (10h:1m:1s)"},
        {360000.0f, "360000.000   (100h:0m:0s)"},
        {0.0f, "     0.000   (0h:0m:0s)"},
    };
    for (const auto& [t, want] : times) EXPECT_EQ(std::string(text::trim_right(total_time_text(t))), want);

    struct Row { double m, total; const char* want; };
    const Row rows[] = {
        {5.0, 100.0, "     5.000   (5.0%)"},
        {0.0, 0.0, "       0.0   (0%)"},
        {2000.0, 1000.0, " 2.000E+03   (200%)"},
        {0.005, 10.0, " 5.000E-03   (0.1%)"},
        {0.9996, 1.0, "     1.000   (100%)"},
        {5.0e9, 1.0, " 5.000E+09   (5.0E+11%)"},
    };
    for (const Row& r : rows) {
        const std::string s = mass_percent_text(r.m, r.total);
        EXPECT_EQ(s.size(), 40u);
        EXPECT_EQ(std::string(text::trim_right(s)), r.want) << r.m;
    }
}

TEST(TimingReport, ReportLinesFollowTheModel) {
    const std::string plain = report(0, 0, 0, 0, 0.0);
    EXPECT_EQ(plain.substr(0, 21), "\n TIMING INFORMATION\n");
    EXPECT_NE(plain.find("\n initialization                    2.000\n"), std::string::npos);
    EXPECT_NE(plain.find("\n prescribed motion                 0.000\n"), std::string::npos);
    EXPECT_NE(plain.find("\n total time                       75.500   (0h:1m:15s)\n\n"),
              std::string::npos);
    EXPECT_EQ(plain.find("contact"), std::string::npos);
    EXPECT_EQ(plain.find("MODEL INFORMATION"), std::string::npos);

    // A benchmark leaves the initialisation out of the report and of the total.
    const std::string bench = report(1, 0, 0, 0, 0.0);
    EXPECT_EQ(bench.find("initialization"), std::string::npos);
    EXPECT_NE(bench.find(" total time                       73.500   (0h:1m:13s)"),
              std::string::npos);

    // Contact: one combined line, or the three detailed lines with DEBUG bit 4.
    const std::string contact = report(0, 0, 1, 0, 0.0);
    EXPECT_NE(contact.find("\n contact update                    0.500\n"), std::string::npos);
    const std::string detail = report(0, 0, 1, 4, 0.0);
    EXPECT_NE(detail.find("\n contact setup                     0.500\n contact forces"
                          "                    0.250\n contact forces (diff)            -0.750\n"),
              std::string::npos);

    const std::string vaa = report(0, 1, 1, 0, 3.0);
    EXPECT_NE(vaa.find(" output                            0.000\n grid mapping"),
              std::string::npos);
    EXPECT_EQ(vaa.find("strains"), std::string::npos);
    EXPECT_EQ(vaa.find("MODEL INFORMATION"), std::string::npos);

    const std::string eroded = report(0, 0, 0, 0, 3.0);
    EXPECT_NE(eroded.find("\n MODEL INFORMATION\n added mass                          0.0   (0%)\n eroded mass                   3.000E+00   (0%)\n\n"),
              std::string::npos);
}
