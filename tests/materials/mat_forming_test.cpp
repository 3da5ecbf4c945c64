// The forming material on one integration point: read from a small deck (so that the curve
// and the defaults come as a run gives them), then driven along strain paths or loaded by a
// given stress.

#include "materials/mat_forming.hpp"
#include "materials/material_deck_fixture.hpp"
#include "materials/point_driver.hpp"

#include "core/vector_tensor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tervane {
namespace {

using materialtest::PointDriver;
using materialtest::PointState;
using materialtest::Six;
namespace hf = forming_history;

constexpr double kE = 2.0e11, kNu = 0.3;
constexpr double kG = kE / (2.0 * (1.0 + kNu));
constexpr double kDt = 1.0e-7;

const std::string kLinearCurve = "*CURVE\n1\n0, 20e6\n1, 40e6\n";

class MatForming : public mattest::MaterialDeck {
  protected:
    // Line 2 of *MAT_FORMING: lcid, xi, a0, a1, slots 11..14, then line 3: e11..s33.
    void read_forming(const std::string& line2, const std::string& line3 = "") {
        build(kLinearCurve + "*MAT_FORMING\n1, 7800, 2.0e11, 0.3\n" + line2 + "\n" + line3 +
              (line3.empty() ? "" : "\n"));
    }
    // A point of the material read, with history 19..27 set to `directions` before the init.
    PointDriver fresh_point(const double* directions = nullptr) {
        PointDriver p(hf::kCount, [](PointState& s) {
            mat_forming_update(s.strain.data(), s.deps.data(), s.stress.data(), s.failed,
                               s.history.data(), s.parm.data());
        });
        for (int j = 1; j <= 200; ++j)
            p.parm[static_cast<std::size_t>(j - 1)] = slot(1, j);
        if (directions != nullptr)
            for (int i = 0; i < 9; ++i)
                p.history[static_cast<std::size_t>(hf::kDirections - 1 + i)] = directions[i];
        mat_forming_init(p.parm.data(), p.stress.data(), p.history.data());
        return p;
    }
    static double h(const PointState& p, std::int32_t k) {
        return p.history[static_cast<std::size_t>(k - 1)];
    }
};

double von_mises(const Six& stress) {
    const double mean = (stress[0] + stress[1] + stress[2]) / 3.0;
    const double s[6] = {stress[0] - mean, stress[1] - mean, stress[2] - mean,
                         stress[3],        stress[4],        stress[5]};
    return sym3_von_mises(s);
}

// Without anisotropy or back stress the model is von Mises plasticity with isotropic
// hardening; on a linear curve the return lands on the curve in its one pass.
TEST_F(MatForming, IsotropicCaseIsVonMisesOnTheCurve) {
    read_forming("1, 0, 0, 0");
    PointDriver p = fresh_point();
    EXPECT_EQ(h(p, hf::kYield), 20e6);
    double worst = 0.0;
    for (int n = 0; n < 1500; ++n) {
        p.step({2e-6, -1e-6, -0.6e-6, 0.8e-6, 0, 0.3e-6}, kDt);
        const double ep = h(p, hf::kPlasticStrain);
        if (ep > 0.0)
            worst = std::fmax(worst, std::fabs(von_mises(p.stress) / (20e6 * (1 + ep)) - 1));
    }
    EXPECT_GT(h(p, hf::kPlasticStrain), 1e-3);
    EXPECT_LT(worst, 1e-9);
    EXPECT_NEAR(h(p, hf::kYield), 20e6 * (1 + h(p, hf::kPlasticStrain)), 1e-9 * 20e6);
    // The accumulated plastic strain tensor is deviatoric and its equivalent strain is ep.
    const double* E = p.history.data() + hf::kStrainTensor - 1;
    EXPECT_NEAR(E[0] + E[1] + E[2], 0.0, 1e-12);
    EXPECT_NEAR(sym3_equiv_strain(E), h(p, hf::kPlasticStrain), 1e-9);
    // The pressure is K times the compression.
    const double K = kE / (3.0 * (1.0 - 2.0 * kNu));
    const double theta = p.strain[0] + p.strain[1] + p.strain[2];
    EXPECT_NEAR((p.stress[0] + p.stress[1] + p.stress[2]) / 3.0, K * theta, 1e-6 * K * 1e-3);
}

// Pure kinematic hardening: the yield stress stays at 20e6 and the reversed load is elastic
// until the axial-deviator range reaches twice the initial yield stress.
TEST_F(MatForming, KinematicHardeningKeepsTheYieldRangeOnReversal) {
    read_forming("1, 1, 0, 0");
    PointDriver p = fresh_point();
    const Six forward{2e-6, -1e-6, -1e-6, 0, 0, 0};
    const Six back{-2e-6, 1e-6, 1e-6, 0, 0, 0};
    for (int n = 0; n < 800; ++n)
        p.step(forward, kDt);
    const double ep_loaded = h(p, hf::kPlasticStrain);
    ASSERT_GT(ep_loaded, 1e-3);
    EXPECT_EQ(h(p, hf::kYield), 20e6);
    const double top = p.stress[0] - p.stress[1];
    EXPECT_GT(top, 20e6 * 1.001); // the back stress has moved the surface on
    double first_reverse_yield = 0.0;
    for (int n = 0; n < 800 && first_reverse_yield == 0.0; ++n) {
        const Six before = p.stress;
        p.step(back, kDt);
        if (h(p, hf::kPlasticStrain) > ep_loaded) first_reverse_yield = before[0] - before[1];
    }
    ASSERT_NE(first_reverse_yield, 0.0);
    // One step changes the axial deviator difference by 6G * 1e-6; the yield range lies
    // within it.
    EXPECT_NEAR(top - first_reverse_yield, 2.0 * 20e6, 6.0 * kG * 1e-6);
    EXPECT_EQ(h(p, hf::kYield), 20e6);
}

// Anisotropy of an accumulated plastic strain tensor: a uniaxial stress along an axis of the
// tensor yields where the weighted effective stress reaches the yield stress; just below it
// the point stays elastic, just above it flows. The tensor lies along the global axes or along
// material directions turned by 30 degrees about z.
TEST_F(MatForming, GrownAnisotropyMovesTheUniaxialYieldPerAxis) {
    read_forming("1, 0, 0.5, 2", "0.1, -0.04, -0.06");
    const double e[3] = {0.1, -0.04, -0.06};
    const double measure = std::sqrt(25.0 / 54.0 * (e[0] * e[0] + e[1] * e[1] + e[2] * e[2]));
    const double k = 2.0 * std::atan(measure);
    double c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = 1.0 + k * (1.0 - std::fabs(e[i]) / measure);
    const double cs = std::cos(M_PI / 6.0), sn = std::sin(M_PI / 6.0);
    const double global[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double turned[9] = {cs, sn, 0, -sn, cs, 0, 0, 0, 1};
    for (const double* M : {global, turned}) {
        const PointDriver start = fresh_point(M);
        for (int axis = 0; axis < 3; ++axis) {
            // Deviator of a uniaxial stress: 2/3 along the axis, -1/3 across.
            double sum = 0.0;
            for (int i = 0; i < 3; ++i) {
                const double d = i == axis ? 2.0 / 3.0 : -1.0 / 3.0;
                sum += c[i] * d * d;
            }
            const double yield = 20e6 / std::sqrt(1.5 * sum);
            const double* n = M + 3 * axis;
            for (const double factor : {0.999, 1.001}) {
                PointDriver p = start;
                const double v = factor * yield;
                p.stress = {v * n[0] * n[0], v * n[1] * n[1], v * n[2] * n[2],
                            v * n[0] * n[1], v * n[1] * n[2], v * n[2] * n[0]};
                p.step({0, 0, 0, 0, 0, 0}, kDt);
                if (factor < 1.0) {
                    EXPECT_EQ(h(p, hf::kPlasticStrain), 0.0) << axis << (M == turned);
                } else {
                    EXPECT_GT(h(p, hf::kPlasticStrain), 0.0) << axis << (M == turned);
                }
            }
        }
    }
}

// The init: yield stress from the curve less the initial back stress, the initial tensors in
// the material directions (global axes when none are given), thermal normal stresses.
TEST_F(MatForming, InitialTensorsInTheMaterialDirections) {
    read_forming("1, 0, 0, 0", "0.02, -0.01, -0.01, 3e6, -1e6, -2e6");
    struct Case {
        const char* name;
        double directions[9];
        double strain[6];
        double back[6];
    };
    const double r = std::sqrt(0.5);
    const Case cases[] = {
        {"none",
         {0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0.02, -0.01, -0.01, 0, 0, 0},
         {3e6, -1e6, -2e6, 0, 0, 0}},
        // Axis 1 along (1, 1, 0)/sqrt 2, axis 2 along (-1, 1, 0)/sqrt 2.
        {"turned",
         {r, r, 0, -r, r, 0, 0, 0, 1},
         {0.005, 0.005, -0.01, 0.015, 0, 0},
         {1e6, 1e6, -2e6, 2e6, 0, 0}},
    };
    for (const Case& c : cases) {
        const PointDriver p = fresh_point(c.directions);
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(h(p, hf::kStrainTensor + i), c.strain[i], 1e-15) << c.name << i;
            EXPECT_NEAR(h(p, hf::kBackStress + i), c.back[i], 1e-8) << c.name << i;
        }
        EXPECT_NEAR(h(p, hf::kYield), 20e6 - std::sqrt(1.5 * (9e12 + 1e12 + 4e12)), 1e-6) << c.name;
        // The history keeps the directions it was given, zeros included.
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(h(p, hf::kDirections + i), c.directions[i]) << c.name;
    }
    // The distortion is off unless its threshold or factor is given.
    const PointDriver p = fresh_point();
    EXPECT_EQ(p.parm[10], 1e20);
    EXPECT_EQ(p.parm[11], 1.0);
}

} // namespace
} // namespace tervane
