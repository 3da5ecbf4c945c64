// Ceramic (type 31) on one integration point: the pressure law in tension and compression,
// the strength between the intact and the failed surface with its caps, bulking up to its
// limit, and the spall damage against the strength that the strength damage leaves.

#include "core/run_phase.hpp"
#include "materials/damage.hpp"
#include "materials/mat_ceramic.hpp"
#include "materials/material_blocks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using namespace tervane;
namespace cs = ceramic_slot;
namespace hc = ceramic_history;
using Six = std::array<double, 6>;

constexpr double kG = 1.0e11, kK1 = 2.0e11, kA0 = 2.0e9, kB0 = 1.0, kAf = 0.2e9, kBf = 0.5,
                 kEpsFail = 0.01, kSpall = 1.0e9;

double mises(const Six& s) {
    const double m = (s[0] + s[1] + s[2]) / 3.0;
    const double a = s[0] - m, b = s[1] - m, c = s[2] - m;
    return std::sqrt(1.5 * (a * a + b * b + c * c) +
                     3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
}

double pressure(const Six& s) {
    return -(s[0] + s[1] + s[2]) / 3.0;
}

class CeramicPoint : public ::testing::Test {
  protected:
    void SetUp() override {
        time_data[kTimeStep] = 1.0e-7;
        set(mat_slot::kShearModulus, kG);
        set(cs::kA0, kA0);
        set(cs::kB0, kB0);
        set(cs::kAf, kAf);
        set(cs::kBf, kBf);
        set(cs::kEpsFail, kEpsFail);
        set(cs::kSpall, kSpall);
        set(cs::kK1, kK1);
        set(cs::kIntactMax, 1.0e20);
        set(cs::kFailedMax, 1.0e20);
        // The processing's spall settings: the brittle formula, failure type 3, instant
        // spall (t_spall = 0).
        set(kSlotDamageType, 8.0);
        set(kSlotFailureType, 3.0);
        mat_ceramic_init(P.data());
    }
    void TearDown() override { time_data[kTimeStep] = 0.0; }
    void set(int k, double v) { P[static_cast<std::size_t>(k - 1)] = v; }
    double get(int k) const { return P[static_cast<std::size_t>(k - 1)]; }
    double& var(int k) { return h[static_cast<std::size_t>(k - 1)]; }

    // A state on the pressure law of volumetric strain ev (positive: tension), no deviator.
    void at_volume(double ev) {
        strain = {ev / 3.0, ev / 3.0, ev / 3.0, 0, 0, 0};
        const double mu = std::exp(-ev) - 1.0;
        const double p = mu > 0.0 ? kK1 * mu + get(cs::kK1 + 1) * mu * mu : kK1 * mu;
        stress = {-p, -p, -p, 0, 0, 0};
    }
    void step(const Six& inc) {
        for (int c = 0; c < 6; ++c)
            strain[static_cast<std::size_t>(c)] += inc[static_cast<std::size_t>(c)];
        mat_ceramic_update(strain.data(), inc.data(), stress.data(), h.data(), P.data(), bulk);
    }
    // Engineering shear whose trial von Mises stress from a deviator-free state is q.
    static double shear_for(double q) { return q / (std::sqrt(3.0) * kG); }

    std::array<double, 200> P{};
    std::array<double, hc::kCount> h{};
    Six strain{}, stress{};
    double bulk = 0.0;
};

// Under tension the law is linear in K1 and the strength has no pressure slope: the deviator
// returns to A0 (intact) whatever the tension, and nothing bulks.
TEST_F(CeramicPoint, TensionIsLinearWithoutPressureSlope) {
    for (const double ev : {1.0e-4, 1.0e-3, 4.0e-3}) {
        h = {};
        at_volume(ev);
        bulk = 0.0;
        step({0, 0, 0, shear_for(1.5 * kA0), 0, 0});
        EXPECT_NEAR(pressure(stress), kK1 * (std::exp(-ev) - 1.0), 1e-6 * kK1 * ev) << ev;
        EXPECT_NEAR(mises(stress), kA0, 1e-9 * kA0) << ev;
        EXPECT_EQ(var(hc::kBulkingStrain), 0.0) << ev;
        EXPECT_EQ(bulk, kK1) << ev;
        EXPECT_NEAR(var(hc::kDamage), var(hc::kPlasticStrain) / kEpsFail, 1e-15) << ev;
    }
}

// A fully damaged point carries no hydrostatic tension: the pressure starts from 0, the
// flow on the failed surface bulks it up from there, and the damage stays 1.
TEST_F(CeramicPoint, FullyDamagedPointCarriesNoTension) {
    var(hc::kDamage) = 1.0;
    at_volume(2.0e-3);
    step({0, 0, 0, shear_for(2.0 * kAf), 0, 0});
    const double p = pressure(stress);
    EXPECT_NEAR(p, kK1 * var(hc::kBulkingStrain), 1e-9 * kAf);
    EXPECT_NEAR(mises(stress), kAf + kBf * p, 1e-9 * kAf);
    EXPECT_EQ(var(hc::kDamage), 1.0);

    // Without flow the pressure of the law is cut at 0.
    h = {};
    var(hc::kDamage) = 1.0;
    at_volume(2.0e-3);
    step({});
    EXPECT_NEAR(pressure(stress), 0.0, 1.0e-6); // against a law pressure of -4e8
}

// Compression: a plastic step lands between the surfaces, the plastic strain is the stress
// excess over 3G, and the bulking strain adds K1 eb to the pressure of the law.
TEST_F(CeramicPoint, CompressionFlowsAndBulks) {
    set(cs::kK1 + 1, 1.0e11);
    const double ev = -0.01;
    at_volume(ev);
    const double pe = pressure(stress);
    const double f = 1.2 * (kA0 + kB0 * pe);
    step({0, 0, 0, shear_for(f), 0, 0});
    const double ep = var(hc::kPlasticStrain), eb = var(hc::kBulkingStrain);
    ASSERT_GT(ep, 0.0);
    EXPECT_NEAR(mises(stress), f - 3.0 * kG * ep, 1e-9 * f);
    EXPECT_GT(eb, 0.0);
    EXPECT_NEAR(pressure(stress), pe + kK1 * eb, 1e-9 * pe);
    const double D = var(hc::kDamage);
    EXPECT_NEAR(D, ep / kEpsFail, 1e-12);
    // On or below the surface of the new damage at the new pressure, never below the failed
    // one.
    const double p = pressure(stress);
    const double k = D * kBf + (1.0 - D) * kB0;
    EXPECT_LE(mises(stress), (D * kAf + (1.0 - D) * kA0 + k * p) * (1.0 + 1e-9));
    EXPECT_GE(mises(stress), kAf + kBf * p);
    const double mu = std::exp(-ev) - 1.0;
    EXPECT_NEAR(bulk, std::exp(mu) * (kK1 + 2.0e11 * mu), 1e-6 * kK1);
}

// Bulking stops at the limit of slot 22 (0.1 from eps_fail = 0.01 at initialisation); the
// deviator is still brought back to the surface.
TEST_F(CeramicPoint, BulkingStopsAtItsLimit) {
    EXPECT_EQ(get(cs::kBulkingLimit), 0.1);
    var(hc::kBulkingStrain) = 0.1;
    at_volume(-0.01);
    const double pe = pressure(stress);
    const double p = pe + kK1 * 0.1;
    step({0, 0, 0, shear_for(1.2 * (kA0 + kB0 * p)), 0, 0});
    EXPECT_EQ(var(hc::kBulkingStrain), 0.1);
    EXPECT_NEAR(pressure(stress), p, 1e-12 * p);
    EXPECT_NEAR(mises(stress), kA0 + kB0 * p, 1e-9 * p);
}

// The caps: with the strengths left at 1e20 nothing caps the deviator; an intact cap between
// the failed and the intact surface does (bulking kept negligible so that p stays put).
TEST_F(CeramicPoint, StrengthCaps) {
    set(cs::kBeta, 1.0e-12);
    at_volume(-0.01);
    const double p = pressure(stress);
    ASSERT_LT(kAf + kBf * p, 2.5e9);
    ASSERT_GT(kA0 + kB0 * p, 2.5e9);
    for (const double cap : {1.0e20, 2.5e9}) {
        set(cs::kIntactMax, cap);
        h = {};
        at_volume(-0.01);
        step({0, 0, 0, shear_for(1.5 * (kA0 + kB0 * p)), 0, 0});
        const double q = std::min(kA0 + kB0 * p, cap);
        EXPECT_NEAR(mises(stress), q, 1e-6 * q) << cap;
    }
}

// Spall: the evaluator's strength is (1 - D) sig_spall, written into slot 82; with t_spall = 0
// the spall damage is the largest principal stress over it. Once D is 1 it keeps its value.
TEST_F(CeramicPoint, SpallAgainstTheStrengthTheDamageLeaves) {
    var(hc::kDamage) = 0.5;
    const Six inc{1.0e-3, 0, 0, 0, 0, 0}; // uniaxial strain in tension, elastic
    step(inc);
    EXPECT_EQ(get(kSlotDamageParameters), 0.5 * kSpall);
    const double sigma1 = stress[0];
    ASSERT_GT(sigma1, 0.0);
    EXPECT_NEAR(var(hc::kSpallDamage), sigma1 / (0.5 * kSpall), 1e-9);
    EXPECT_EQ(var(hc::kTotalDamage), std::max(0.5, var(hc::kSpallDamage)));

    // Fully damaged: more tension leaves the spall damage and slot 82 alone.
    const double Ds = var(hc::kSpallDamage);
    var(hc::kDamage) = 1.0;
    step(inc);
    EXPECT_EQ(var(hc::kSpallDamage), Ds);
    EXPECT_EQ(get(kSlotDamageParameters), 0.5 * kSpall);
    EXPECT_EQ(var(hc::kTotalDamage), 1.0);
}

} // namespace
