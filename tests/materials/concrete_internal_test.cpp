// The concrete-internal model on one integration point: the uniaxial strengths of its
// meridians at the peak, the scatter of the tensile strength between points, and the tensile
// strain to residual that the fracture energy sets.

#include "app/engine_reset.hpp"
#include "core/run_phase.hpp"
#include "functions/random_generator.hpp"
#include "materials/mat_concrete_internal.hpp"
#include "point_driver.hpp"
#include "uniaxial_stress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tervane {
namespace {

using materialtest::PointDriver;
using materialtest::PointState;

namespace ih = concrete_internal_history;

constexpr double kG = 1.2e10, kK0 = 1.5e10, kFbt = 3e6, kFc = 30e6, kGamma = 0.5, kDt = 1e-6;
constexpr double kEta = 3.0 * (kFc - kFbt) / (2.0 * kFbt + kFc);
constexpr double kPs = kFc * kFbt / (kFbt - kFc);
// Uniaxial tension on the tensile meridian q = M (p - p_s), M = eta/(2 - gamma), p = -q/3.
constexpr double kTensileM = kEta / (2.0 - kGamma);
constexpr double kFt = -kTensileM * kPs / (1.0 + kTensileM / 3.0);

struct InternalPoint : PointDriver {
    // Peak strength from the start (xi_y = 1), no rate curves, viscosity or bulking.
    InternalPoint()
        : PointDriver(ih::kCount, [](PointState& s) {
              mat_concrete_internal_update(s.strain.data(), s.deps.data(), s.stress.data(),
                                           s.history.data(), s.parm.data(), s.k, s.d);
          }) {
        const double values[][2] = {{1, 2400}, {2, 2.9e10}, {7, kK0},   {8, 3e10},    {10, kFbt},
                                    {11, kFc}, {12, 0.5},   {13, 0.5},  {14, kGamma}, {15, 1.0},
                                    {16, 0.2}, {17, 0.002}, {18, 0.01}, {19, 5e-4},   {20, 0.002},
                                    {23, 1.0}, {25, 1.0},   {30, 1e20}, {35, 3e7},    {36, 5e8},
                                    {37, 0.1}, {38, kPs},   {39, kEta}, {197, kG}};
        for (const auto& v : values)
            slot(static_cast<int>(v[0])) = v[1];
        mat_concrete_internal_init(parm.data(), history.data(), 1e-6);
        time_data[kCurrentTime] = 1.0;
    }
    double& slot(int k) { return parm[static_cast<std::size_t>(k - 1)]; }
    double h(int k) const { return history[static_cast<std::size_t>(k - 1)]; }
};

class ConcreteInternal : public ::testing::Test {
  protected:
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
};

// Compression peaks at f_c (compressive meridian, q = f_c at p = f_c/3) and tension where the
// tensile meridian meets the uniaxial path; the points harden on the way.
TEST_F(ConcreteInternal, UniaxialPeaksLieOnTheMeridians) {
    for (const double sign : {-1.0, 1.0}) {
        InternalPoint p;
        double peak = 0.0;
        for (int n = 0; n < 400; ++n) {
            materialtest::uniaxial_stress_step(p, sign * 5e-6, kDt, 1e-6 * kFc);
            peak = std::max(peak, std::abs(p.stress[0]));
        }
        EXPECT_NEAR(peak / (sign < 0.0 ? kFc : kFt), 1.0, 0.01) << sign;
        EXPECT_GT(p.h(ih::kPlasticStrain), 0.0) << sign;
        EXPECT_GT(p.h(ih::kHardening), 0.0) << sign;
    }
}

// Without scatter every point keeps f_bt and draws nothing; with it the points differ and
// stay within three deviations, drawn from the run's generator in point order.
TEST_F(ConcreteInternal, TensileStrengthScatterBetweenPoints) {
    random_seed_fill(5);
    const double first = random_draw_double();
    random_seed_fill(5);
    InternalPoint plain;
    EXPECT_EQ(plain.h(ih::kTensileStrength), kFbt);
    EXPECT_EQ(random_draw_double(), first);

    double lo = 1e30, hi = -1e30;
    for (int k = 0; k < 200; ++k) {
        InternalPoint p;
        p.slot(31) = 0.3e6;
        mat_concrete_internal_init(p.parm.data(), p.history.data(), 1e-6);
        const double f = p.h(ih::kTensileStrength);
        EXPECT_LE(std::abs(f - kFbt), 3.0 * 0.3e6);
        lo = std::min(lo, f);
        hi = std::max(hi, f);
    }
    EXPECT_GT(hi - lo, 0.3e6);
}

// With a tensile fracture energy the strain to residual is G_rt over the tensile strength
// times the element size (no bulking); without it, epsp_rt.
TEST_F(ConcreteInternal, FractureEnergySetsTheTensileStrainToResidual) {
    InternalPoint p;
    EXPECT_EQ(p.h(ih::kResidualStrain), 0.002);
    p.slot(32) = 100.0;
    mat_concrete_internal_init(p.parm.data(), p.history.data(), 8e-6);
    const double a = 1.0 / (2.0 - kGamma);
    const double ft = kPs * kEta * a / (-kEta * a / 3.0 - 1.0);
    EXPECT_NEAR(ft / kFt, 1.0, 1e-12);
    EXPECT_NEAR(p.h(ih::kResidualStrain) / (100.0 / (ft * 0.02)), 1.0, 1e-12);
}

} // namespace
} // namespace tervane
