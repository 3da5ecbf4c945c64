// Physics checks of the Hybrix sandwich core on one integration point: isotropic elasticity in
// any frame, a frame built from directions of any length, the two glue forms, and damage that
// never decreases.

#include "materials/mat_hybrix.hpp"
#include "materials/material_descriptor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using namespace tervane;
using Six = std::array<double, 6>;

constexpr double kG = 1.0e9, kK = 2.0e9;

class HybrixPoint : public ::testing::Test {
  protected:
    void SetUp() override {
        using namespace hybrix_slot;
        slot(197) = kG;
        slot(198) = kK;
        slot(kDamageStart) = 0.05;
        slot(kGlueMax) = 0.5;
        h.assign(hybrix_history::kCount, 0.0);
    }
    double& slot(int k) { return P[static_cast<std::size_t>(k - 1)]; }
    void directions(const std::array<double, 3>& a, const std::array<double, 3>& b) {
        for (int k = 0; k < 3; ++k) {
            h[static_cast<std::size_t>(k)] = a[static_cast<std::size_t>(k)];
            h[static_cast<std::size_t>(3 + k)] = b[static_cast<std::size_t>(k)];
        }
    }
    void init() {
        double g = 0.0, k = 0.0;
        mat_hybrix_init(P.data(), h.data(), g, k);
    }
    Six update(const Six& strain) {
        Six stress{};
        mat_hybrix_update(strain.data(), stress.data(), h.data(), 1.0e-6, P.data());
        return stress;
    }
    std::array<double, 200> P{};
    std::vector<double> h;
};

// With pb = kg = 0 and no damage the core is isotropic elastic, K tr + 2 G dev for the normal
// components and G times the engineering shear, whatever its frame; directions of length 2
// and not orthogonal make the same frame as their unit, orthogonalised forms.
TEST_F(HybrixPoint, IsotropicElasticityInAnyFrame) {
    const Six strain{1.0e-3, -4.0e-4, 2.0e-4, 6.0e-4, -3.0e-4, 5.0e-4};
    const double tr = strain[0] + strain[1] + strain[2];
    const std::array<std::array<std::array<double, 3>, 2>, 3> frames{{
        {{{0, 0, 0}, {0, 0, 0}}},
        {{{0.6, 0.8, 0}, {-0.8, 0.6, 0}}},
        {{{1.2, 1.6, 0}, {-1.6 + 0.6, 1.2 + 0.8, 0.0}}}, // length 2, b not orthogonal to a
    }};
    Six first{};
    for (std::size_t f = 0; f < frames.size(); ++f) {
        SetUp();
        directions(frames[f][0], frames[f][1]);
        init();
        const Six s = update(strain);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(s[i], kK * tr + 2.0 * kG * (strain[i] - tr / 3.0), 1e-12 * kK * 1e-3)
                << f << " " << i;
        for (std::size_t i = 3; i < 6; ++i)
            EXPECT_NEAR(s[i], kG * strain[i], 1e-12 * kK * 1e-3) << f << " " << i;
        if (f == 1) first = s;
        if (f == 2) {
            for (std::size_t i = 0; i < 6; ++i)
                EXPECT_NEAR(s[i], first[i], 1e-12 * kK * 1e-3);
        }
    }
    // The frame is unit and right-handed.
    EXPECT_NEAR(h[0], 0.6, 1e-15);
    EXPECT_NEAR(h[4], 0.6, 1e-15);
    EXPECT_NEAR(h[8], 1.0, 1e-15);
}

// The power law and the linear form meet at the gap strain; with O = 1 the glue is gone.
TEST_F(HybrixPoint, GlueFormsMeetAtTheGapStrain) {
    using namespace hybrix_slot;
    slot(kGlue) = 3.0e8;
    slot(kGap) = 0.1;
    slot(kBeta) = 2.0;
    init();
    const double eg = slot(kGapStrain);
    EXPECT_DOUBLE_EQ(eg, -std::log(0.9));
    const double below = hybrix_glue_stress(P.data(), std::nextafter(eg, 0.0), 0.3);
    const double at = hybrix_glue_stress(P.data(), eg, 0.3);
    EXPECT_NEAR(below, at, 1e-12 * std::abs(at));
    EXPECT_DOUBLE_EQ(at, 3.0e8 * (0.3 - 1.0) * eg / 3.0);
    EXPECT_EQ(hybrix_glue_stress(P.data(), 0.05, 1.0), 0.0);

    // Through-thickness compression adds it (with the measure reached), tension leaves the
    // measure alone.
    const Six compressed = update({0, 0, -0.02, 0, 0, 0});
    const double O = 0.5 * 0.02 / 1.0e20;
    EXPECT_DOUBLE_EQ(h[hybrix_history::kGlueMeasure - 1], O);
    EXPECT_NEAR(compressed[2],
                kK * -0.02 + 2.0 * kG * (-0.02 * 2.0 / 3.0) + hybrix_glue_stress(P.data(), 0.02, O),
                1e-9 * kK * 0.02);
    h[hybrix_history::kGlueMeasure - 1] = 0.25;
    update({0, 0, 0.01, 0, 0, 0});
    EXPECT_EQ(h[hybrix_history::kGlueMeasure - 1], 0.25);
}

// Damage grows from t0 to tmax with the largest principal strain, books its dissipation, keeps
// 1 % of the stiffness at full damage and never falls back.
TEST_F(HybrixPoint, DamageNeverDecreases) {
    using namespace hybrix_slot;
    slot(kDamageEnd) = 0.15;
    init();
    update({0.1, 0, 0, 0, 0, 0});
    EXPECT_NEAR(h[hybrix_history::kDamage - 1], 0.5, 1e-12);
    // The damage result channel shows this value.
    const auto& channels = mat_hybrix_model.channels;
    const auto damage_channel = std::find_if(channels.begin(), channels.end(),
                                             [](const auto& c) { return c.channel == 4; });
    ASSERT_NE(damage_channel, channels.end());
    EXPECT_EQ(damage_channel->position, hybrix_history::kDamage);
    EXPECT_GT(h[hybrix_history::kDissipated - 1], 0.0);
    const double dissipated = h[hybrix_history::kDissipated - 1];
    const Six back = update({0.01, 0, 0, 0, 0, 0});
    EXPECT_NEAR(h[hybrix_history::kDamage - 1], 0.5, 1e-12);
    EXPECT_EQ(h[hybrix_history::kDissipated - 1], dissipated);
    EXPECT_NEAR(back[0], 0.75 * (kK + 4.0 / 3.0 * kG) * 0.01, 1e-9 * kK * 0.01);
    const Six gone = update({0.2, 0, 0, 0, 0, 0});
    EXPECT_EQ(h[hybrix_history::kDamage - 1], 1.0);
    EXPECT_NEAR(gone[0], 0.01 * (kK + 4.0 / 3.0 * kG) * 0.2, 1e-9 * kK * 0.2);
}

} // namespace
