// Glass on one integration point: elastic from the total strain, the static-fatigue growth of
// the failure measure from the largest principal stress and from a loaded surface flaw, the
// viscous stress, and the flaw factor of the initialisation.

#include "core/run_phase.hpp"
#include "materials/mat_glass.hpp"
#include "materials/material_blocks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using namespace tervane;
namespace gs = glass_slot;
namespace hg = glass_history;
using Six = std::array<double, 6>;

constexpr double kG = 3.0e10, kK = 4.0e10, kSigC = 50.0e6, kPi = 3.14159265358979323846;

class GlassPoint : public ::testing::Test {
  protected:
    void SetUp() override {
        time_data[kTimeStep] = 1.0e-6;
        set(mat_slot::kShearModulus, kG);
        set(mat_slot::kBulkModulus, kK);
        set(mat_slot::kYoungsModulus, 9.0 * kK * kG / (3.0 * kK + kG));
        set(mat_slot::kDensity, 2500.0);
        set(gs::kStrength, kSigC);
        set(gs::kTime, 1.0e-4);
        set(gs::kExponent, 2.0);
    }
    void TearDown() override { time_data[kTimeStep] = 0.0; }
    void set(int k, double v) { P[static_cast<std::size_t>(k - 1)] = v; }
    double& var(int k) { return h[static_cast<std::size_t>(k - 1)]; }
    void step(const Six& inc) {
        for (int c = 0; c < 6; ++c)
            strain[static_cast<std::size_t>(c)] += inc[static_cast<std::size_t>(c)];
        mat_glass_update(strain.data(), inc.data(), stress.data(), h.data(), P.data(), filter);
    }

    std::array<double, 200> P{};
    std::array<double, hg::kCount> h{};
    Six strain{}, stress{};
    double filter = 1.0;
};

// The stress is the elastic one of the total strain whatever the path: uniaxial strain gives
// (K + 4G/3) e and (K - 2G/3) e, a shear G gamma, and back at zero strain it is zero again.
TEST_F(GlassPoint, ElasticFromTheTotalStrain) {
    set(gs::kStrength, 0.0); // no fatigue here
    const double e = 1.0e-4, g = 2.0e-4;
    step({e, 0, 0, g, 0, 0});
    EXPECT_NEAR(stress[0], (kK + 4.0 * kG / 3.0) * e, 1e-9);
    EXPECT_NEAR(stress[1], (kK - 2.0 * kG / 3.0) * e, 1e-9);
    EXPECT_NEAR(stress[2], (kK - 2.0 * kG / 3.0) * e, 1e-9);
    EXPECT_EQ(stress[3], kG * g);
    step({-0.5 * e, 0, 0, -0.5 * g, 0, 0});
    step({-0.5 * e, 0, 0, -0.5 * g, 0, 0});
    for (const double s : stress)
        EXPECT_EQ(s, 0.0);
    EXPECT_EQ(var(hg::kFailure), 0.0);
    EXPECT_EQ(filter, 1.0); // no viscosity: the filter output is left alone
}

// Static fatigue at a constant largest principal stress above sig_c: the measure reaches 1
// after t_c (sig_c / sigma_max)^a_c, within one step; it does not move below sig_c, nor with
// sig_c = 0 (the limit unset).
TEST_F(GlassPoint, FatigueTimeFromTheLargestPrincipalStress) {
    const double dt = 1.0e-6;
    struct Case {
        double sig_c;
        double sigma_max;
        double time; // to failure, 0: never
    };
    const Case cases[] = {{kSigC, 2.0 * kSigC, 1.0e-4 / 4.0},
                          {kSigC, 1.25 * kSigC, 1.0e-4 * 0.64},
                          {kSigC, 0.9 * kSigC, 0.0},
                          {0.0, 5.0 * kSigC, 0.0}};
    for (const Case& c : cases) {
        set(gs::kStrength, c.sig_c);
        h = {};
        strain = {};
        // Uniaxial stress along x: sigma_max = E e.
        const double E = P[mat_slot::kYoungsModulus - 1];
        const double nu = (3.0 * kK - 2.0 * kG) / (2.0 * (3.0 * kK + kG));
        const double e = c.sigma_max / E;
        step({e, -nu * e, -nu * e, 0, 0, 0});
        ASSERT_NEAR(stress[0], c.sigma_max, 1e-6 * c.sigma_max);
        double t = dt;
        while (var(hg::kFailure) < 1.0 && t < 2.0e-4) {
            step({});
            t += dt;
        }
        if (c.time == 0.0) {
            EXPECT_EQ(var(hg::kFailure), 0.0) << c.sigma_max;
        } else {
            EXPECT_GE(t, c.time - 1e-12) << c.sigma_max;
            EXPECT_LT(t, c.time + dt) << c.sigma_max;
        }
    }
}

