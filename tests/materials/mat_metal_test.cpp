// The metal model on one integration point: materials read from a small deck (so that the
// curve, the defaults and the damage property come as a run gives them), then driven along
// strain paths.

#include "materials/damage.hpp"
#include "materials/mat_metal.hpp"
#include "materials/material_deck_fixture.hpp"
#include "materials/point_driver.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "model/curves.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tervane {
namespace {

using materialtest::PointDriver;
using materialtest::PointState;
using materialtest::Six;
namespace mh = metal_history;

constexpr double kE = 2.0e11, kNu = 0.3;
constexpr double kG = kE / (2.0 * (1.0 + kNu));
constexpr double kDt = 1.0e-7;

class MatMetal : public mattest::MaterialDeck {
  protected:
    // A point of the material at storage position 1 of the deck, initialised.
    PointDriver point(const std::string& deck) {
        build(deck);
        return fresh_point();
    }
    // Another point of the material already read; slots may be changed before its start.
    PointDriver fresh_point(std::int32_t k = 0, double value = 0.0) {
        PointDriver p(mh::kCount, [](PointState& s) {
            mat_metal_update(s.strain.data(), s.deps.data(), s.stress.data(), s.failed,
                             s.history.data(), s.parm.data(), s.volume, nullptr);
        });
        for (int j = 1; j <= 200; ++j)
            p.parm[static_cast<std::size_t>(j - 1)] = slot(1, j);
        if (k != 0) p.parm[static_cast<std::size_t>(k - 1)] = value;
        mat_metal_init(p.parm.data(), p.stress.data(), p.history.data(), nullptr, 0, 1);
        return p;
    }
    static double h(const PointState& p, std::int32_t k) {
        return p.history[static_cast<std::size_t>(k - 1)];
    }
    // Line 2 of *MAT_METAL: lcid, xi, yield, C, eps0, m, T0, Tm.
    static std::string metal(const std::string& line2, const std::string& line1_extra = "",
                             const std::string& line3 = "") {
        return "*MAT_METAL\n1, 7800, 2.0e11, 0.3" + line1_extra + "\n" + line2 + "\n" + line3 +
               (line3.empty() ? "" : "\n");
    }
};

// Von Mises stress of a full stress tensor.
double von_mises(const Six& stress) {
    const double mean = (stress[0] + stress[1] + stress[2]) / 3.0;
    const double s[6] = {stress[0] - mean, stress[1] - mean, stress[2] - mean,
                         stress[3],        stress[4],        stress[5]};
    return sym3_von_mises(s);
}

const std::string kLinearCurve = "*CURVE\n1\n0, 20e6\n1, 40e6\n";
const std::string kFlatCurve = "*CURVE\n1\n0, 20e6\n1, 20e6\n";

TEST_F(MatMetal, UniaxialStrainYieldsAtTheCurveAndFollowsIt) {
    PointDriver p = point(kLinearCurve + metal("1"));
    const double de = 2.0e-6, yield_strain = 20e6 / (2.0 * kG);
    double first_yield = 0.0, worst = 0.0;
    for (int n = 0; n < 2000; ++n) {
        p.step({de, 0, 0, 0, 0, 0}, kDt);
        const double ep = h(p, mh::kPlasticStrain);
        if (ep > 0.0 && first_yield == 0.0) first_yield = p.strain[0];
        if (ep > 0.0)
            worst = std::fmax(worst,
                              std::fabs(von_mises(p.stress) / (20e6 * (1 + ep)) - 1));
    }
    EXPECT_GT(first_yield, yield_strain);
    EXPECT_LE(first_yield, yield_strain + de);
    EXPECT_GT(h(p, mh::kPlasticStrain), 1e-3);
    EXPECT_LT(worst, 1e-9);
    // The pressure is K times the compression, untouched by the plastic flow.
    const double K = kE / (3.0 * (1.0 - 2.0 * kNu));
    EXPECT_NEAR(-(p.stress[0] + p.stress[1] + p.stress[2]) / 3.0, -K * p.strain[0],
                1e-9 * K * p.strain[0]);
}

// A non-proportional path with shear: yield 1 is the exponent 16, yield 2 the von Mises surface.
TEST_F(MatMetal, HosfordExponentsOneAndTwo) {
    build(kLinearCurve + metal("1"));
    const auto run = [&](double yield) {
        PointDriver p = fresh_point(9, yield);
        p.path({1.5e-3, -0.5e-3, 0, 1e-3, 0, 0}, 200, kDt);
        p.path({-0.5e-3, 1.0e-3, 0.2e-3, 0, 0.8e-3, 0}, 200, kDt);
        return std::pair{p.stress, h(p, mh::kPlasticStrain)};
    };
    const auto [s0, e0] = run(0);
    const auto [s1, e1] = run(1);
    const auto [s16, e16] = run(16);
    const auto [s2, e2] = run(2);
    ASSERT_GT(e0, 1e-3);
    EXPECT_EQ(s1, s16);
    EXPECT_EQ(e1, e16);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(s2[static_cast<std::size_t>(i)], s0[static_cast<std::size_t>(i)], 1e-4 * 20e6)
            << i;
    EXPECT_NEAR(e2, e0, 1e-3 * e0);
    // The exponent 16 surface lies inside von Mises: it yields to more plastic strain.
    EXPECT_GT(e16, e0);
}

// Pure kinematic hardening: after loading into the plastic range, reversed loading stays
// elastic until the axial stress has dropped by twice the initial yield stress.
TEST_F(MatMetal, KinematicHardeningReversesAfterTwiceTheInitialYield) {
    PointDriver p = point(kLinearCurve + metal("1, 1.0"));
    const double de = 1.0e-6;
    const auto axial = [&] { return p.stress[0] - p.stress[1]; };
    while (h(p, mh::kPlasticStrain) < 0.02)
        p.step({de, -0.5 * de, -0.5 * de, 0, 0, 0}, kDt);
    const double peak = axial();
    EXPECT_GT(peak, 20e6 * 1.015); // the centre moved with the hardening
    const double ep = h(p, mh::kPlasticStrain);
    double reverse = 0.0;
    for (int n = 0; n < 100000 && reverse == 0.0; ++n) {
        p.step({-de, 0.5 * de, 0.5 * de, 0, 0, 0}, kDt);
        if (h(p, mh::kPlasticStrain) > ep) reverse = axial();
    }
    EXPECT_NEAR(peak - reverse, 2.0 * 20e6, 0.01 * 2.0 * 20e6);
}

// Cockcroft-Latham in pure shear at constant flow stress: sigma1 = sigma_vM / sqrt(3) and no
// pressure, so D = sigma_vM ep / (sqrt(3) Wc).
TEST_F(MatMetal, CockcroftLathamInPureShear) {
    PointDriver p =
        point(kFlatCurve + metal("1", ", 7") + "*PROP_DAMAGE_CL\n7, 0\n2.0e6\n");
    for (int n = 0; n < 400; ++n)
        p.step({0, 0, 0, 2.0e-5, 0, 0}, kDt);
    const double ep = h(p, mh::kPlasticStrain), D = h(p, mh::kDamage);
    ASSERT_GT(ep, 1e-3);
    ASSERT_LT(D, 1.0);
    EXPECT_NEAR(D, 20e6 * ep / (std::sqrt(3.0) * 2.0e6), 1e-9 * D);
}

// The regularised Cockcroft-Latham damage reads the direction matrix that the initialisation
// fills with the element axes over the thickness: along x, L = 3 for a cube and 6 for a brick
// twice as long, so with ratio0 = 1 and c = 1.5 the cube gathers 2^-1.5 of the brick's
// damage; the same path without element axes (no thickness: the identity) gathers L = 1.
TEST_F(MatMetal, RegularisedDamageFollowsTheScaledAxes) {
    build(kFlatCurve + metal("1", ", 7") + "*PROP_DAMAGE_CL_REGULARIZE\n7, 0\n2.0e8, 1, 0, 1.5\n");
    double damage[3] = {};
    const double lengths[3] = {3.0, 6.0, 0.0};
    for (int k = 0; k < 3; ++k) {
        PointDriver p = fresh_point();
        ASSERT_EQ(h(p, mh::kThickness), 0.0);
        if (lengths[k] != 0.0)
            for (int i = 0; i < 3; ++i)
                p.history[static_cast<std::size_t>(mh::kDirection - 1 + 4 * i)] =
                    i < 2 ? lengths[k] : 3.0;
        for (int n = 0; n < 400; ++n)
            p.step({2.0e-5, 0, 0, 0, 0, 0}, kDt);
        damage[k] = h(p, mh::kDamage);
    }
    ASSERT_GT(damage[1], 1e-3);
    ASSERT_LT(damage[1], 1.0);
    EXPECT_NEAR(damage[0] / damage[1], std::pow(0.5, 1.5), 1e-12);
    EXPECT_NEAR(damage[2] / damage[1], std::pow(6.0, -1.5), 1e-12);
}

// Failure type 0: at D = 1 the deviator goes, the pressure stays.
TEST_F(MatMetal, FullDamageLeavesOnlyThePressure) {
    PointDriver p = point(kFlatCurve + metal("1", ", 7") + "*PROP_DAMAGE_CL\n7, 0\n1.0e4\n");
    for (int n = 0; n < 200; ++n)
        p.step({1e-5, 0, 0, 2.0e-5, 0, 0}, kDt);
    ASSERT_EQ(h(p, mh::kDamage), 1.0);
    EXPECT_EQ(von_mises(p.stress), 0.0);
    EXPECT_GT(p.stress[0], 0.0);
    EXPECT_EQ(p.stress[0], p.stress[1]);
    EXPECT_EQ(p.failed, 0);
}

// Rotating the whole problem rotates the answer: the void opening takes the deviatoric part of
// A n (x) n out of the increment with engineering shears 2 A ni nj.
TEST_F(MatMetal, VoidOpeningIsIndependentOfTheAxes) {
    // s0 0.1, s1 0.5, evoid 0.01 on line 3 (slots 15 to 17).
    const std::string deck = kLinearCurve + metal("1", "", "0.1, 0.5, 0.01");
    // A stress with its largest principal value along (1, 1, 0)/sqrt(2), and the same stress
    // with the axes turned so that this direction is x.
    const Six tilted{30e6, 30e6, 0.0, 20e6, 0.0, 0.0};
    const Six aligned{50e6, 10e6, 0.0, 0.0, 0.0, 0.0};
    Six deps_tilted{}, deps_aligned{}, out_tilted{}, out_aligned{};
    build(deck);
    for (int k = 0; k < 2; ++k) {
        PointDriver p = fresh_point();
        p.stress = k == 0 ? tilted : aligned;
        p.history[mh::kDamage - 1] = 0.3; // x = 2/9 of the softening range
        p.step({0, 0, 0, 0, 0, 0}, kDt);
        (k == 0 ? deps_tilted : deps_aligned) = p.deps;
        (k == 0 ? out_tilted : out_aligned) = p.stress;
    }
    const double A = (0.3 - 0.1) / 0.9 * 0.01;
    // Aligned: n = x.
    EXPECT_NEAR(deps_aligned[0], -2.0 * A / 3.0, 1e-15);
    EXPECT_NEAR(deps_aligned[1], A / 3.0, 1e-15);
    // Tilted: n = (1, 1, 0)/sqrt(2), engineering xy shear -2 A / 2.
    EXPECT_NEAR(deps_tilted[0], A / 3.0 - A / 2.0, 1e-15);
    EXPECT_NEAR(deps_tilted[3], -A, 1e-15);
    // The tilted result turned back into the aligned axes equals the aligned result.
    const double c = std::sqrt(0.5);
    const double sxx = out_tilted[0], syy = out_tilted[1], sxy = out_tilted[3];
    const double r11 = c * c * (sxx + syy + 2.0 * sxy), r22 = c * c * (sxx + syy - 2.0 * sxy);
    const double r12 = c * c * (syy - sxx);
    EXPECT_NEAR(r11, out_aligned[0], 1e-3);
    EXPECT_NEAR(r22, out_aligned[1], 1e-3);
    EXPECT_NEAR(r12, out_aligned[3], 1e-3);
    EXPECT_NEAR(out_tilted[2], out_aligned[2], 1e-3);
}

// Fully softened (s1 = 0) with kinematic hardening: the relative stress is 0 after the return,
// and the back stress must not become NaN.
TEST_F(MatMetal, KinematicHardeningAfterFullSofteningStaysFinite) {
    PointDriver p = point(kLinearCurve + metal("1, 0.5", "", "1e-9, 0"));
    p.history[mh::kDamage - 1] = 1.0;
    p.path({2e-3, -1e-3, 0, 1e-3, 0, 0}, 50, kDt);
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(std::isfinite(p.history[mh::kBackStress - 1 + i])) << i;
        EXPECT_TRUE(std::isfinite(p.stress[static_cast<std::size_t>(i)])) << i;
    }
    EXPECT_EQ(h(p, mh::kSoftening), 1.0);
}

