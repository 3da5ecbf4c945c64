// The forming material with R-values on one integration point: read from a small deck (so
// that the curve and the defaults come as a run gives them), then driven along strain paths
// or loaded by a given stress.

#include "materials/mat_forming_r.hpp"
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
namespace hr = forming_r_history;

constexpr double kE = 2.0e11, kNu = 0.3;
constexpr double kG = kE / (2.0 * (1.0 + kNu));
constexpr double kDt = 1.0e-7;

const std::string kLinearCurve = "*CURVE\n1\n0, 20e6\n1, 40e6\n";

class MatFormingR : public mattest::MaterialDeck {
  protected:
    // Material m: line 2 of *MAT_FORMING_R is lcid, xi, R00, R45, R90, s0, s1, (14), then
    // line 3 a0, a1, back stress.
    static std::string forming_r(int m, const std::string& line2) {
        return "*MAT_FORMING_R\n" + std::to_string(m) + ", 7800, 2.0e11, 0.3\n" + line2 + "\n";
    }
    PointDriver fresh_point(int m = 1) {
        PointDriver p(hr::kCount, [](PointState& s) {
            mat_forming_r_update(s.strain.data(), s.deps.data(), s.stress.data(), s.flag,
                                 s.history.data(), s.parm.data());
        });
        for (int j = 1; j <= 200; ++j)
            p.parm[static_cast<std::size_t>(j - 1)] = slot(m, j);
        mat_forming_r_init(p.parm.data(), p.history.data(), 1, 2);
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

// R-values of 1 (the defaults of 0 included) are von Mises with isotropic hardening: the flow
// stress follows the curve in every plastic step.
TEST_F(MatFormingR, UnitRValuesAreVonMises) {
    build(kLinearCurve + forming_r(1, "1, 0, 1, 1, 1") + forming_r(2, "1"));
    for (int m = 1; m <= 2; ++m) {
        PointDriver p = fresh_point(m);
        EXPECT_EQ(p.parm[8], 1.0);
        EXPECT_EQ(p.parm[10], 1.0);
        EXPECT_EQ(h(p, hr::kFlowStress), 20e6);
        EXPECT_EQ(h(p, hr::kDirections), 1.0);
        EXPECT_EQ(h(p, hr::kDirections + 4), 1.0);
        double worst = 0.0;
        for (int n = 0; n < 1500; ++n) {
            p.step({2e-6, -1e-6, -0.6e-6, 0.8e-6, 0, 0.3e-6}, kDt);
            const double ep = h(p, hr::kPlasticStrain);
            if (ep > 0.0)
                worst = std::fmax(worst, std::fabs(von_mises(p.stress) / (20e6 * (1 + ep)) - 1));
        }
        EXPECT_GT(h(p, hr::kPlasticStrain), 1e-3) << m;
        EXPECT_LT(worst, 1e-6) << m;
        EXPECT_EQ(h(p, hr::kFlowStressCopy), h(p, hr::kFlowStress));
    }
}

// A uniaxial stress just past yield flows with the width/thickness plastic strain ratio of
// its direction: R00 along axis 1, R90 along axis 2, R45 along the diagonal of the two.
TEST_F(MatFormingR, UniaxialFlowHasTheLankfordRatio) {
    build(kLinearCurve + forming_r(1, "1, 0, 2.0, 1.7, 0.5"));
    const double r = std::sqrt(0.5);
    struct Case {
        const char* name;
        double load[3], width[3];
        double R;
    };
    const Case cases[] = {
        {"R00", {1, 0, 0}, {0, 1, 0}, 2.0},
        {"R90", {0, 1, 0}, {1, 0, 0}, 0.5},
        {"R45", {r, r, 0}, {-r, r, 0}, 1.7},
    };
    for (const Case& c : cases) {
        PointDriver p = fresh_point();
        const double v = 1.001 * 20e6;
        const double* d = c.load;
        p.stress = {v * d[0] * d[0], v * d[1] * d[1], 0.0, v * d[0] * d[1], 0.0, 0.0};
        const Six before = p.stress;
        p.step({0, 0, 0, 0, 0, 0}, kDt);
        ASSERT_GT(h(p, hr::kPlasticStrain), 0.0) << c.name;
        // Without a strain increment the plastic strain is -(change of the deviator)/2G.
        double dp[6];
        const double m0 = (before[0] + before[1] + before[2]) / 3.0;
        const double m1 = (p.stress[0] + p.stress[1] + p.stress[2]) / 3.0;
        for (std::size_t i = 0; i < 6; ++i)
            dp[i] = -((p.stress[i] - (i < 3 ? m1 : 0.0)) - (before[i] - (i < 3 ? m0 : 0.0))) /
                    (2.0 * kG);
        const double* w = c.width;
        const double width = dp[0] * w[0] * w[0] + dp[1] * w[1] * w[1] + 2.0 * dp[3] * w[0] * w[1];
        EXPECT_NEAR(width / dp[2], c.R, 0.01 * c.R) << c.name;
    }
}

// Pure kinematic hardening: the flow stress stays at 20e6, the back stress takes the hardening
// and a reversed load yields after a range of twice the initial yield stress.
TEST_F(MatFormingR, KinematicHardeningKeepsTheYieldRangeOnReversal) {
    build(kLinearCurve + forming_r(1, "1, 1, 1, 1, 1"));
    PointDriver p = fresh_point();
    const Six forward{2e-6, -1e-6, -1e-6, 0, 0, 0};
    const Six back{-2e-6, 1e-6, 1e-6, 0, 0, 0};
    for (int n = 0; n < 800; ++n)
        p.step(forward, kDt);
    const double ep_loaded = h(p, hr::kPlasticStrain);
    ASSERT_GT(ep_loaded, 1e-3);
    EXPECT_EQ(h(p, hr::kFlowStress), 20e6);
    const double top = p.stress[0] - p.stress[1];
    // The stress hardens once: as on the curve, not twice as fast.
    EXPECT_NEAR(top, 20e6 * (1.0 + ep_loaded), 1e-3 * 20e6);
    double first_reverse_yield = 0.0;
    for (int n = 0; n < 800 && first_reverse_yield == 0.0; ++n) {
        const Six before = p.stress;
        p.step(back, kDt);
        if (h(p, hr::kPlasticStrain) > ep_loaded) first_reverse_yield = before[0] - before[1];
    }
    ASSERT_NE(first_reverse_yield, 0.0);
    EXPECT_NEAR(top - first_reverse_yield, 2.0 * 20e6, 6.0 * kG * 1e-6);
}

// After every plastic step the stress relative to the back stress lies on the yield surface
// of the stored flow stress, whatever the kinematic fraction and however steep the curve.
TEST_F(MatFormingR, RelativeStressEndsOnTheYieldSurface) {
    build("*CURVE\n1\n0, 20e6\n1, 20e9\n" + forming_r(1, "1, 0.5, 1, 1, 1") +
          forming_r(2, "1, 1, 1, 1, 1"));
    for (int m = 1; m <= 2; ++m) {
        PointDriver p = fresh_point(m);
        double worst = 0.0;
        for (int n = 0; n < 400; ++n) {
            const double ep = h(p, hr::kPlasticStrain);
            p.step({2e-6, -1e-6, -1e-6, 0, 0, 0}, kDt);
            if (h(p, hr::kPlasticStrain) == ep) continue;
            double b[6];
            const double mean = (p.stress[0] + p.stress[1] + p.stress[2]) / 3.0;
            for (std::size_t i = 0; i < 6; ++i)
                b[i] = p.stress[i] - (i < 3 ? mean : 0.0) - h(p, hr::kBackStress + int(i));
            worst = std::fmax(worst, std::fabs(sym3_von_mises(b) / h(p, hr::kFlowStress) - 1));
        }
        EXPECT_GT(h(p, hr::kPlasticStrain), 1e-4) << m;
        EXPECT_LT(worst, 1e-5) << m;
    }
}

} // namespace
} // namespace tervane
