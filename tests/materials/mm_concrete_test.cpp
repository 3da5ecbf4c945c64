// MM concrete on one integration point: the uniaxial strengths of the hardened surface, the
// circular section at gamma = 1, the tension tip held with erode 0, the failure flag with
// erode 2, and the per-point random strength factor.

#include "app/engine_reset.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "functions/random_generator.hpp"
#include "materials/mat_mm_concrete.hpp"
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

namespace mh = mm_concrete_history;

constexpr double kG = 1.2e10, kK0 = 1.5e10, kFt = 3e6, kFc = 30e6, kDt = 1e-6;

double mean_pressure(const PointState& s) {
    return -(s.stress[0] + s.stress[1] + s.stress[2]) / 3.0;
}

double von_mises(const PointState& s) {
    const double p = mean_pressure(s);
    const double d[6] = {s.stress[0] + p, s.stress[1] + p, s.stress[2] + p,
                         s.stress[3],     s.stress[4],     s.stress[5]};
    return sym3_von_mises(d);
}

struct MmPoint : PointDriver {
    // Fully hardened from the start (xi_y = 1), no rate curves, bulking or viscosity.
    explicit MmPoint(double gamma = 0.5)
        : PointDriver(mh::kCount, [](PointState& s) {
              mat_mm_concrete_update(s.strain.data(), s.deps.data(), s.stress.data(), s.flag,
                                     s.history.data(), s.parm.data(), s.k, s.d);
          }) {
        const double values[][2] = {{1, 2400},  {2, 2.9e10}, {7, kK0},   {8, 3e10},   {10, kFt},
                                    {11, kFc},  {12, 0.5},   {13, 0.5},  {14, gamma}, {15, 1.0},
                                    {16, 0.2},  {17, 0.002}, {18, 0.01}, {23, 1.0},   {25, 1.0},
                                    {30, 1e20}, {37, 3e7},   {38, 5e8},  {39, 0.1},   {197, kG}};
        for (const auto& v : values)
            slot(static_cast<int>(v[0])) = v[1];
        const double g = 1.0 / (2.0 - gamma);
        slot(40) = kFt * kFc * (1.0 + g) / (3.0 * (kFt - g * kFc));
        slot(41) = kFc / (kFc / 3.0 - slot(40));
        mat_mm_concrete_init(parm.data(), history.data(), 1e-6);
        time_data[kCurrentTime] = 1.0;
    }
    double& slot(int k) { return parm[static_cast<std::size_t>(k - 1)]; }
    double h(int k) const { return history[static_cast<std::size_t>(k - 1)]; }
};

class MmConcrete : public ::testing::Test {
  protected:
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
};

// Without rate curves the uniaxial paths peak at f_c and f_t, for a Lode-dependent section
// and for the circular one.
TEST_F(MmConcrete, UniaxialPeaksAreTheGivenStrengths) {
    for (const double gamma : {0.5, 1.0}) {
        for (const double sign : {-1.0, 1.0}) {
            MmPoint p(gamma);
            double peak = 0.0;
            for (int n = 0; n < 400; ++n) {
                materialtest::uniaxial_stress_step(p, sign * 5e-6, kDt, 1e-6 * kFc);
                peak = std::max(peak, std::abs(p.stress[0]));
            }
            EXPECT_NEAR(peak / (sign < 0.0 ? kFc : kFt), 1.0, 0.01)
                << "gamma " << gamma << " sign " << sign;
            EXPECT_GT(p.h(mh::kPlasticStrain), 0.0);
        }
    }
}

// gamma = 1: the section is circular, so shear in any direction at the same pressure ends
// on the same strength.
TEST_F(MmConcrete, CircularSectionAtGammaOne) {
    double q[2] = {};
    const Six steps[2] = {{-2e-3, 1e-3, 1e-3, 0, 0, 0}, {2e-3, -1e-3, -1e-3, 0, 0, 0}};
    for (int k = 0; k < 2; ++k) {
        MmPoint p(1.0);
        p.step({-1e-4, -1e-4, -1e-4, 0, 0, 0}, kDt);
        p.step(steps[k], kDt);
        q[k] = von_mises(p);
    }
    EXPECT_NEAR(q[0] / q[1], 1.0, 1e-12);
}

// Hydrostatic tension with erode 0 is held at the tip of the strength line, p_s when
// undamaged; with erode 2 a fully damaged point sets the element's flag and mesh_changed.
TEST_F(MmConcrete, TensionTipAndFailureFlag) {
    MmPoint held;
    held.step({1e-3, 1e-3, 1e-3, 0, 0, 0}, kDt);
    EXPECT_NEAR(mean_pressure(held) / held.slot(40), 1.0, 1e-12);

    MmPoint failing;
    failing.slot(34) = 2.0;
    failing.history[mh::kTensileDamage - 1] = 1.0;
    mesh_changed = 0;
    failing.step({1e-6, 0, 0, 0, 0, 0}, kDt);
    EXPECT_EQ(failing.flag, 1);
    EXPECT_EQ(mesh_changed, 1);
}

// One double-precision draw per point, also without variation; with mu the factor lies in
// (-mu, mu) and scales the point's strengths; a factor of -1 would leave no strength and keeps
// the material's.
TEST_F(MmConcrete, RandomStrengthFactor) {
    random_seed_fill(3);
    const double u = random_draw_double();
    random_seed_fill(3);
    MmPoint plain;
    EXPECT_EQ(plain.h(mh::kRandom), 0.0);
    EXPECT_NE(random_draw_double(), u); // the point took the first number

    random_seed_fill(3);
    MmPoint varied;
    varied.slot(31) = 0.2;
    random_seed_fill(3);
    mat_mm_concrete_init(varied.parm.data(), varied.history.data(), 1e-6);
    EXPECT_DOUBLE_EQ(varied.h(mh::kRandom), (2.0 * u - 1.0) * 0.2);

    // Tension tip of the scaled strengths.
    varied.step({1e-3, 1e-3, 1e-3, 0, 0, 0}, kDt);
    const double f = 1.0 + varied.h(mh::kRandom), g = 1.0 / 1.5;
    const double ps = kFt * f * kFc * f * (1.0 + g) / (3.0 * (kFt * f - g * kFc * f));
    EXPECT_NEAR(mean_pressure(varied) / ps, 1.0, 1e-12);

    MmPoint degenerate;
    degenerate.slot(31) = 1.0;
    degenerate.history[mh::kRandom - 1] = -1.0;
    degenerate.step({1e-3, 1e-3, 1e-3, 0, 0, 0}, kDt);
    EXPECT_NEAR(mean_pressure(degenerate) / degenerate.slot(40), 1.0, 1e-12);
}

} // namespace
} // namespace tervane
