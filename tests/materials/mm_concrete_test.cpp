// MM concrete on one integration point: the uniaxial strengths of the hardened surface, the
// circular section at gamma = 1, the tension tip held with erode 0, the failure flag with
// erode 2, the per-point random strength factor, the bulk viscosity, the viscous stress and the
// cap branch.

#include "app/engine_reset.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "functions/random_generator.hpp"
#include "materials/mat_mm_concrete.hpp"
#include "model/curve_fixture.hpp"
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

// The artificial bulk viscosity under a compression rate rv: q = rho L |rv| (0.12 sqrt(K0 / rho)
// + 1.5 L |rv|) with L the cube root of the element volume (no plastic strain yet), on top of
// the elastic pressure; the next step puts it back before forming its own, so a step without
// motion leaves the elastic pressure alone, and expansion takes none.
TEST_F(MmConcrete, BulkViscosityResistsCompressionAndIsPutBack) {
    MmPoint p;
    const double e = 1e-6, rho = p.slot(1), L = 0.01, rv = 3.0 * e / kDt;
    const double q = rho * L * rv * (0.12 * std::sqrt(kK0 / rho) + 1.5 * L * rv);
    p.step({-e, -e, -e, 0, 0, 0}, kDt);
    EXPECT_NEAR(mean_pressure(p), 3.0 * kK0 * e + q, 1e-9 * q);
    EXPECT_NEAR(p.h(mh::kBulkViscosity), q, 1e-9 * q);
    p.step({0, 0, 0, 0, 0, 0}, kDt);
    EXPECT_NEAR(mean_pressure(p), 3.0 * kK0 * e, 1e-9 * q);
    EXPECT_EQ(p.h(mh::kBulkViscosity), 0.0);
    p.step({e, e, e, 0, 0, 0}, kDt);
    EXPECT_NEAR(mean_pressure(p), 0.0, 1e-9 * q);
    EXPECT_EQ(p.h(mh::kBulkViscosity), 0.0);
}

// The viscous stress c times the strain rate of the step (tensor shear, half the engineering
// increment) is added after the update and taken off again before the next one.
TEST_F(MmConcrete, ViscousStressFollowsTheRateOfTheStep) {
    MmPoint p;
    const double c = 1e4, gamma = 1e-6;
    p.slot(28) = c;
    p.step({0, 0, 0, gamma, 0, 0}, kDt);
    EXPECT_NEAR(p.h(mh::kStrainRate + 3), 0.5 * gamma / kDt, 1e-12);
    EXPECT_NEAR(p.stress[3], kG * gamma + c * 0.5 * gamma / kDt, 1e-9 * kG * gamma);
    p.step({0, 0, 0, 0, 0, 0}, kDt);
    EXPECT_NEAR(p.stress[3], kG * gamma, 1e-9 * kG * gamma);
    EXPECT_EQ(p.h(mh::kStrainRate + 3), 0.0);
}

// The cap: at a pressure above xi p_0 the point is on the cap branch (region 3); inside the
// cap it stays elastic, beyond the cap pressure it compacts, and the return puts its pressure
// on the cap that the compaction moved out (the compaction curve at the new compaction strain).
// Fully compacted (h2 at eps_L) the cap is never entered and the bulk modulus is K_L.
class MmConcreteCap : public modeltest::CurveFixture {};

TEST_F(MmConcreteCap, CapBranchCompactsBeyondTheCapPressure) {
    const double p0 = 3e7, pL = 5e8, epsL = 0.1, dt = 1.0; // slow: no viscosity to speak of
    const std::int32_t curve = add_pairs(1, {{0.0, p0}, {epsL, pL}});
    const auto compaction_pressure = [&](double h2) { return p0 + h2 * (pL - p0) / epsL; };
    for (const double trial : {2e7, 4.5e7}) {
        SCOPED_TRACE(trial);
        MmPoint p;
        p.slot(9) = curve;
        const double e = trial / (3.0 * kK0);
        p.step({-e, -e, -e, 0, 0, 0}, dt);
        EXPECT_EQ(p.h(mh::kRegion), 3.0);
        const double h2 = p.h(mh::kCompaction);
        if (trial < p0) {
            EXPECT_EQ(h2, 0.0);
            EXPECT_NEAR(mean_pressure(p), trial, 1e-6 * trial);
        } else {
            EXPECT_GT(h2, 0.0);
            EXPECT_LT(mean_pressure(p), trial);
            EXPECT_NEAR(mean_pressure(p), compaction_pressure(h2), 1e-5 * trial);
        }
    }

    MmPoint dense;
    dense.slot(9) = curve;
    dense.history[mh::kCompaction - 1] = epsL;
    const double e = 3e8 / (3.0 * dense.slot(8)); // above the cap onset xi p_L = 2.5e8
    dense.step({-e, -e, -e, 0, 0, 0}, dt);
    EXPECT_NE(dense.h(mh::kRegion), 3.0);
    EXPECT_EQ(dense.k, dense.slot(8));
}

} // namespace
} // namespace tervane
