// Bergstrom-Boyce polymer on one integration point, driven by its deformation gradient: the
// undeformed point, the small-strain shear moduli of the two networks, relaxation of network
// B, stretch damage and a fully damaged point.

#include "core/run_phase.hpp"
#include "materials/damage.hpp"
#include "materials/mat_bergstrom_boyce.hpp"
#include "materials/polymer_kernels.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace tervane {
namespace {

namespace hb = bb_history;

constexpr double kMuA = 1.0e6, kMuB = 2.0e6, kK = 1.0e9, kLock = 3.0, kDt = 1e-6;

struct BbPoint {
    std::array<double, 200> P{};
    std::array<double, hb::kCount> H{};
    std::array<double, 6> stress{}, strain{};
    std::array<double, 9> F{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::int32_t failed = 0;
    double w1 = 0.0, w2 = 0.0;

    double& slot(int k) { return P[static_cast<std::size_t>(k - 1)]; }
    double& h(int k) { return H[static_cast<std::size_t>(k - 1)]; }

    // A flow threshold far above the stresses: network B stays elastic.
    BbPoint() {
        slot(1) = 1100.0;
        slot(7) = kMuA;
        slot(8) = kLock;
        slot(15) = kMuB;
        slot(20) = 1e12;
        slot(21) = 1.0;
        slot(198) = kK;
        mat_bergstrom_boyce_init(P.data(), H.data(), w1, w2);
    }
    // Simple shear to gamma in n steps; the stored rows of F give F^T F.
    void shear(double gamma, int n) {
        time_data[kTimeStep] = kDt;
        for (int k = 1; k <= n; ++k) {
            const double d = gamma / n;
            F[3] += d;
            const std::array<double, 6> inc{0, 0, 0, d, 0, 0};
            strain[3] += d;
            failed = 0;
            mat_bergstrom_boyce_update(strain.data(), inc.data(), stress.data(), F.data(), H.data(),
                                       P.data(), 1.0, failed);
        }
    }
};

TEST(BergstromBoyce, InitialisationAndTheUndeformedPoint) {
    BbPoint p;
    EXPECT_EQ(p.slot(26), 0.9);
    const double beta0 = langevin_inverse(1.0 / kLock, 0.9);
    EXPECT_DOUBLE_EQ(p.slot(30), beta0);
    EXPECT_DOUBLE_EQ(p.slot(31), kLock * (beta0 + kLock * std::log(beta0 / std::sinh(beta0))));
    EXPECT_EQ(p.h(hb::kChainStretch), 1.0);
    EXPECT_EQ(p.w1, 1.5 * kK);
    EXPECT_EQ(p.w2, kK);
    p.shear(0.0, 1);
    for (double s : p.stress)
        EXPECT_NEAR(s, 0.0, 1e-12);
    EXPECT_NEAR(p.h(hb::kEnergy), 0.0, 1e-12);
    EXPECT_NEAR(p.h(hb::kChainStretch), 1.0, 1e-15);
}

// At small strain both networks act as shear moduli; a network B that flows freely (no
// threshold, no flow resistance) relaxes within the step and leaves network A alone.
TEST(BergstromBoyce, SmallShearModuliAndRelaxation) {
    struct Case {
        const char* name;
        double threshold;
        double modulus;
    };
    for (const Case& c :
         {Case{"elastic network B", 1e12, kMuA + kMuB}, Case{"relaxed network B", 0.0, kMuA}}) {
        BbPoint p;
        p.slot(20) = c.threshold;
        p.shear(1e-4, 10);
        EXPECT_NEAR(p.stress[3], c.modulus * 1e-4, 2e-3 * c.modulus * 1e-4) << c.name;
        EXPECT_NEAR(p.stress[0] + p.stress[1] + p.stress[2], 0.0, 1e-3 * kMuA * 1e-4) << c.name;
    }
}

TEST(BergstromBoyce, RelaxedNetworkBKeepsNoElasticStrain) {
    BbPoint p;
    p.slot(20) = 0.0;
    p.shear(1e-3, 1);
    EXPECT_LT(std::abs(p.h(hb::kElasticB + 3)), 1e-3 * 0.5e-3);
    EXPECT_GT(p.h(hb::kViscousStrain), 0.0);
}

TEST(BergstromBoyce, StretchDamageFollowsTheChainStretch) {
    BbPoint p;
    p.slot(24) = 1.5;
    p.shear(0.6, 20);
    const double lambda = p.h(hb::kChainStretch);
    EXPECT_GT(lambda, 1.0);
    EXPECT_DOUBLE_EQ(p.h(hb::kStretchDamage), (lambda - 1.0) / 0.5);
    EXPECT_EQ(p.h(hb::kDamage), p.h(hb::kStretchDamage));
}

// A fully damaged point keeps only its volumetric stress (failure types 0 and 1), counted as
// failed with type 1; type 2 records the damage and leaves the stress to the networks.
TEST(BergstromBoyce, FullyDamagedPoint) {
    struct Case {
        double failure_type;
        std::int32_t failed;
        bool volumetric_only;
    };
    for (const Case& c : {Case{0, 0, true}, Case{1, 1, true}, Case{2, 0, false}}) {
        BbPoint p;
        p.P[kSlotFailureType - 1] = c.failure_type;
        p.h(hb::kDamage) = 1.0;
        p.strain = {1e-3, 0, 0, 0, 0, 0};
        p.shear(1e-3, 1);
        EXPECT_EQ(p.failed, c.failed) << c.failure_type;
        EXPECT_EQ(p.stress[3] == 0.0, c.volumetric_only) << c.failure_type;
        if (c.volumetric_only) {
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(p.stress[static_cast<std::size_t>(i)], kK * 1e-3);
        }
    }
}

} // namespace
} // namespace tervane