// Above the plastic strain limit the point no longer yields and counts as failed.
TEST_F(MatMetal, PlasticStrainLimitEndsYieldingAndFailsThePoint) {
    PointDriver p = point(kLinearCurve + metal("1", "", "0, 0, 0, 0, 0, 0, 0, 0.001"));
    ASSERT_EQ(p.parm[21], 0.001);
    p.path({4e-3, -2e-3, -2e-3, 0, 0, 0}, 200, kDt);
    EXPECT_GT(h(p, mh::kPlasticStrain), 0.001);
    EXPECT_LT(h(p, mh::kPlasticStrain), 0.0011);
    EXPECT_GE(h(p, mh::kDamage), 1.0);
}

// Heating by plastic work raises the temperature by beta sigma dep / (rho Cp); with a thermal
// exponent the flow stress softens.
TEST_F(MatMetal, AdiabaticHeatingAndThermalSoftening) {
    PointDriver p = point(kFlatCurve + metal("1, 0, 0, 0, 0, 1.0, 300, 1300", ", 0, 3") +
                          "*PROP_THERMAL\n3, 0, 500.0, 0, 0.9, 300\n");
    EXPECT_EQ(h(p, mh::kTemperature), 300.0);
    p.path({0, 0, 0, 0.02, 0, 0}, 400, kDt);
    const double ep = h(p, mh::kPlasticStrain);
    ASSERT_GT(ep, 0.01);
    const double T = h(p, mh::kTemperature);
    // Flow stress falls with T: the heating is slightly below 0.9 * 20e6 * ep / (7800 * 500).
    EXPECT_LT(T - 300.0, 0.9 * 20e6 * ep / (7800.0 * 500.0));
    EXPECT_GT(T - 300.0, 0.9 * 20e6 * ep / (7800.0 * 500.0) * (1.0 - 0.2));
    EXPECT_NEAR(von_mises(p.stress), 20e6 * (1.0 - (T - 300.0) / 1000.0),
                1e-3 * 20e6);
}

} // namespace
} // namespace tervane