// With t_c = 0 a step above a limit adds one whole unit: 1 for the principal stress, 2 when
// the flaw is over K_c as well. A flaw loaded in compression has K_I = 0.
TEST_F(GlassPoint, InstantFailureAndTheFlawCriterion) {
    set(gs::kTime, 0.0);
    set(gs::kToughness, 0.75e6);
    var(hg::kFlawDepth) = 1.0e-4;
    var(hg::kFlawNormal) = 1.0; // normal along x
    var(hg::kFlawFactor) = 1.12;
    const double e = 3.0 * kSigC / (kK + 4.0 * kG / 3.0); // uniaxial strain, sigma_xx 3 sig_c
    step({e, 0, 0, 0, 0, 0});
    const double KI = 1.12 * stress[0] * std::sqrt(kPi * 1.0e-4);
    EXPECT_NEAR(var(hg::kIntensity), KI, 1e-9 * KI);
    ASSERT_GT(KI, 0.75e6);
    EXPECT_EQ(var(hg::kFailure), 2.0);

    h = {};
    var(hg::kFlawDepth) = 1.0e-4;
    var(hg::kFlawNormal) = 1.0;
    var(hg::kFlawFactor) = 1.12;
    strain = {};
    step({-e, 0, 0, 0, 0, 0});
    EXPECT_EQ(var(hg::kIntensity), 0.0);
    EXPECT_EQ(var(hg::kFailure), 0.0);
}

// The viscous stress: with c_dec = 0 it is the rate term alone, 2c d' (tensor shear); with a
// decay time the old part fades by Q = exp(-dt / c_dec), which goes to the filter output.
TEST_F(GlassPoint, ViscousStress) {
    set(gs::kStrength, 0.0);
    const double c = 10.0, dt = 1.0e-6, g = 1.0e-6;
    set(gs::kViscosity, c);
    step({0, 0, 0, g, 0, 0});
    EXPECT_EQ(filter, 0.0);
    EXPECT_NEAR(stress[3], kG * g + 2.0 * c * 0.5 * g / dt, 1e-6);
    set(gs::kDecay, dt);
    step({});
    const double Q = std::exp(-1.0);
    EXPECT_DOUBLE_EQ(filter, Q);
    EXPECT_NEAR(var(hg::kViscous + 3), Q * c * g / dt, 1e-9);
}

// The initialisation: G, K and c / sqrt(2 E rho) for the element; a flaw's aspect ratio
// becomes its largest surface-crack factor (for a/c = 1 at the surface, phi = 0:
// 1.04 * 1.1 / sqrt(2.464)); no flaw, no factor.
TEST_F(GlassPoint, InitialisationAndFlawFactor) {
    set(gs::kViscosity, 5.0);
    double G = 0.0, K = 0.0, length = 0.0;
    var(hg::kFlawFactor) = 0.7; // left over without a flaw
    mat_glass_init(P.data(), h.data(), G, K, length);
    EXPECT_EQ(G, kG);
    EXPECT_EQ(K, kK);
    EXPECT_DOUBLE_EQ(length, 5.0 / std::sqrt(2.0 * P[mat_slot::kYoungsModulus - 1] * 2500.0));
    EXPECT_EQ(var(hg::kFlawFactor), 0.0);

    var(hg::kFlawDepth) = 1.0e-4;
    var(hg::kFlawFactor) = 1.0;
    mat_glass_init(P.data(), h.data(), G, K, length);
    EXPECT_NEAR(var(hg::kFlawFactor), 1.04 * 1.1 / std::sqrt(2.464), 1e-12);
    // A shallow flaw is deepest-point governed: larger than the round one's.
    EXPECT_GT(glass_flaw_factor(0.2), glass_flaw_factor(1.0));
}

} // namespace
