// Legacy Bergstrom-Boyce polymer on one integration point, driven by its deformation gradient:
// the undeformed point, small-strain moduli of the networks, the viscous network without a
// flow law, the hard phase, damage and a point that starts fully damaged.

#include "core/run_phase.hpp"
#include "materials/damage.hpp"
#include "materials/mat_bergstrom_boyce_legacy.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace tervane {
namespace {

namespace hl = bb_legacy_history;

constexpr double kMu = 1.0e6, kMuB = 2.0e6, kK = 1.0e9, kLock = 3.0, kDt = 1e-6;

struct LegacyPoint {
    std::array<double, 200> P{};
    std::array<double, hl::kCount> H{};
    std::array<double, 6> stress{}, strain{};
    std::array<double, 9> F{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::int32_t failed = 0;
    double w1 = 0.0, w2 = 0.0, w3 = 0.0, relaxation = 0.0;

    double& slot(int k) { return P[static_cast<std::size_t>(k - 1)]; }
    double& h(int k) { return H[static_cast<std::size_t>(k - 1)]; }

    // Network B elastic-viscous with a power-law flow whose stress is far above the network's.
    explicit LegacyPoint(double muB = kMuB) {
        slot(1) = 1100.0;
        slot(2) = 3.0 * kMu;
        slot(7) = kMu;
        slot(8) = kLock;
        slot(12) = 1.0;
        slot(15) = 1e12;
        slot(18) = 1.0;
        slot(26) = muB;
        slot(197) = kMu;
        slot(198) = kK;
        mat_bergstrom_boyce_legacy_init(P.data(), H.data(), w1, w2, w3);
    }
    // Simple shear to gamma in n steps; the stored rows of F give F^T F.
    void shear(double gamma, int n) {
        time_data[kTimeStep] = kDt;
        for (int k = 1; k <= n; ++k) {
            const double d = gamma / n;
            F[3] += d;
            strain[3] += d;
            const std::array<double, 6> inc{0, 0, 0, d, 0, 0};
            step(inc);
        }
    }
    void step(const std::array<double, 6>& inc) {
        failed = 0;
        mat_bergstrom_boyce_legacy_update(strain.data(), inc.data(), stress.data(), F.data(),
                                          H.data(), P.data(), 1.0, relaxation, failed);
    }
};

TEST(BergstromBoyceLegacy, InitialisationAndTheUndeformedPoint) {
    LegacyPoint p;
    EXPECT_EQ(p.w1, 20.0 * kMu + kMuB);
    EXPECT_EQ(p.w2, kK);
    EXPECT_EQ(p.w3, 0.0);
    EXPECT_EQ(p.h(hl::kChainStretch), 1.0);
    LegacyPoint viscous(0.0);
    EXPECT_EQ(viscous.w1, 20.0 * kMu);
    EXPECT_DOUBLE_EQ(viscous.w3, 1e12 / std::sqrt(2.0 * 1100.0 * kK));
    p.step({0, 0, 0, 0, 0, 0});
    for (double s : p.stress)
        EXPECT_NEAR(s, 0.0, 1e-12);
    EXPECT_NEAR(p.h(hl::kEnergy), 0.0, 1e-12);
}

// At small strain network A is a shear modulus mu, an elastic network B adds mu_B, and one
// with no flow stress relaxes fully within the step.
TEST(BergstromBoyceLegacy, SmallShearModuli) {
    struct Case {
        const char* name;
        double tau0;
        double modulus;
    };
    for (const Case& c :
         {Case{"elastic network B", 1e12, kMu + kMuB}, Case{"relaxed network B", 0.0, kMu}}) {
        LegacyPoint p;
        p.slot(15) = c.tau0;
        p.shear(1e-4, 10);
        EXPECT_NEAR(p.stress[3], c.modulus * 1e-4, 5e-3 * c.modulus * 1e-4) << c.name;
    }
}

// A viscous network B without a flow law (b0 = 0, m = 0) carries nothing, but its flow
// strain grows by the filtered rate times the step.
TEST(BergstromBoyceLegacy, ViscousNetworkWithoutFlowLaw) {
    LegacyPoint p(0.0);
    p.slot(18) = 0.0;
    p.shear(1e-4, 1);
    const double rate = 1e-4 / kDt; // engineering shear rate, as the filter keeps it
    const double q = std::sqrt(2.0 / 3.0 * 2.0 * rate * rate);
    EXPECT_NEAR(p.h(hl::kFlowStrain), q * kDt, 1e-12);
    EXPECT_NEAR(p.stress[3], kMu * 1e-4, 5e-3 * kMu * 1e-4);
}

// The hard phase grows only while the chain stretch grows and never passes vf_max.
TEST(BergstromBoyceLegacy, HardPhaseGrowsWithTheStretchUpToItsLimit) {
    LegacyPoint p;
    p.slot(9) = 50.0;
    p.slot(11) = 0.3;
    p.shear(0.5, 10);
    const double v = p.h(hl::kHardPhase);
    EXPECT_GT(v, 0.0);
    EXPECT_LE(v, 0.3);
    p.shear(-0.2, 5);
    EXPECT_EQ(p.h(hl::kHardPhase), v);
    p.shear(3.0, 30);
    EXPECT_EQ(p.h(hl::kHardPhase), 0.3);
}

TEST(BergstromBoyceLegacy, DamageOnlyWhereAsked) {
    LegacyPoint none;
    none.shear(1.0, 20);
    EXPECT_EQ(none.h(hl::kDamage), 0.0);
    LegacyPoint stretch;
    stretch.slot(22) = 1.2;
    stretch.shear(0.5, 10);
    EXPECT_DOUBLE_EQ(stretch.h(hl::kDamage), (stretch.h(hl::kChainStretch) - 1.0) / 0.2);
}

// A point that starts fully damaged with failure type 1 is counted failed in every cycle and
// keeps its history; its stress is the volumetric part alone.
TEST(BergstromBoyceLegacy, FullyDamagedPointIsOnlyCounted) {
    LegacyPoint p;
    p.P[kSlotFailureType - 1] = 1.0;
    p.h(hl::kDamage) = 1.0;
    p.strain = {1e-3, 0, 0, 0, 0, 0};
    const auto before = p.H;
    for (int k = 0; k < 3; ++k) {
        p.shear(0.1, 1);
        EXPECT_EQ(p.failed, 1);
    }
    EXPECT_EQ(p.H, before);
    EXPECT_EQ(p.stress[0], kK * 1e-3);
    EXPECT_EQ(p.stress[3], 0.0);
}

// An increment that brings the elastic strain of network B back to zero leaves it stressless
// and its history as it was (the step is not taken as a relaxation to zero).
TEST(BergstromBoyceLegacy, NetworkBAtZeroElasticStrain) {
    LegacyPoint p;
    p.h(hl::kNetworkB + 3) = 1e-4;
    p.step({0, 0, 0, -2e-4, 0, 0});
    EXPECT_EQ(p.h(hl::kNetworkB + 3), 1e-4);
    EXPECT_EQ(p.h(hl::kFlowStrain), 0.0);
    for (double s : p.stress)
        EXPECT_NEAR(s, 0.0, 1e-9);
}

} // namespace
} // namespace tervane
