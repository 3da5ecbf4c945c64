#include "output/springback_monitor.hpp"

#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "core/run_phase.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

using namespace tervane;

namespace {

// Samples until the phase settles; -1 when it never does within the samples given.
int settled_at(const std::vector<double>& samples, double tolerance) {
    SpringbackHistory h;
    for (std::size_t k = 0; k < samples.size(); ++k)
        if (springback_sample(h, samples[k], tolerance)) return static_cast<int>(k) + 1;
    return -1;
}

std::vector<double> repeat(std::vector<double> v, double x, int n) {
    v.insert(v.end(), static_cast<std::size_t>(n), x);
    return v;
}

TEST(SpringbackSample, SettlesWhenTheSixNewestAgree) {
    const struct {
        std::vector<double> samples;
        double tolerance;
        int expected;
    } cases[] = {
        // Ten samples of 1.0 then 2.0: the six newest are all 2.0 at sample 16.
        {repeat(repeat({}, 1.0, 10), 2.0, 20), 1.0e-6, 16},
        // A steady displacement from the start still needs 11 samples.
        {repeat({}, 1.0, 20), 1.0e-3, 11},
        {repeat({}, 1.0, 10), 1.0e-3, -1},
        // A model that never moves has settled (it would otherwise run for ever).
        {repeat({}, 0.0, 30), 1.0e-3, 11},
        // Spread 0.1 of the largest 1.0: settles only for a larger tolerance.
        {{1, 0.9, 1, 0.9, 1, 0.9, 1, 0.9, 1, 0.9, 1, 0.9}, 0.09, -1},
        {{1, 0.9, 1, 0.9, 1, 0.9, 1, 0.9, 1, 0.9, 1, 0.9}, 0.11, 11},
        // The largest sample counts even after it left the six newest.
        {{10, 0, 0, 0, 0, 0, 1, 1.5, 1, 1.5, 1, 1.5}, 0.06, 12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settled_at(c.samples, c.tolerance), c.expected) << c.tolerance;
}

TEST(SpringbackSample, RoundOffAtRestSettles) {
    // A model of size 1 at rest: its displacements wander by ulps, half the largest sample.
    const std::vector<double> noise = {2e-16, 1e-16, 2e-16, 1e-16, 2e-16, 1e-16,
                                       2e-16, 1e-16, 2e-16, 1e-16, 2e-16, 1e-16};
    SpringbackHistory h;
    int settled = -1;
    for (std::size_t k = 0; k < noise.size() && settled < 0; ++k)
        if (springback_sample(h, noise[k], 1.0e-3)) settled = int(k) + 1;
    EXPECT_EQ(settled, -1) << "without a noise floor the relative spread stays at 0.5";
    h = SpringbackHistory{};
    h.noise = 1.0e-12;
    for (std::size_t k = 0; k < noise.size() && settled < 0; ++k)
        if (springback_sample(h, noise[k], 1.0e-3)) settled = int(k) + 1;
    EXPECT_EQ(settled, 11);
    // A real spring-back far above the floor is judged by the tolerance alone.
    h = SpringbackHistory{};
    h.noise = 1.0e-12;
    for (int k = 0; k < 20; ++k) EXPECT_FALSE(springback_sample(h, k % 2 ? 1.0e-3 : 1.1e-3, 0.05));
}

TEST(SpringbackSample, AnyNumberOfSamplesFits) {
    SpringbackHistory h;
    for (int k = 0; k < 250'000; ++k)
        ASSERT_FALSE(springback_sample(h, (k % 2 == 0) ? 1.0 : 3.0, 0.5)) << k;
    EXPECT_EQ(h.samples, 250'000);
    EXPECT_EQ(h.largest, 3.0);
    // The six newest still hold the last 3.0 until the sixth 2.0.
    for (int k = 0; k < 5; ++k) EXPECT_FALSE(springback_sample(h, 2.0, 1.0e-9)) << k;
    EXPECT_TRUE(springback_sample(h, 2.0, 1.0e-9));
}

TEST(SpringbackDamping, FactorFromTheLargestHarmonic) {
    std::vector<double> a(50, 0.0);
    EXPECT_EQ(springback_damping_factor(a), 1.0);
    a[0] = 1.0;
    EXPECT_NEAR(springback_damping_factor(a), 0.99969, 5e-6);
    a[49] = 2.0;
    EXPECT_NEAR(springback_damping_factor(a), 0.98441, 5e-6);
    // Ties keep the lowest harmonic.
    a[9] = 2.0;
    EXPECT_DOUBLE_EQ(springback_damping_factor(a), std::exp(-std::numbers::pi * 10 / 10000.0));
}

TEST(SpringbackDamping, HarmonicsOfSamples) {
    std::vector<double> amp(50, -1.0);
    const std::vector<double> flat(50, 7.0);
    EXPECT_EQ(harmonic_amplitudes(flat, 50, 0.1, amp), 7.0);
    for (double v : amp) EXPECT_EQ(v, 0.0);

    // Two samples +1 and -1: harmonic q is |1 - exp(i q pi / 10)| / 2 = sin(q pi / 20).
    std::fill(amp.begin(), amp.end(), -1.0);
    harmonic_amplitudes(std::vector<double>{1.0, -1.0}, 50, 0.1, amp);
    EXPECT_NEAR(amp[0], std::sin(std::numbers::pi / 20.0), 1e-15);
    EXPECT_NEAR(amp[1], std::sin(2.0 * std::numbers::pi / 20.0), 1e-15);
    EXPECT_EQ(amp[2], -1.0); // only as many harmonics as samples
    // Fewer samples than harmonics fill as many amplitudes as there are samples.
    std::vector<double> few(3, -1.0);
    harmonic_amplitudes(std::vector<double>{1.0, 2.0, 3.0}, 50, 0.1, few);
    for (double v : few) EXPECT_GE(v, 0.0);
    std::vector<double> one(1, -1.0);
    EXPECT_EQ(harmonic_amplitudes(std::vector<double>{4.0}, 50, 0.1, one), 4.0);
    EXPECT_EQ(one[0], 0.0);
}

class SpringbackMonitor : public pooltest::PoolFixture {
  protected:
    void SetUp() override {
        PoolFixture::SetUp();
        node_total = 2;
        for (auto a : {ip_node_velo, ip_node_acc, ip_node_disp, ip_sback_coord})
            db_resize(a, 0, 6);
        db_resize(ip_sback_data, 0, 20);
        springback_monitor = 1;
        time_data[kEndTime] = 1.0;
        time_data[kCurrentTime] = 1.0;
        time_data[kPreviousStep] = 0.1;
    }
    void data(std::vector<double> v) {
        for (std::size_t k = 0; k < v.size(); ++k) at(ip_sback_data, k + 1) = v[k];
    }
    static void fill(NamedArray<Pool::r> a, double v) {
        for (std::int64_t k = 1; k <= 6; ++k) at(a, k) = v;
    }
};

TEST_F(SpringbackMonitor, IdleBeforeTheEndTimeAndWithoutTheSwitch) {
    data({1e-3, 0.0, 0.5});
    fill(ip_node_velo, 2.0);
    time_data[kCurrentTime] = 0.9;
    springback_monitor_update();
    springback_monitor = 0;
    time_data[kCurrentTime] = 1.0;
    springback_monitor_update();
    EXPECT_EQ(at(ip_node_velo, 1), 2.0);
    EXPECT_EQ(at(ip_sback_data, 6), 0.0);
}

TEST_F(SpringbackMonitor, StartStopsTheNodesAndTakesTheReference) {
    data({1e-3, 1.0, 0.5}); // no sample yet: the interval is ten steps
    fill(ip_node_velo, 2.0);
    fill(ip_node_disp, 0.25);
    springback_monitor_update();
    for (std::int64_t k = 1; k <= 6; ++k) {
        EXPECT_EQ(at(ip_node_velo, k), 0.0);
        EXPECT_EQ(at(ip_sback_coord, k), 0.25);
    }
    EXPECT_EQ(at(ip_sback_data, 6), 1.0);
    EXPECT_DOUBLE_EQ(at(ip_sback_data, 4), 0.1);
    // Started: the nodes move on undisturbed until the next sample.
    fill(ip_node_velo, 3.0);
    springback_monitor_update();
    EXPECT_EQ(at(ip_node_velo, 1), 3.0);
    EXPECT_DOUBLE_EQ(at(ip_sback_data, 4), 0.2);
}

TEST_F(SpringbackMonitor, FallingKineticEnergyIsDampedThroughTheAccelerations) {
    data({1e-3, 0.0, 0.5, 0.0, 0.0, 1.0}); // started, a sample every cycle, b = 0.5
    fill(ip_node_velo, 2.0);
    fill(ip_node_acc, 1.0);
    time_data[kKineticTotal] = 8.0;
    time_data[kKineticPhysical] = 4.0;
    springback_monitor_update(); // energy grew from 0: no damping
    EXPECT_EQ(at(ip_node_acc, 1), 1.0);
    EXPECT_EQ(at(ip_sback_data, 5), 8.0);
    time_data[kKineticTotal] = 6.0;
    springback_monitor_update();
    // The next velocity update v + dt a leaves 0.5 v plus the step's own push.
    EXPECT_DOUBLE_EQ(at(ip_node_acc, 1), 1.0 + 2.0 * (0.5 - 1.0) / 0.1);
    EXPECT_DOUBLE_EQ(time_data[kKineticTotal], 1.5);
    EXPECT_DOUBLE_EQ(time_data[kKineticPhysical], 1.0);
    EXPECT_EQ(at(ip_sback_data, 5), 1.5);
    EXPECT_EQ(at(ip_sback_data, 4), 0.0);
}

TEST_F(SpringbackMonitor, ModelAtRestEndsThePhaseAndFlatEnergyStopsTheDamping) {
    data({1e-3, 0.0, 0.5});
    for (int k = 0; k < 10; ++k) springback_monitor_update();
    EXPECT_EQ(springback_monitor, 1);
    springback_monitor_update();
    EXPECT_EQ(springback_monitor, 0);
    for (int k = 0; k < 39; ++k) {
        springback_monitor = 1;
        springback_monitor_update();
    }
    EXPECT_EQ(at(ip_sback_data, 3), 1.0); // 50 flat energy samples: b = 1
}

// The run goes on past its end time until the phase has settled, then ends by itself.
TEST(SpringbackRun, PhaseRunsPastTheEndTimeAndEnds) {
    tervane::testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "out");
    const std::string deck = std::string(TERVANE_TEST_DECKS) + "/output/springback_box.k";
    const auto res =
        tervane::testing::run_program(TERVANE_EXE, {"-i", deck, "-o", "out"}, dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const std::string info = tervane::testing::slurp((dir.path() / "out" / "tervane.info").string());
    const std::size_t at_end = info.find(" Termination at time ");
    ASSERT_NE(at_end, std::string::npos);
    const double t = std::stod(info.substr(at_end + 21, 30));
    // At least eleven samples 1.0e-5 apart; round-off alone must not keep it going.
    EXPECT_GT(t, 2.0e-4 + 1.0e-4);
    EXPECT_LT(t, 1.0e-3);
}

} // namespace
