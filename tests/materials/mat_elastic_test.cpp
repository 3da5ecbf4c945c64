// Physics checks of the elastic material on one integration point, and its initialisation.

#include "app/engine_reset.hpp"
#include "materials/damage.hpp"
#include "elements/erosion.hpp"
#include "materials/mat_elastic.hpp"
#include "core/run_phase.hpp"
#include "point_driver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace tervane;
using materialtest::PointDriver;
using materialtest::PointState;
using materialtest::Six;

// Drives the elastic update through a PointDriver and compares stress, stiffness, history and work
// with closed-form answers, mostly to rounding error. The fixture supplies a plain linear
// material, and a test switches on one extra effect by filling further parm entries:
// strain-dependent shear, viscosity, thermal strain, a pressure cut-off or damage. Strain and
// history carry over from step to step within a test, so the order of the path and step calls
// matters. The last test calls the initialisation directly, without the driver.
constexpr double kG = 80.0e3;
constexpr double kK = 160.0e3;
constexpr double kDt = 1.0e-6;

void elastic(PointState& s) {
    mat_elastic_update(s.strain.data(), s.deps.data(), s.stress.data(), s.failed, s.history.data(),
                       s.parm.data(), s.g, s.k, s.d);
}

class ElasticPoint : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so parm changes do not leak; the engine's
    // global state does outlive a test and is therefore reset on both sides.
    void SetUp() override {
        engine_reset();
        point.parm[1] = 2.1e5;  // E
        point.parm[0] = 7.8e-9; // density
        point.parm[196] = kG;
        point.parm[197] = kK;
        point.parm[74] = 293.0; // reference temperature
        point.history[6] = 293.0;
    }
    void TearDown() override { engine_reset(); }
    PointDriver point{10, elastic};
};

// b is the expected value and must not be zero: the quotient would be infinite or NaN and
// EXPECT_LT would fail, hence the exact comparisons wherever zero is expected.
double rel(double a, double b) {
    return std::abs(a - b) / std::abs(b);
}

TEST_F(ElasticPoint, UniaxialStrainGivesTheOedometricAndLateralStresses) {
    const double eps = 2.0e-3;
    point.path({eps, 0, 0, 0, 0, 0}, 7, kDt);
    // With these moduli the axial stress is 266666.7 * 0.002 = 533.3 and the lateral one 106666.7
    // * 0.002 = 213.3.
    EXPECT_LT(rel(point.stress[0], (kK + 4.0 * kG / 3.0) * eps), 1e-12);
    EXPECT_LT(rel(point.stress[1], (kK - 2.0 * kG / 3.0) * eps), 1e-12);
    EXPECT_LT(rel(point.stress[2], (kK - 2.0 * kG / 3.0) * eps), 1e-12);
    EXPECT_EQ(point.stress[3], 0.0);
    EXPECT_EQ(point.g, kG);
    EXPECT_EQ(point.k, kK);
}

TEST_F(ElasticPoint, EveryPathBackToZeroStrainEndsWithoutStress) {
    const Six loads[] = {{1e-3, -2e-3, 5e-4, 3e-3, -1e-3, 2e-3},
                         {-4e-3, -4e-3, -4e-3, 0, 0, 0},
                         {0, 0, 0, 0, 7e-3, 0}};
    // a = 0 is the linear law; a = 3 gives the coefficients 3 and -6. The point is not reset
    // between loads, so each path starts from what the previous one left.
    for (double a : {0.0, 3.0}) {
        for (const Six& load : loads) {
            SCOPED_TRACE(a);
            point.parm[6] = a;
            point.parm[7] = -2.0 * a;
            point.path(load, 5, kDt);
            // A detour through permuted components, so that the way back differs from the way out.
            point.path({load[1], load[2], -load[0], 0, load[3], 0}, 3, kDt);
            point.unload(4, kDt);
            for (double s : point.stress)
                EXPECT_EQ(s, 0.0);
        }
    }
}

TEST_F(ElasticPoint, StrainDependentShearModulusIsTheSecantOfTheCurve) {
    const double a = 40.0, b = -300.0, gamma = 0.02;
    point.parm[6] = a;
    point.parm[7] = b;
    point.path({0, 0, 0, gamma, 0, 0}, 4, kDt);
    // eq is about 0.011547 here. The factor has to keep its six digits: a more exact sqrt(2/3)
    // would shift the stress by about 1e-7, far beyond the tolerance.
    const double eq = 0.816497 * std::sqrt(2.0 * (gamma / 2) * (gamma / 2));
    EXPECT_LT(rel(point.stress[3], kG * (1 + a * eq + b * eq * eq) * gamma), 1e-12);
    // Stress uses the secant, but the reported modulus is the tangent, the derivative of eq (1 + a
    // eq + b eq^2): about 1.804 kG against a secant of 1.422 kG.
    EXPECT_LT(rel(point.g, kG * (1 + 2 * a * eq + 3 * b * eq * eq)), 1e-12);
    EXPECT_EQ(point.stress[0], 0.0);
}

