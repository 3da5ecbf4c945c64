// Granular soil (type 7) on one integration point: pressure along the compaction curve and
// elastic unloading from the largest compaction, the strength curve, tension cut-off and the
// damage from plastic shear below the compaction curve.

#include "model/curve_fixture.hpp"

#include "core/run_phase.hpp"
#include "materials/mat_granular.hpp"
#include "materials/material_blocks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using namespace tervane;
namespace gs = granular_slot;
namespace hg = granular_history;
using Six = std::array<double, 6>;

constexpr double kG = 5.0e7, kK = 2.0e9;

double mises(const Six& s) {
    const double m = (s[0] + s[1] + s[2]) / 3.0;
    const double a = s[0] - m, b = s[1] - m, c = s[2] - m;
    return std::sqrt(1.5 * (a * a + b * b + c * c) +
                     3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
}

class GranularPoint : public modeltest::CurveFixture {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        // Compaction: 1e9 per unit compaction up to 0.05, 4e9 beyond; strength 1e5 + 0.5 p.
        const std::int32_t compaction =
            add_pairs(1, {{-1.0, -1.0e9}, {0.0, 0.0}, {0.05, 5.0e7}, {1.0, 3.85e9}});
        const std::int32_t strength = add_pairs(2, {{-1.0e9, 0.0}, {0.0, 1.0e5}, {1.0e9, 5.001e8}});
        P[gs::kCompaction - 1] = compaction;
        P[gs::kStrength - 1] = strength;
        P[mat_slot::kShearModulus - 1] = kG;
        P[mat_slot::kBulkModulus - 1] = kK;
        mat_granular_init(h.data());
    }
    static double compaction(double ev) {
        return ev <= 0.05 ? 1.0e9 * ev : 5.0e7 + 4.0e9 * (ev - 0.05);
    }
    void step(const Six& inc) {
        for (int c = 0; c < 6; ++c)
            strain[static_cast<std::size_t>(c)] += inc[static_cast<std::size_t>(c)];
        mat_granular_update(strain.data(), inc.data(), stress.data(), h.data(), P.data());
    }
    static Six volumetric(double dv) { return {dv / 3.0, dv / 3.0, dv / 3.0, 0, 0, 0}; }
    double pressure() const { return -(stress[0] + stress[1] + stress[2]) / 3.0; }
    double& var(int k) { return h[static_cast<std::size_t>(k - 1)]; }

    std::array<double, 200> P{};
    std::array<double, hg::kCount> h{};
    Six strain{}, stress{};
};

// Pure compaction follows the curve with no damage; unloading falls with slope K from the
// pressure reached; reloading returns along that line to the curve.
TEST_F(GranularPoint, CompactionCurveAndElasticUnloading) {
    var(hg::kDamage) = 0.5; // compaction along the curve clears it
    for (int n = 1; n <= 40; ++n) {
        step(volumetric(-2.0e-3));
        EXPECT_NEAR(pressure(), compaction(2.0e-3 * n), 1e-6 * compaction(2.0e-3 * n)) << n;
        EXPECT_EQ(var(hg::kDamage), 0.0);
    }
    const double p_max = compaction(0.08);
    EXPECT_NEAR(var(hg::kMaxPressure), p_max, 1e-6 * p_max);
    EXPECT_NEAR(var(hg::kRelativeDensity), std::exp(0.08), 1e-12);
    for (int n = 1; n <= 5; ++n) {
        step(volumetric(1.0e-3));
        EXPECT_NEAR(pressure(), p_max - kK * 1.0e-3 * n, 1e-6 * p_max) << n;
    }
    EXPECT_NEAR(var(hg::kMaxCompaction), 0.08, 1e-12);
    step(volumetric(-5.0e-3));
    EXPECT_NEAR(pressure(), p_max, 1e-6 * p_max);
}

// Without a cut-off curve a pressure below 0 is cut to 0 with full damage; a damaged point
// below its curve carries no tension.
TEST_F(GranularPoint, TensionCutOffAtZero) {
    step(volumetric(-0.01));
    step(volumetric(0.02)); // 1e7 - 2e9 * 0.02 < 0
    EXPECT_EQ(pressure(), 0.0);
    EXPECT_EQ(var(hg::kDamage), 1.0);
}

// The deviator is held at the strength curve Y(p); shear below the compaction curve damages
// by (1 - p / p_max)^B1 dp / B0, and B0 = 0 turns that off.
TEST_F(GranularPoint, StrengthCurveAndShearDamage) {
    step(volumetric(-0.04));
    step(volumetric(0.01)); // below the curve: p = 4e7 - 2e7 = 2e7
    const double p = pressure();
    ASSERT_NEAR(p, 2.0e7, 1.0);
    const double Y = 1.0e5 + 0.5 * p;
    for (const double B0 : {0.0, 0.5}) {
        P[gs::kB0 - 1] = B0;
        P[gs::kB1 - 1] = 2.0;
        const double D0 = var(hg::kDamage), ep0 = var(hg::kPlasticStrain);
        const double q0 = mises(stress);
        const double gamma = (2.0 * Y - q0) / (std::sqrt(3.0) * kG); // well past Y
        step({0, 0, 0, gamma, 0, 0});
        EXPECT_NEAR(mises(stress), Y, 1e-9 * Y) << B0;
        const double dep = var(hg::kPlasticStrain) - ep0;
        ASSERT_GT(dep, 0.0);
        const double dD = B0 == 0.0 ? 0.0 : std::pow(1.0 - p / 4.0e7, 2.0) * dep / B0;
        EXPECT_NEAR(var(hg::kDamage) - D0, dD, 1e-12) << B0;
        stress[3] = 0.0; // back to no shear for the next case
    }
}

} // namespace
