// Models that read the curve table on one integration point: the crushable foam along its
// crush curve, and the function hyperelastic model with its energy given as a function of
// the context values "I1", "I2" and "J".

#include "model/curve_fixture.hpp"

#include "core/run_phase.hpp"
#include "materials/mat_foam.hpp"
#include "materials/mat_function_hyper.hpp"
#include "materials/mat_viscous_foam.hpp"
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

// Viscous foam in principal stretches U: an undeformed point returns Fh sv + sb; uniaxial
// compression to 1 - eta0/2 with the lateral stretches 1 reads the crushing curve at eta0/2;
// below the lock-up volume the logarithmic stress adds; a cap given as 0 never cuts tension.
class ViscousFoamPoint : public modeltest::CurveFixture {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        time_data[kTimeStep] = kDt;
        P[0] = 50.0;
        P[1] = 20.0e6;
        P[viscous_foam_slot::kPorosity - 1] = 0.6;
        // Crushing stress 2 MPa per unit normalised strain, tension alike.
        P[viscous_foam_slot::kCrushCurve - 1] =
            add_pairs(1, {{-1.0, -2.0e6}, {0.0, 0.0}, {1.0, 2.0e6}});
        P[viscous_foam_slot::kHysteresis - 1] = 2.0;
        P[196] = 8.0e6;
        P[197] = 12.0e6;
        h.assign(viscous_foam_history::kCount, 0.0);
        double G, K, length;
        mat_viscous_foam_init(P.data(), h.data(), G, K, length);
    }
    void TearDown() override {
        time_data[kTimeStep] = 0.0;
        CurveFixture::TearDown();
    }
    void update(const Six& U) {
        mat_viscous_foam_update(deps.data(), U.data(), stress.data(), h.data(), P.data(), 1.0,
                                beta);
    }
    std::array<double, 200> P{};
    std::vector<double> h;
    Six deps{}, stress{};
    double beta = 0.0;
};

TEST_F(ViscousFoamPoint, UndeformedPointReturnsTheViscousAndBranchStresses) {
    EXPECT_EQ(P[viscous_foam_slot::kCap - 1], 1.0e20);
    EXPECT_EQ(P[viscous_foam_slot::kDensification - 1], 2.0e6 * 0.6);
    const Six sv{1.0, -2.0, 3.0, 0.5, 0.0, -0.5}, sb{10.0, 0.0, -10.0, 0.0, 4.0, 0.0};
    for (double J_min : {1.0, 0.8}) {
        SCOPED_TRACE(J_min);
        for (int k = 0; k < 6; ++k) {
            h[static_cast<std::size_t>(k)] = sv[static_cast<std::size_t>(k)];
            h[static_cast<std::size_t>(11 + k)] = sb[static_cast<std::size_t>(k)];
        }
        h[viscous_foam_history::kVolumeMin - 1] = J_min;
        update({1, 1, 1, 0, 0, 0});
        const double Fh = J_min < 1.0 ? J_min * J_min : 1.0; // (J_min / 1)^gamma
        for (int k = 0; k < 6; ++k)
            EXPECT_DOUBLE_EQ(stress[static_cast<std::size_t>(k)],
                             Fh * sv[static_cast<std::size_t>(k)] +
                                 sb[static_cast<std::size_t>(k)]);
    }
}

TEST_F(ViscousFoamPoint, CrushingDensificationAndTension) {
    update({1.0 - 0.3, 1, 1, 0, 0, 0});
    EXPECT_NEAR(stress[0], -2.0e6 * 0.3, 1e-6);
    EXPECT_NEAR(stress[1], 0.0, 0.06); // rounding of repeated principal values
    EXPECT_NEAR(h[viscous_foam_history::kVolumeMin - 1], 0.7, 1e-15);

    // Below the lock-up volume 0.4: the crushing curve sees the lock-up stretches and the
    // bulk term K ln(J / 0.4) adds to the mean compression.
    h.assign(viscous_foam_history::kCount, 0.0);
    h[viscous_foam_history::kVolumeMin - 1] = 1.0;
    const double s = std::cbrt(0.3);
    update({s, s, s, 0, 0, 0});
    const double lp = std::cbrt(0.4);
    const double e = 1.0 - lp;
    const double phi = 0.6 - 1.0 + 0.3 / lp;
    const double crushing = std::min(20.0e6 * (e - phi) + 1.2e6, 20.0e6 * e);
    const double expected = -(crushing - 12.0e6 * std::log(0.3 / 0.4));
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(stress[static_cast<std::size_t>(k)] / expected, 1.0, 1e-9);

    // Tension with the cap left at 0 in the input: no damage.
    h.assign(viscous_foam_history::kCount, 0.0);
    h[viscous_foam_history::kVolumeMin - 1] = 1.0;
    update({1.5, 1, 1, 0, 0, 0});
    EXPECT_EQ(h[viscous_foam_history::kDamage - 1], 0.0);
    EXPECT_NEAR(stress[0], 2.0e6 * 0.5, 1e-6);
}

} // namespace
