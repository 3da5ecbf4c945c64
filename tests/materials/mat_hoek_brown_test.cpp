// Hoek-Brown rock on one integration point: the rock-mass constants, the strength at no
// confinement, the return onto the criterion, hydrostatic states and dilatancy.

#include "materials/mat_hoek_brown.hpp"
#include "materials/material_blocks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using namespace tervane;
namespace hs = hoek_brown_slot;
namespace hh = hoek_brown_history;
using Six = std::array<double, 6>;

constexpr double kG = 1.0e10, kK = 1.5e10, kSigCi = 100.0e6, kMi = 10.0;

class HoekBrownPoint : public ::testing::Test {
  protected:
    void SetUp() override {
        set(mat_slot::kShearModulus, kG);
        set(mat_slot::kBulkModulus, kK);
        set(hs::kSigCi, kSigCi);
        set(hs::kMi, kMi);
        set(hs::kGsi, 100.0);
        set(hs::kSigPsi, 1.0e20);
        mat_hoek_brown_init(P.data());
    }
    void set(int k, double v) { P[static_cast<std::size_t>(k - 1)] = v; }
    double get(int k) const { return P[static_cast<std::size_t>(k - 1)]; }
    // The update with no strain increment from a given trial stress.
    void from(const Six& trial) {
        stress = trial;
        h = {};
        const Six none{};
        mat_hoek_brown_update(none.data(), none.data(), stress.data(), h.data(), P.data());
    }
    // The criterion's strength at minor compressive stress s3.
    double strength(double s3) const {
        return kSigCi *
               std::pow(std::max(get(hs::kMb) * s3 / kSigCi + get(hs::kS), 1e-6), get(hs::kA));
    }

    std::array<double, 200> P{};
    std::array<double, hh::kCount> h{};
    Six stress{};
};

// GSI 100 and D 0 leave the intact rock: m_b = m_i, s = 1, a = 0.5; sigma_t = sigma_ci / m_i.
// A lower GSI and a disturbance weaken it.
TEST_F(HoekBrownPoint, RockMassConstants) {
    EXPECT_DOUBLE_EQ(get(hs::kMb), kMi);
    EXPECT_DOUBLE_EQ(get(hs::kS), 1.0);
    EXPECT_NEAR(get(hs::kA), 0.5, 1e-6);
    EXPECT_DOUBLE_EQ(get(hs::kSigT), kSigCi / kMi);
    set(hs::kGsi, 50.0);
    set(hs::kDisturbance, 0.5);
    mat_hoek_brown_init(P.data());
    EXPECT_NEAR(get(hs::kMb), kMi * std::exp(-50.0 / 21.0), 1e-12);
    EXPECT_NEAR(get(hs::kS), std::exp(-50.0 / 7.5), 1e-15);
    EXPECT_NEAR(get(hs::kA), 0.5 + (std::exp(-50.0 / 15.0) - std::exp(-20.0 / 3.0)) / 6.0, 1e-15);
}

// Without confinement the strength is sigma_ci: a uniaxial compression just below it stands,
// just above it flows and lands on the criterion (to the return's tolerance); a state on the
// surface stands.
TEST_F(HoekBrownPoint, UniaxialCompressiveStrengthIsSigmaCi) {
    from({0, 0, -0.999 * kSigCi, 0, 0, 0});
    EXPECT_EQ(stress[2], -0.999 * kSigCi);
    EXPECT_EQ(h[hh::kPlasticStrain - 1], 0.0);
    from({0, 0, -kSigCi, 0, 0, 0}); // on the surface, to the rounding of the principal values
    EXPECT_NEAR(stress[2], -kSigCi, 1e-9 * kSigCi);
    from({0, 0, -1.2 * kSigCi, 0, 0, 0});
    EXPECT_GT(h[hh::kPlasticStrain - 1], 0.0);
    // Principal directions kept: still diagonal, the largest compression along z.
    EXPECT_NEAR(stress[3], 0.0, 1e-6 * kSigCi);
    EXPECT_NEAR(stress[4], 0.0, 1e-6 * kSigCi);
    EXPECT_NEAR(stress[5], 0.0, 1e-6 * kSigCi);
    const double s1 = -stress[2], s3 = -std::max(stress[0], stress[1]);
    EXPECT_NEAR((s1 - s3) / strength(s3), 1.0, 1e-3);
}

// A hydrostatic state is never returned, however large, in tension or compression.
TEST_F(HoekBrownPoint, HydrostaticStatesStand) {
    for (const double p : {-50.0 * kSigCi, 50.0 * kSigCi}) {
        from({p, p, p, 0, 0, 0});
        EXPECT_EQ(stress[0], p);
        EXPECT_EQ(h[hh::kPlasticStrain - 1], 0.0);
    }
}

// A rotated, confined state: the return keeps the trial directions and ends on the criterion;
// without dilation the plastic flow keeps the mean stress (history 2, here the mean stress
// over K, stays that of the trial), with it the rock dilates against its confinement.
TEST_F(HoekBrownPoint, ConfinedReturnAndDilatancy) {
    // Principal stresses -20e6 (x'), -300e6 (y'), -50e6 (z) with x', y' 30 degrees off x, y.
    const double c = std::cos(0.5235987755982988), s = std::sin(0.5235987755982988);
    const double a = -20.0e6, b = -300.0e6;
    const Six trial{a * c * c + b * s * s, a * s * s + b * c * c, -50.0e6, (a - b) * c * s, 0, 0};
    for (const double psi : {0.0, 30.0}) {
        set(hs::kPsiMax, psi);
        from(trial);
        ASSERT_GT(h[hh::kPlasticStrain - 1], 0.0);
        // Principal values through the trial frame.
        const double sx = stress[0] * c * c + stress[1] * s * s + 2.0 * stress[3] * c * s;
        const double sy = stress[0] * s * s + stress[1] * c * c - 2.0 * stress[3] * c * s;
        const double sxy = (stress[1] - stress[0]) * c * s + stress[3] * (c * c - s * s);
        EXPECT_NEAR(sxy, 0.0, 1e-6 * kSigCi) << psi;
        const double s1 = -sy, s3 = -sx;
        EXPECT_NEAR((s1 - s3) / strength(s3), 1.0, 1e-3) << psi;
        const double trial_volume = (trial[0] + trial[1] + trial[2]) / (3.0 * kK);
        if (psi == 0.0)
            EXPECT_NEAR(h[hh::kPlasticVolume - 1], trial_volume, 1e-15);
        else
            EXPECT_LT(h[hh::kPlasticVolume - 1], trial_volume - 1e-6);
    }
}

} // namespace
