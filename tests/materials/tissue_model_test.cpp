// Physics checks of the dispersed-fibre tissue model on one integration point with F and U
// given: no stress at rest, the matrix and exponential fibre under an isochoric stretch, the
// texture weights, the crimped law's forms, the stiffness candidates and the angle check.

#include "materials/mat_tissue.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using namespace tervane;
using Six = std::array<double, 6>;
using Nine = std::array<double, 9>;

class TissuePoint : public ::testing::Test {
  protected:
    void SetUp() override {
        using namespace tissue_slot;
        slot(kMatrix) = 1.0e4;
        slot(kKappa) = 1.0e7;
        slot(kK1) = 2.0e4;
        slot(kK2) = 5.0;
        slot(kFamilies) = 1;
        slot(kStiffnessMode) = 1;
        h.assign(tissue_history::kCount, 0.0);
        init();
    }
    double& slot(int k) { return P[static_cast<std::size_t>(k - 1)]; }
    void init() { mat_tissue_dispersed_init(h.data(), P.data()); }
    // F = U = diag(a, b, c).
    void stretch(double a, double b, double c) {
        const Nine F{a, 0, 0, 0, b, 0, 0, 0, c};
        const Six U{a, b, c, 0, 0, 0};
        mat_tissue_dispersed_update(stress.data(), F.data(), U.data(), h.data(), P.data(), g, k);
    }
    std::array<double, 200> P{};
    std::vector<double> h;
    Six stress{};
    double g = 0.0, k = 0.0;
};

// F = I gives zero stress for either law, one or two families, any weights.
TEST_F(TissuePoint, NoStressAtRest) {
    using namespace tissue_slot;
    struct Case {
        int law, families;
        double zeta, theta;
    };
    const Case cases[] = {{0, 1, 0.0, 0.0}, {0, 2, 0.3, 0.7}, {1, 1, 0.2, 0.0}, {1, 2, 0.0, 0.5}};
    for (const Case& c : cases) {
        SetUp();
        slot(kLaw) = c.law;
        slot(kFamilies) = c.families;
        slot(kZeta) = c.zeta;
        slot(kShare) = 0.4;
        slot(kTheta) = c.theta;
        slot(kEf) = 1.0e6;
        slot(kK1) = c.law == 1 ? 0.1 : 2.0e4;
        slot(kK2) = c.law == 1 ? 0.05 : 5.0;
        stretch(1, 1, 1);
        for (double s : stress)
            EXPECT_NEAR(s, 0.0, 1e-12) << c.law << " " << c.families;
    }
}

// Directions of lengths 0.6 and 0.3 give the weights 0.6, 0.3 and 0.1 and a unit frame.
TEST_F(TissuePoint, TextureWeightsFromTheDirectionLengths) {
    h.assign(tissue_history::kCount, 0.0);
    h[1] = 0.6;  // a along y
    h[3] = -0.3; // b along -x
    init();
    const std::array<double, 12> expected{0, 1, 0, -1, 0, 0, 0, 0, 1, 0.6, 0.3, 0.1};
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(h[i], expected[i], 1e-15) << i;
}

// An isochoric stretch lambda along the fibre (zeta = 0: every fibre along m1): the matrix
// gives 2c (lambda^2 - 1/lambda) between the axial and lateral stress, the fibre adds
// Z lambda^2 with Z = k1 (exp(k2 (lambda^2 - 1) / 2) - 1) / lambda.
TEST_F(TissuePoint, IsochoricStretchAlongTheFibre) {
    const double l = 1.1, lat = 1.0 / std::sqrt(l);
    stretch(l, lat, lat);
    const double Z = 2.0e4 * (std::exp(0.5 * 5.0 * (l * l - 1.0)) - 1.0) / l;
    const double expected = 2.0 * 1.0e4 * (l * l - 1.0 / l) + Z * l * l;
    EXPECT_NEAR(stress[0] - stress[1], expected, 1e-10 * expected);
    EXPECT_NEAR(stress[1], stress[2], 1e-10 * expected);
    EXPECT_NEAR(stress[3], 0.0, 1e-10 * expected);
    // Mode 1: the fibre tangent k1 k2 lambda e, and the penalty's bulk stiffness at rest,
    // 2 kappa (its pressure is kappa (J - 1/J)).
    EXPECT_NEAR(g, 2.0e4 * 5.0 * l * std::exp(0.5 * 5.0 * (l * l - 1.0)), 1e-9 * g);
    EXPECT_EQ(k, 2.0e7);

    // The same stretch across the fibre gives the matrix alone plus the fibre's share of the
    // isochoric projection; the fibre along x is then shortened.
    const double before = g;
    stretch(lat, l, lat);
    EXPECT_LT(stress[0] - stress[2], 0.0);
    EXPECT_EQ(g, before); // never lowered
}

