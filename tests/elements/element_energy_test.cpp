#include "elements/element_energy.hpp"

#include "model/parts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

using namespace tervane;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Three points: a plain one, one with a NaN xx stress and one with a NaN xx increment. Only
// the first is booked, into its own float energy and the part's 8-byte work.
TEST(ElementEnergy, IncrementBooksHalfTheWorkAndSkipsNaNPoints) {
    std::vector<double> sig = {1, 2, 3, 4, 5, 6, kNaN, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::vector<double> deps = {0.1, 0.1, 0.1, 0.2,  0.2, 0.2, 1, 1, 1,
                                1,   1,   1,   kNaN, 1,   1,   1, 1, 1};
    std::vector<double> vol = {2.0, 1.0, 1.0};
    std::array<float, 3> e = {1.0f, 7.0f, 8.0f};
    double work = 10.0;
    internal_energy_increment(sig.data(), deps.data(), vol.data(), e.data(), work, 3);
    // 0.5 * 2 * (0.1 * 6 + 0.2 * 15) = 3.6
    EXPECT_FLOAT_EQ(e[0], 4.6f);
    EXPECT_EQ(e[1], 7.0f);
    EXPECT_EQ(e[2], 8.0f);
    EXPECT_DOUBLE_EQ(work, 13.6);

    // The point energy is the stored float: a small increment on a large energy is lost there,
    // not in the part's work.
    e[0] = 1.0e8f;
    std::vector<double> tiny = {1e-3, 0, 0, 0, 0, 0};
    std::vector<double> unit = {1, 0, 0, 0, 0, 0};
    internal_energy_increment(unit.data(), tiny.data(), vol.data(), e.data(), work, 1);
    EXPECT_EQ(e[0], 1.0e8f);
    EXPECT_DOUBLE_EQ(work, 13.601);

    // No points: the part's work is left as it is. An infinite stress is booked, not skipped.
    internal_energy_increment(sig.data(), deps.data(), vol.data(), e.data(), work, 0);
    EXPECT_DOUBLE_EQ(work, 13.601);
    std::vector<double> inf = {kInf, 0, 0, 0, 0, 0};
    internal_energy_increment(inf.data(), unit.data(), vol.data(), e.data(), work, 1);
    EXPECT_TRUE(std::isinf(work));
    EXPECT_TRUE(std::isinf(e[0]));
}

// A triangular shell under uniaxial stress 1: increments xx of the mid-surface points 7..9 are
// 0.3, 0.6, 0.9 (mean 0.6); point 1 has 1.6, the others 0.6; point 5 has a NaN stress.
TEST(ElementEnergy, ShellIncrementWeighsBendingAboutTheMidSurface) {
    std::vector<double> sig(90, 0.0), deps(90, 0.0), vol(15, 1.0);
    std::vector<float> e(15, 0.0f);
    for (int i = 0; i < 15; ++i) {
        sig[6 * i] = 1.0;
        deps[6 * i] = 0.6;
    }
    deps[6 * 0] = 1.6;
    deps[6 * 6] = 0.3;
    deps[6 * 8] = 0.9;
    sig[6 * 4] = kNaN;
    vol[0] = 2.0;
    double work = 0.0;
    shell_internal_energy_increment(sig.data(), deps.data(), vol.data(), e.data(), work);
    const struct {
        int point;
        double expected;
    } cases[] = {
        {1, 0.5 * 2.0 * (2.1 * 1.0 + 0.5 * 0.6)}, // bending 1.0 about the mean, V = 2
        {2, 0.5 * 0.5 * 0.6},                     // on the mid-surface mean: membrane only
        {5, 0.0},                                 // NaN stress: skipped
        {7, 0.5 * (2.1 * -0.3 + 0.5 * 0.6)},
        {9, 0.5 * (2.1 * 0.3 + 0.5 * 0.6)},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(e[static_cast<std::size_t>(c.point - 1)], c.expected, 1e-6) << c.point;
    // The bending of points 7 and 9 cancels: point 1 at 2.4, the 13 others booked at 0.15.
    EXPECT_NEAR(work, 2.4 + 13 * 0.15, 1e-12);
}

TEST(ElementEnergy, VolumeCorrectionOnlyWithAnEquationOfState) {
    // Two points: plane 1 pressures 100 and 200, plane 2 energies 5 and 6.
    std::vector<double> deps = {0.01, 0.01, 0.02, 9, 9, 9, -0.03, 0, 0, 9, 9, 9};
    std::vector<double> vol = {2.0, 0.5};
    std::vector<double> eos = {100, 200, 5, 6};
    const std::int32_t saved = eos_in_use;
    eos_in_use = 0;
    energy_volume_correction(deps.data(), vol.data(), eos.data(), 2);
    EXPECT_EQ(eos[2], 5.0);
    EXPECT_EQ(eos[3], 6.0);
    eos_in_use = 1;
    energy_volume_correction(deps.data(), vol.data(), eos.data(), 2);
    eos_in_use = saved;
    EXPECT_DOUBLE_EQ(eos[2], 5.0 - 0.5 * 100 * 0.04 * 2.0);
    EXPECT_DOUBLE_EQ(eos[3], 6.0 + 0.5 * 200 * 0.03 * 0.5);
    EXPECT_EQ(eos[0], 100.0);
}

} // namespace
