// Granular material with cap on one integration point: the cohesion alone without a cap, the
// pressure-dependent shear line, the cap return, the tension cut-off with its damage, and the
// time-step stiffness from the largest modulus of a curve.

#include "model/curve_fixture.hpp"

#include "materials/mat_granular_cap.hpp"
#include "materials/material_blocks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using namespace tervane;
namespace gs = granular_cap_slot;
namespace hg = granular_cap_history;
using Six = std::array<double, 6>;

constexpr double kE = 1.0e8, kNu = 0.25, kC1 = 1.0e6, kC2 = 5.0e4;
const double kK = kE / (3.0 * (1.0 - 2.0 * kNu)), kG = kE / (2.0 * (1.0 + kNu));

double mises(const Six& s) {
    const double m = (s[0] + s[1] + s[2]) / 3.0;
    const double a = s[0] - m, b = s[1] - m, c = s[2] - m;
    return std::sqrt(1.5 * (a * a + b * b + c * c) +
                     3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
}

class GranularCapPoint : public modeltest::CurveFixture {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        // Cap pressure rising with the plastic volumetric strain; constant cohesion.
        P[gs::kCapCurve - 1] = add_pairs(1, {{0.0, kC1}, {0.1, 2.0 * kC1}});
        P[gs::kCohesionCurve - 1] = add_pairs(2, {{0.0, kC2}, {1.0, kC2}});
        P[gs::kEta - 1] = 0.8;
        P[gs::kSigCap - 1] = 1.0e20;
        P[mat_slot::kYoungsModulus - 1] = kE;
        P[mat_slot::kPoissonRatio - 1] = kNu;
        double G = 0.0, K = 0.0;
        mat_granular_cap_init(P.data(), h.data(), G, K);
    }
    void set(int k, double v) { P[static_cast<std::size_t>(k - 1)] = v; }
    double& var(int k) { return h[static_cast<std::size_t>(k - 1)]; }
    // From hydrostatic pressure p, one step of shear gamma.
    void from(double p, double gamma) {
        stress = {-p, -p, -p, 0, 0, 0};
        const Six inc{0, 0, 0, gamma, 0, 0};
        mat_granular_cap_update(strain.data(), inc.data(), stress.data(), h.data(), P.data());
    }
    double pressure() const { return -(stress[0] + stress[1] + stress[2]) / 3.0; }
    static double shear_for(double q) { return q / (std::sqrt(3.0) * kG); }

    std::array<double, 200> P{};
    std::array<double, hg::kCount> h{};
    Six strain{}, stress{};
};

// xi = 0: the strength is the cohesion at any pressure, and no cap closes it.
TEST_F(GranularCapPoint, CohesionAloneWithoutCap) {
    for (const double p : {1.0e4, 5.0e5, 1.0e8}) {
        h = {};
        from(p, shear_for(10.0 * kC2));
        EXPECT_NEAR(mises(stress), kC2, 1e-9 * kC2) << p;
        EXPECT_NEAR(pressure(), p, 1e-9 * p) << p;
        EXPECT_EQ(var(hg::kCapStrain), 0.0);
    }
}

// With a cap onset xi: below xi c1 the strength is the line (p / (xi c1)) eta c1 + c2; at
// xi c1 exactly the cap takes over (flow stress eta c1 + c2), and a state outside it returns
// towards the ellipse, compacting.
TEST_F(GranularCapPoint, ShearLineAndCap) {
    set(gs::kXi, 0.5);
    const double onset = 0.5 * kC1, smax = 0.8 * kC1;
    for (const double p : {0.1 * kC1, 0.3 * kC1}) {
        h = {};
        from(p, shear_for(2.0 * smax));
        EXPECT_NEAR(mises(stress), p / onset * smax + kC2, 1e-9 * smax) << p;
    }
    h = {};
    from(onset, shear_for(0.5 * smax)); // inside the cap: elastic
    EXPECT_EQ(var(hg::kFlowStress), smax + kC2);
    EXPECT_NEAR(mises(stress), 0.5 * smax, 1e-6 * smax);

    h = {};
    from(0.95 * kC1, shear_for(0.8 * smax)); // outside the ellipse
    ASSERT_GT(var(hg::kCapStrain), 0.0);
    const double A = 0.5 * kC1, B = smax + kC2;
    const double O = std::hypot((pressure() - onset) / A, mises(stress) / B);
    EXPECT_LE(O - 1.0, 1.0e-3);
    EXPECT_GT(var(hg::kPlasticStrain), 0.0);
}

// Tension past the cohesion: held at -c2; with et = 0 the point is fully damaged at once and
// loses its cohesion, with et > 0 the damage grows by the excess strain over et.
TEST_F(GranularCapPoint, TensionCutOffAndItsDamage) {
    const double p = -2.0 * kC2;
    from(p, 0.0);
    EXPECT_NEAR(pressure(), -kC2, 1e-9 * kC2);
    EXPECT_EQ(var(hg::kDamage), 1.0);
    from(p, 0.0);
    EXPECT_NEAR(pressure(), 0.0, 1e-9 * kC2); // no cohesion left

    h = {};
    set(gs::kTensileStrain, 1.0e-3);
    from(p, 0.0);
    EXPECT_NEAR(var(hg::kDamage), kC2 / (kK * 1.0e-3), 1e-12);
}

// The time-step stiffness: 0.5 E and E / (3 - 6 nu), from the largest E of a curve.
TEST_F(GranularCapPoint, StiffnessFromTheLargestModulus) {
    double G = 0.0, K = 0.0;
    mat_granular_cap_init(P.data(), h.data(), G, K);
    EXPECT_DOUBLE_EQ(G, 0.5 * kE);
    EXPECT_DOUBLE_EQ(K, kE / (3.0 - 6.0 * kNu));
    EXPECT_EQ(var(hg::kVolumeState), 1.0);
    set(gs::kECurve, add_pairs(3, {{0.0, kE}, {0.05, 4.0 * kE}, {0.1, 3.0 * kE}}));
    mat_granular_cap_init(P.data(), h.data(), G, K);
    EXPECT_DOUBLE_EQ(G, 2.0 * kE);
    // The update reads the curve at the current plastic volumetric strain.
    h = {};
    from(0.0, shear_for(0.5 * kC2));
    EXPECT_NEAR(stress[3], kE / (2.0 * (1.0 + kNu)) * shear_for(0.5 * kC2), 1e-6);
}

} // namespace
