// Models that read the curve table on one integration point: the crushable foam along its
// crush curve, and the function hyperelastic model with its energy given as a function of
// the context values "I1", "I2" and "J".

#include "model/curve_fixture.hpp"

#include "core/run_phase.hpp"
#include "materials/mat_foam.hpp"
#include "materials/mat_function_hyper.hpp"
#include "model/curves.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using namespace tervane;
using Six = std::array<double, 6>;

constexpr double kE = 100.0e6, kDt = 1.0e-6;

class FoamPoint : public modeltest::CurveFixture {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        time_data[kTimeStep] = kDt;
        // Crush stress 1 MPa rising by 10 MPa per unit compaction.
        const std::int32_t n = add_pairs(1, {{0.0, 1.0e6}, {1.0, 11.0e6}});
        P[0] = 100.0;
        P[foam_slot::kCrushCurve - 1] = n;
        P[foam_slot::kTensionCutoff - 1] = 0.2e6;
        P[196] = kE / 2.0; // nu = 0: a uniaxial strain path is a uniaxial stress path
        P[197] = kE / 3.0;
        h.assign(foam_history::kCount, 0.0);
    }
    void TearDown() override {
        time_data[kTimeStep] = 0.0;
        CurveFixture::TearDown();
    }
    void step(double dxx) {
        deps = {dxx, 0, 0, 0, 0, 0};
        strain[0] += dxx;
        mat_foam_update(strain.data(), deps.data(), stress.data(), 0.01, h.data(), P.data(),
                        failed);
    }
    static double crush(double c) { return 1.0e6 + 10.0e6 * c; }

    std::array<double, 200> P{};
    std::vector<double> h;
    Six strain{}, deps{}, stress{};
    std::int32_t failed = 0;
};

// Compression follows the crush curve of the largest compaction, unloading is elastic from
// there, and tension stops at the cut-off.
TEST_F(FoamPoint, CrushCurveElasticUnloadingAndTensionCutoff) {
    for (int n = 0; n < 100; ++n) {
        step(-2.0e-3);
        const double c = 1.0 - std::exp(strain[0]);
        const double elastic = -kE * strain[0]; // magnitude before any crush
        EXPECT_NEAR(-stress[0], std::min(elastic, crush(c)), 1e-6 * crush(c)) << n;
        EXPECT_NEAR(stress[1], 0.0, 1e-7 * crush(c)); // rounding of the principal frame
    }
    const double c_max = h[foam_history::kCompaction - 1];
    EXPECT_NEAR(c_max, 1.0 - std::exp(-0.2), 1e-12);
    EXPECT_GT(h[foam_history::kCrushStrain - 1], 0.0);

    // Unloading: elastic slope, the compaction reached stays.
    const double top = stress[0];
    step(5.0e-3);
    EXPECT_NEAR(stress[0] - top, kE * 5.0e-3, 1e-6 * kE * 5.0e-3);
    EXPECT_EQ(h[foam_history::kCompaction - 1], c_max);

    // On into tension: held at the cut-off, whatever the crush curve would allow.
    for (int n = 0; n < 100; ++n)
        step(5.0e-3);
    EXPECT_NEAR(stress[0], 0.2e6, 1e-6);
    for (double s : h)
        EXPECT_FALSE(std::isnan(s));
}

// The damping stress xi rho c h times the rate is added, and taken out again before the next
// elastic step; without damping the history keeps no damping stress.
TEST_F(FoamPoint, DampingStressFollowsTheRate) {
    for (double xi : {0.0, 0.1}) {
        SCOPED_TRACE(xi);
        P[foam_slot::kDamping - 1] = xi;
        h.assign(foam_history::kCount, 0.0);
        stress = strain = {};
        step(-1.0e-5);
        const double J = std::exp(strain[0]);
        const double rho = 100.0 / J;
        const double c = std::sqrt((kE / 3.0 + 4.0 / 3.0 * kE / 2.0) / rho);
        const double damping = xi * rho * c * 0.01 * -1.0e-5 / kDt;
        EXPECT_NEAR(h[0], damping, 1e-9 * std::max(1.0, std::abs(damping)));
        EXPECT_NEAR(stress[0], kE * -1.0e-5 + damping, 1e-6);
        step(0.0);
        EXPECT_NEAR(stress[0], kE * -1.0e-5, 1e-6);
    }
}

// Energy W = C10 (I1 - 3) + 0.5 K (J - 1)^2 as a function of the context values: simple shear
// gives sigma_xy = 2 C10 gamma, a volume change K (J - 1) on the mean; the initial moduli are
// 2 C10 and K.
class EnergyFunctionPoint : public modeltest::CurveFixture {};

TEST_F(EnergyFunctionPoint, NeoHookeanEnergyInSimpleShearAndVolumeChange) {
    const double C10 = 0.5e6, K = 2.0e9;
    const std::int32_t n =
        add_function(1, "0.5e6*(I1-3) + 0.5*2.0e9*(J-1)^2", kCurveScalarFunction);
    std::array<double, 200> P{};
    P[function_hyper_slot::kEnergyFunction - 1] = n;
    std::int32_t failed = 0;
    for (double gamma : {0.1, 0.3, -0.5}) {
        SCOPED_TRACE(gamma);
        const double F[9] = {1, gamma, 0, 0, 1, 0, 0, 0, 1};
        Six stress{};
        mat_function_hyper_update(F, stress.data(), P.data(), failed);
        EXPECT_NEAR(stress[3], 2.0 * C10 * gamma, 1e-5 * 2.0 * C10 * std::abs(gamma));
        EXPECT_NEAR(stress[4], 0.0, 1e-3);
    }
    const double s = 1.01;
    const double F[9] = {s, 0, 0, 0, s, 0, 0, 0, s};
    Six stress{};
    mat_function_hyper_update(F, stress.data(), P.data(), failed);
    const double J = s * s * s;
    EXPECT_NEAR(stress[0] / (K * (J - 1.0)), 1.0, 1e-4);
    EXPECT_EQ(failed, 0);

    double G0 = 0.0, K0 = 0.0;
    mat_function_hyper_init(P.data(), G0, K0);
    EXPECT_NEAR(G0 / (2.0 * C10), 1.0, 1e-5);
    EXPECT_NEAR(K0 / K, 1.0, 1e-5);
}

} // namespace