// Crimped law: the first family decides the form of both; past the straightening stretch the
// fibre adds Ef per unit stretch to Z lambda.
TEST_F(TissuePoint, CrimpedLawForms) {
    using namespace tissue_slot;
    slot(kLaw) = 1;
    slot(kK1) = 0.1;
    slot(kK2) = 0.05;
    slot(kEf) = 1.0e6;
    const double ac = std::sqrt(std::pow(6.283185307179586 * 0.05, 2) + 0.01);
    const double ls = ac / 0.1;
    double Z[2], T[2];
    const double rest[2] = {1.0, 1.0};
    tissue_fibre_response(P.data(), rest, 2, Z, T);
    EXPECT_EQ(Z[0], 0.0);
    EXPECT_EQ(Z[1], 0.0);

    const double l1 = 1.2 * ls, l2 = 1.3 * ls;
    double Za[2], Ta[2], Zb[2], Tb[2];
    const double I4a[2] = {l1 * l1, l1 * l1}, I4b[2] = {l2 * l2, l2 * l2};
    tissue_fibre_response(P.data(), I4a, 2, Za, Ta);
    tissue_fibre_response(P.data(), I4b, 2, Zb, Tb);
    EXPECT_NEAR((Zb[0] * l2 - Za[0] * l1) / (l2 - l1), 1.0e6, 1e-6 * 1.0e6);
    EXPECT_EQ(Ta[1], 1.0e6);

    // The second family past straightening stays crimped while the first is crimped.
    const double mixed[2] = {1.0, l1 * l1};
    tissue_fibre_response(P.data(), mixed, 2, Z, T);
    EXPECT_NE(T[1], 1.0e6);
    EXPECT_NE(Z[1], Za[1]);
}

// The tangent mode raises the candidates to at least the simple mode's values (at rest its bulk
// value is the pressure's slope 2 kappa), and never lowers what the element already holds.
TEST_F(TissuePoint, TangentStiffnessCandidates) {
    slot(tissue_slot::kStiffnessMode) = 0;
    stretch(1, 1, 1);
    EXPECT_DOUBLE_EQ(k, 2.0e7);
    const double d = 1e-6, J = std::exp(3.0 * d);
    slot(tissue_slot::kStiffnessMode) = 1;
    // The pressure's slope: d(kappa (J - 1/J)) / d ln J at rest.
    stretch(std::exp(d), std::exp(d), std::exp(d));
    EXPECT_NEAR(stress[0] / (3.0 * d), k, 1e-5 * k);
    EXPECT_NEAR(stress[0], 1.0e7 * (J - 1.0 / J), 1e-9 * stress[0]);
    const double l = 1.1, lat = 1.0 / std::sqrt(l);
    g = k = 0.0;
    stretch(l, lat, lat);
    const double g1 = g, k1 = k;
    slot(tissue_slot::kStiffnessMode) = 0;
    g = k = 0.0;
    stretch(l, lat, lat);
    EXPECT_GE(g, g1);
    EXPECT_GE(k, k1);
    EXPECT_TRUE(std::isfinite(g) && std::isfinite(k));
    g = k = 1.0e30;
    stretch(l, lat, lat);
    EXPECT_EQ(g, 1.0e30);
    EXPECT_EQ(k, 1.0e30);
}

// Two families at the same angle: the update ends the run with status 1.
TEST_F(TissuePoint, TwoFamiliesWithoutAngleEndTheRun) {
    slot(tissue_slot::kFamilies) = 2;
    EXPECT_EXIT(stretch(1.1, 1, 1), ::testing::ExitedWithCode(1), "");
}

} // namespace