TEST_F(ElasticPoint, RelaxedRateUnderConstantRateFollowsTheDecay) {
    const double c = 50.0, tau = 3.0e-6, rate = 100.0;
    point.parm[8] = c;
    point.parm[9] = tau;
    const double x = std::exp(-kDt / tau);
    for (int k = 1; k <= 12; ++k) {
        point.step({rate * kDt, 0, 0, 0, 0, 0.5 * rate * kDt}, kDt);
        // Closed form of r = x r + (1 - x) rate started from zero. With x = exp(-1/3) = 0.7165 the
        // first step gives 28.35 of the final 100.
        const double r = (1.0 - std::pow(x, k)) * rate;
        EXPECT_LT(rel(point.history[0], r), 1e-12) << k;
        EXPECT_LT(rel(point.history[5], 0.5 * r), 1e-12) << k;
        EXPECT_EQ(point.d, x);
        // Normal stresses get c r, shear stresses c r / 2 on top of the elastic part.
        const double e = point.strain[0];
        EXPECT_LT(rel(point.stress[0], (kK + 4 * kG / 3) * e + c * point.history[0]), 1e-12);
        EXPECT_LT(rel(point.stress[5], kG * point.strain[5] + 0.5 * c * point.history[5]), 1e-12);
    }
}

TEST_F(ElasticPoint, ViscosityWithoutDecayTimeUsesTheStepRateOnly) {
    point.parm[8] = 50.0;
    point.d = 7.0;
    point.step({2e-4, 0, 0, 0, 0, 0}, kDt);
    point.step({1e-4, 0, 0, 0, 0, 0}, kDt);
    // Only the second step's rate, 100, remains; the first step's 200 leaves no trace.
    EXPECT_EQ(point.history[0], 1e-4 / kDt);
    EXPECT_EQ(point.d, 0.0);
}

TEST_F(ElasticPoint, VanishingStepLeavesTheRelaxedRateAndDecayAlone) {
    point.parm[8] = 50.0;
    point.parm[9] = 1e-6;
    point.history[0] = 12.0;
    // This starting value is expected back in point.d, which shows that the step did not write a
    // decay factor.
    point.accumulator_start[3] = 0.25;
    point.step({1e-4, 0, 0, 0, 0, 0}, 1e-20);
    EXPECT_EQ(point.history[0], 12.0);
    EXPECT_EQ(point.d, 0.25);
    // Elastic part only, 26.67: the kept rate of 12 must not add its 50 * 12 = 600.
    EXPECT_LT(rel(point.stress[0], (kK + 4 * kG / 3) * 1e-4), 1e-12);
}

TEST_F(ElasticPoint, TemperatureAwayFromReferenceGivesThermalPressure) {
    const double alpha = 1.2e-5;
    point.parm[70] = alpha;
    point.history[6] = 393.0;
    point.step({0, 0, 0, 0, 0, 0}, kDt);
    // Heating by 100 at zero strain gives 160000 * 1.2e-5 * -100 = -192, a compression, since
    // tension is positive.
    for (int c = 0; c < 3; ++c)
        EXPECT_LT(rel(point.stress[static_cast<std::size_t>(c)], kK * alpha * (293.0 - 393.0)),
                  1e-12);
    EXPECT_EQ(point.history[6], 393.0); // the model never changes the temperature
}

TEST_F(ElasticPoint, PressureCutOffLimitsTheTension) {
    point.parm[11] = -100.0;
    const double e = 250.0 / kK / 3.0; // pure expansion: p = -250 without the cut-off
    point.step({e, e, e, 0, 0, 0}, kDt);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(point.stress[static_cast<std::size_t>(c)], 100.0, 1e-9);
    // Zero means no cut-off. A step without strain increment then returns to 250 because stress
    // comes from the total strain, not from the limited stress.
    point.parm[11] = 0.0;
    point.step({0, 0, 0, 0, 0, 0}, kDt);
    EXPECT_NEAR(point.stress[0], 250.0, 1e-9);
}

TEST_F(ElasticPoint, StressIsTotalWhateverThePreviousStress) {
    // Arbitrary old stresses, which would show up in the result if the update were incremental.
    point.stress = {1e9, -3e8, 5, 7, 8, 9};
    point.step({1e-3, 2e-3, -1e-3, 4e-3, 0, -2e-3}, kDt);
    const double tr = 2e-3;
    const Six& e = point.strain;
    for (int c = 0; c < 3; ++c) {
        const auto k = static_cast<std::size_t>(c);
        EXPECT_LT(rel(point.stress[k], 2 * kG * (e[k] - tr / 3) + kK * tr), 1e-12);
    }
    // Shear strains are engineering strains, hence G and not 2 G.
    EXPECT_EQ(point.stress[3], kG * 4e-3);
    EXPECT_EQ(point.stress[4], 0.0);
}

