// Concrete legacy on one integration point: the uniaxial strengths of the strength line with
// its Lode factor, the radial and the scaled cap return, the damage clamps, and the bulk
// viscosity and smoothed rate that wait for a real step after the start.

#include "app/engine_reset.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_concrete_legacy.hpp"
#include "point_driver.hpp"
#include "uniaxial_stress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tervane {
namespace {

using materialtest::PointDriver;
using materialtest::PointState;
using materialtest::Six;

namespace lh = concrete_legacy_history;

constexpr double kG = 1.2e10, kK0 = 1.5e10, kKL = 3e10, kP0 = 40e6, kPL = 400e6, kEpsL = 0.05,
                 kFt = 3e6, kFc = 30e6, kXi = kFc / (2 * kP0), kDt = 1e-6;

double mean_pressure(const PointState& s) {
    return -(s.stress[0] + s.stress[1] + s.stress[2]) / 3.0;
}

double von_mises(const PointState& s) {
    const double p = mean_pressure(s);
    const double d[6] = {s.stress[0] + p, s.stress[1] + p, s.stress[2] + p,
                         s.stress[3],     s.stress[4],     s.stress[5]};
    return sym3_von_mises(d);
}

struct LegacyPoint : PointDriver {
    LegacyPoint()
        : PointDriver(lh::kCount, [](PointState& s) {
              mat_concrete_legacy_update(s.strain.data(), s.deps.data(), s.stress.data(),
                                         s.history.data(), s.parm.data(), s.k, s.d);
          }) {
        const double values[][2] = {{1, 2400},  {2, 2.9e10}, {7, kK0},    {8, kKL},
                                    {9, kP0},   {10, kPL},   {11, kEpsL}, {16, 1.0},
                                    {17, 0.01}, {18, 0.05},  {21, kXi},   {197, kG}};
        for (const auto& v : values)
            slot(static_cast<int>(v[0])) = v[1];
        const double eta = 3.0 * (0.5 * kFc - kFt) / (kFt + kFc);
        slot(32) = eta;
        slot(31) = -3.0 * kFc * kFt / (2.0 * (kFt + kFc) * eta);
        mat_concrete_legacy_init(parm.data(), history.data(), 1e-6);
        history[lh::kLength - 1] = 0.0; // no bulk viscosity unless a test asks for it
        time_data[kCurrentTime] = 1.0;
    }
    double& slot(int k) { return parm[static_cast<std::size_t>(k - 1)]; }
    double h(int k) const { return history[static_cast<std::size_t>(k - 1)]; }
};

class ConcreteLegacy : public ::testing::Test {
  protected:
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
};

// Lode factor 2 in compression and 1 in tension put the peaks of the uniaxial paths on f_c
// and f_t; shear damage grows in tension, crush damage in compression.
TEST_F(ConcreteLegacy, UniaxialPeaksAreTheGivenStrengths) {
    for (const double sign : {-1.0, 1.0}) {
        LegacyPoint p;
        double peak = 0.0;
        for (int n = 0; n < 400; ++n) {
            materialtest::uniaxial_stress_step(p, sign * 5e-6, kDt, 1e-6 * kFc);
            ASSERT_LT(std::abs(p.stress[1]), 1e-3 * kFc);
            peak = std::max(peak, std::abs(p.stress[0]));
        }
        EXPECT_NEAR(peak / (sign < 0.0 ? kFc : kFt), 1.0, 0.01) << sign;
        EXPECT_GT(sign < 0.0 ? p.h(lh::kCrushDamage) : p.h(lh::kShearDamage), 0.0);
        EXPECT_GT(p.h(lh::kPlasticStrain), 0.0);
    }
}

// A deviatoric step through the cap returns radially towards (xi pc, 0) when the return
// switch is not exactly 1; with it the return is scaled by the cap's half-axes and no longer
// radial.
TEST_F(ConcreteLegacy, CapReturnRadialUnlessScaled) {
    for (const double k : {0.0, 2.0, 1.0}) {
        LegacyPoint p;
        p.slot(24) = k;
        const double onset = kXi * kP0;
        const double ev = 1.2 * onset / kK0;
        p.step({-ev / 3, -ev / 3, -ev / 3, 0, 0, 0}, kDt);
        ASSERT_EQ(p.h(lh::kCompaction), 0.0);
        const double ptrial = mean_pressure(p);
        p.step({-2e-3, 1e-3, 1e-3, 0, 0, 0}, kDt);
        ASSERT_GT(p.h(lh::kCompaction), 0.0) << k;
        const double qscale = von_mises(p) / (2.0 * kG * 3e-3);
        const double pscale = (mean_pressure(p) - onset) / (ptrial - onset);
        if (k == 1.0)
            EXPECT_GT(std::abs(pscale - qscale), 1e-3) << k;
        else
            EXPECT_NEAR(pscale, qscale, 1e-12) << k;
        EXPECT_GT(p.h(lh::kCrushDamage), 0.0) << k;
    }
}

// The damages are clamped (shear damage at 2, crush damage at 1) and the output damage is
// the larger after the clamps; a fully crushed point holds the pressure at or above p_s.
TEST_F(ConcreteLegacy, DamageClampsAndTheCrushedPressureBound) {
    LegacyPoint p;
    p.slot(17) = 1e-5;
    p.slot(18) = 1e-5;
    for (int n = 0; n < 50; ++n)
        p.step({2e-4, -1e-4, -1e-4, 0, 0, 0}, kDt);
    EXPECT_EQ(p.h(lh::kShearDamage), 2.0);
    EXPECT_EQ(p.h(lh::kDamage), 2.0);
    for (int n = 0; n < 200; ++n)
        p.step({-2e-4, 1e-4, 1e-4, 0, 0, 0}, kDt);
    for (int n = 0; n < 200; ++n)
        p.step({-1e-4, -1e-4, -1e-4, 0, 0, 0}, kDt);
    EXPECT_EQ(p.h(lh::kCrushDamage), 1.0);
    EXPECT_LE(p.h(lh::kShearDamage), 2.0);
    EXPECT_EQ(p.h(lh::kDamage), std::max(p.h(lh::kShearDamage), p.h(lh::kCrushDamage)));
    for (int n = 0; n < 400; ++n) {
        p.step({3e-4, 3e-4, 3e-4, 0, 0, 0}, kDt);
        EXPECT_GE(mean_pressure(p), p.slot(31) * (1.0 + 1e-12));
    }
}

// Bulk viscosity and the smoothed rate: a zero step adds no viscosity and keeps the last one;
// at the start time the smoothed rate stays and the factor is 0; after it the rate is
// smoothed with exp(-dt/tau), and with tau = 0 it is the current rate.
TEST_F(ConcreteLegacy, BulkViscosityAndSmoothedRate) {
    LegacyPoint p;
    p.history[lh::kLength - 1] = 0.01;
    p.slot(19) = 1e4; // c
    p.slot(20) = 1e-5;
    time_data[kCurrentTime] = 0.0;
    time_start = kDt;
    const Six squeeze = {-1e-6, -1e-6, -1e-6, 2e-6, 0, 0};
    p.step(squeeze, kDt); // at the start time
    EXPECT_EQ(p.d, 0.0);
    EXPECT_EQ(p.h(lh::kSmoothedRate), 0.0);
    const double rv = 3e-6 / kDt;
    const double qv = 0.01 * 2400 * rv * (0.06 * std::sqrt(kK0 / 2400) + 1.5 * 0.01 * rv);
    EXPECT_NEAR(p.h(lh::kBulkViscosity) / qv, 1.0, 1e-12);
    EXPECT_NEAR(mean_pressure(p) / (kK0 * 3e-6 + qv), 1.0, 1e-9);

    p.step({0, 0, 0, 0, 0, 0}, 0.0); // a zero step
    EXPECT_NEAR(p.h(lh::kBulkViscosity) / qv, 1.0, 1e-12);

    p.step(squeeze, kDt);
    const double X = std::exp(-0.1);
    EXPECT_NEAR(p.d / X, 1.0, 1e-12);
    EXPECT_NEAR(p.h(lh::kSmoothedRate + 3) / ((1.0 - X) * 1e-6 / kDt), 1.0, 1e-12);

    p.slot(20) = 0.0;
    p.step(squeeze, kDt);
    EXPECT_EQ(p.d, 0.0);
    EXPECT_NEAR(p.h(lh::kSmoothedRate) / (-1e-6 / kDt), 1.0, 1e-12);
    EXPECT_NEAR(p.stress[3] / (3.0 * kG * 2e-6 + 1e4 * 1e-6 / kDt), 1.0, 1e-9);
}

} // namespace
} // namespace tervane
