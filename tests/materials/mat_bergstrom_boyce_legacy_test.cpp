// Legacy Bergstrom-Boyce polymer on one integration point, driven by its deformation gradient:
// the undeformed point, small-strain moduli of the networks, the viscous network without a
// flow law, the hard phase, damage and a point that starts fully damaged.

#include "core/run_phase.hpp"
#include "materials/damage.hpp"
#include "materials/mat_bergstrom_boyce_legacy.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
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

// The pair update gives each point what its own single update gives, bit for bit: points that
// search for their flow fraction over different numbers of passes (one converging at once,
// one running out of passes), the purely viscous network B, an elastic strain of zero, a point
// failed before the step, one that fails in it, and two points of one element sharing the
// relaxation factor and the failure count.
TEST(BergstromBoyceLegacy, PairUpdateMatchesTwoSingleUpdates) {
    struct PointCase {
        const char* name;
        double muB;
        double tau0; // flow stress of the power law
        double m;    // its rate exponent
        double failure_type;
        double D0;       // damage before the step
        double lam_fail; // 0: no damage by stretch
        double gamma;    // shear before the step
        std::array<double, 6> inc;
        std::int32_t counted; // the point's failure count in the step
    };
    // The flow fraction searches of these points take 3, 9, 28, 21 and 40 passes (the last
    // runs out of passes).
    const std::array<double, 6> kInc{1e-3, -5e-4, -5e-4, 5e-4, 0, 2.5e-4};
    const std::array<double, 6> kLargeInc{2e-3, -1e-3, -1e-3, 1e-3, 0, 5e-4};
    const PointCase points[] = {
        {"search, stiff flow", kMuB, 1e12, 1, 0, 0, 0, 0.3, kInc, 0},
        {"search, soft flow", kMuB, 1e4, 4, 0, 0, 0, 0.3, kInc, 0},
        {"search, harder flow", kMuB, 1e6, 4, 0, 0, 0, 0.3, kInc, 0},
        {"search, flow stress zero", kMuB, 0.0, 1, 0, 0, 0, 0.4, kLargeInc, 0},
        {"search, out of passes", kMuB, 1e6, 10, 0, 0, 0, 0.3, kInc, 0},
        {"viscous network B", 0.0, 1e5, 1, 0, 0, 0, 0.3, kInc, 0},
        {"zero elastic strain", kMuB, 1e12, 1, 0, 0, 0, 0.0, {0, 0, 0, 0, 0, 0}, 0},
        {"failed before", kMuB, 1e12, 1, 1, 1.0, 0, 0.3, kInc, 1},
        {"fails in the step", kMuB, 1e12, 1, 1, 0, 1.01, 0.3, kInc, 1},
    };
    const auto prepared = [](const PointCase& c) {
        LegacyPoint p(c.muB);
        p.slot(15) = c.tau0;
        p.slot(18) = c.m;
        p.slot(22) = c.lam_fail;
        p.P[kSlotFailureType - 1] = c.failure_type;
        if (c.gamma != 0.0) p.shear(c.gamma, 4);
        p.h(hl::kDamage) = c.D0;
        p.strain[0] += c.inc[0];
        p.F[0] += c.inc[0];
        return p;
    };
    const auto bits = [](const LegacyPoint& p) {
        std::array<std::uint64_t, 6 + hl::kCount + 1> b{};
        for (std::size_t i = 0; i < 6; ++i)
            b[i] = std::bit_cast<std::uint64_t>(p.stress[i]);
        for (std::size_t i = 0; i < hl::kCount; ++i)
            b[6 + i] = std::bit_cast<std::uint64_t>(p.H[i]);
        b.back() = std::bit_cast<std::uint64_t>(p.relaxation);
        return b;
    };
    for (const PointCase& ca : points) {
        for (const PointCase& cb : points) {
            for (const bool one_element : {false, true}) {
                SCOPED_TRACE(std::string(ca.name) + " + " + cb.name +
                             (one_element ? ", one element" : ", two elements"));
                LegacyPoint sa = prepared(ca), sb = prepared(cb);
                LegacyPoint pa = sa, pb = sb;
                // Single updates, a then b; one element's points count into one total.
                std::int32_t single_a = 0, single_b = 0;
                double single_relax_a = 0.0, single_relax_b = 0.0;
                std::int32_t& count_b = one_element ? single_a : single_b;
                double& relax_b = one_element ? single_relax_a : single_relax_b;
                mat_bergstrom_boyce_legacy_update(sa.strain.data(), ca.inc.data(), sa.stress.data(),
                                                  sa.F.data(), sa.H.data(), sa.P.data(), 1.0,
                                                  single_relax_a, single_a);
                mat_bergstrom_boyce_legacy_update(sb.strain.data(), cb.inc.data(), sb.stress.data(),
                                                  sb.F.data(), sb.H.data(), sb.P.data(), 1.0,
                                                  relax_b, count_b);
                sa.relaxation = single_relax_a;
                sb.relaxation = relax_b;

                std::int32_t pair_a = 0, pair_b = 0;
                double pair_relax_a = 0.0, pair_relax_b = 0.0;
                const BbLegacyPoint a{
                    pa.strain.data(), ca.inc.data(), pa.stress.data(), pa.F.data(), pa.H.data(),
                    pa.P.data(),      1.0,           pair_relax_a,     pair_a};
                const BbLegacyPoint b{pb.strain.data(),
                                      cb.inc.data(),
                                      pb.stress.data(),
                                      pb.F.data(),
                                      pb.H.data(),
                                      pb.P.data(),
                                      1.0,
                                      one_element ? pair_relax_a : pair_relax_b,
                                      one_element ? pair_a : pair_b};
                mat_bergstrom_boyce_legacy_update_pair(a, b);
                pa.relaxation = pair_relax_a;
                pb.relaxation = one_element ? pair_relax_a : pair_relax_b;

                EXPECT_EQ(bits(pa), bits(sa));
                EXPECT_EQ(bits(pb), bits(sb));
                EXPECT_EQ(pair_a, single_a);
                EXPECT_EQ(pair_b, single_b);
                EXPECT_EQ(single_a + single_b, ca.counted + cb.counted);
            }
        }
    }
}

} // namespace
} // namespace tervane