TEST_F(ElasticPoint, StressWorkOverLinearStepsIsTheStoredEnergy) {
    const double volume = 2.5e-3;
    point.volume = volume;
    const Six target = {1.5e-3, -0.5e-3, 0.8e-3, 2e-3, -1e-3, 0.6e-3};
    // The tolerance on part_work needs the mean of old and new stress in each step; end stresses
    // alone would overshoot by 1/40, or 2.5 %.
    point.path(target, 40, kDt);
    double work = 0.0;
    for (int c = 0; c < 6; ++c)
        work +=
            point.stress[static_cast<std::size_t>(c)] * point.strain[static_cast<std::size_t>(c)];
    work *= 0.5 * volume;
    EXPECT_LT(rel(point.part_work, work), 1e-10);
    EXPECT_LT(rel(point.energy, work), 1e-6); // the point's own copy is 4-byte
}

// A damage formula that fails the point at once and marks D2.
void instant_failure(DamagePoint& point) {
    point.damage = 1.0;
    point.damage2 = 0.5;
}

TEST_F(ElasticPoint, DamagedPointKeepsOnlyItsPressureAndCountsWhenItErodes) {
    // The table is global, so the entry is put back at the end. The checks in between are EXPECTs,
    // which do not return early and skip that.
    DamageFormula saved = damage_formulas[5];
    damage_formulas[5] = instant_failure;
    const Six load = {1e-3, 2e-3, 0, 3e-3, 0, 0};
    const double p = -kK * 3e-3;
    struct Case {
        double failure_type;
        bool zeroed;
        std::int32_t counted;
    };
    // Type 0 strips the stress to its pressure without counting, type 1 does both, and type 2 does
    // neither although the damage is still stored.
    for (const Case& c : {Case{0, true, 0}, Case{1, true, 1}, Case{2, false, 0}}) {
        SCOPED_TRACE(c.failure_type);
        mesh_changed = 0;
        // Strain accumulates in the point, so it is cleared to keep the trace at 3e-3 and p at
        // -480 in each case.
        point.strain = {};
        point.history[7] = point.history[8] = 0.0;
        point.parm[79] = 5.0;
        point.parm[80] = c.failure_type;
        point.step(load, kDt);
        EXPECT_EQ(point.history[7], 1.0);
        EXPECT_EQ(point.history[8], 0.5);
        EXPECT_EQ(point.failed, c.counted);
        EXPECT_EQ(mesh_changed, c.counted);
        if (c.zeroed) {
            EXPECT_EQ(point.stress, (Six{-p, -p, -p, 0, 0, 0}));
        } else {
            EXPECT_EQ(point.stress[3], kG * 3e-3);
        }
    }
    // Without a damage type the evaluator is not called and history 8 and 9 stay.
    point.parm[79] = 0.0;
    // Indices count from zero, so these are history 8 and 9.
    point.history[7] = 0.3;
    point.history[8] = 0.2;
    point.step(load, kDt);
    EXPECT_EQ(point.history[7], 0.3);
    EXPECT_EQ(point.history[8], 0.2);
    EXPECT_EQ(point.failed, 0);
    damage_formulas[5] = saved;
    mesh_changed = 0;
}

TEST(ElasticInit, TemperatureStartsAtTheReferenceAndMeanStressFollowsTheStrain) {
    std::array<double, 200> P{};
    P[0] = 7.8e-9;
    P[1] = 2.1e5;
    P[8] = 0.5;
    P[70] = 1e-5;
    P[74] = 300.0;
    P[197] = kK;
    struct Case {
        double t0;
        double t_expected;
        Six strain;
    };
    for (const Case& c :
         {Case{0.0, 300.0, {1e-3, 0, 0, 0, 0, 0}}, Case{350.0, 350.0, {0, 0, 0, 0, 0, 0}}}) {
        std::array<double, 10> h{};
        h[6] = c.t0;
        // Mean 60, so the normal deviators are -30, 0 and 30.
        Six stress = {30.0, 60.0, 90.0, 5.0, 6.0, 7.0};
        double ratio = -1.0;
        mat_elastic_init(P.data(), stress.data(), c.strain.data(), h.data(), ratio, 1, 2);
        EXPECT_EQ(h[6], c.t_expected);
        // A zero start temperature is replaced by the reference, leaving theta = 1e-3 and a mean
        // of 160. Starting at 350 gives theta = -5e-4 and a mean of -80.
        const double theta = c.strain[0] + 1e-5 * (300.0 - c.t_expected);
        // Deviator kept, mean replaced by K theta.
        EXPECT_NEAR(stress[0], -30.0 + kK * theta, 1e-9);
        EXPECT_NEAR(stress[2], 30.0 + kK * theta, 1e-9);
        EXPECT_EQ(stress[3], 5.0);
        EXPECT_EQ(stress[5], 7.0);
        // About 8.74; the preset -1 shows that the initialisation wrote it.
        EXPECT_EQ(ratio, 0.5 / std::sqrt(2.0 * 2.1e5 * 7.8e-9));
    }
}

} // namespace
