// Physics checks of the dispersed-fibre tissue model on one integration point with F and U
// given: no stress at rest, the matrix and exponential fibre under an isochoric stretch, the
// texture weights, the crimped law's forms, the stiffness candidates and the angle check.

#include "materials/mat_tissue.hpp"
#include "materials/mat_tissue_body.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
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

// The tangent candidates against the two fourth-order tangents written out index by index
// (full 3x3 tensors, every family term formed on its own) on a sheared, compressed point in a
// turned frame, over the 21 pairs (upper triangle of xx, yy, zz, xy, zx, yz). The volumetric
// one is 2 dS/dC of the penalty kappa (J^2 - 1) C^-1.
TEST_F(TissuePoint, TangentCandidatesMatchTheTensorsComponentByComponent) {
    using namespace tissue_slot;
    struct Case {
        int law, families;
        double zeta, theta;
    };
    const Case cases[] = {{0, 2, 0.3, 0.7}, {0, 1, 0.2, 0.0}, {1, 2, 0.4, 0.5}, {0, 3, 0.0, 0.4}};
    const Nine F{1.08, 0.05, -0.03, 0.12, 0.93, 0.04, -0.06, 0.02, 0.97};
    const Six U{1.05, 0.95, 0.98, 0.04, 0.01, -0.02};
    for (const Case& c : cases) {
        SetUp();
        slot(kLaw) = c.law;
        slot(kFamilies) = c.families;
        slot(kZeta) = c.zeta;
        slot(kShare) = 0.3;
        slot(kTheta) = c.theta;
        slot(kEf) = 1.0e6;
        slot(kK1) = c.law == 1 ? 0.1 : 2.0e4;
        slot(kK2) = c.law == 1 ? 0.05 : 5.0;
        slot(kStiffnessMode) = 0;
        slot(kMatrix) = 1.0e5; // the matrix above the fibre tangents: the components decide
        h.assign(tissue_history::kCount, 0.0);
        h[0] = 0.8, h[1] = 0.5, h[2] = 0.1, h[3] = -0.4, h[4] = 0.9, h[5] = 0.3;
        init();
        g = k = 0.0;
        mat_tissue_dispersed_update(stress.data(), F.data(), U.data(), h.data(), P.data(), g, k);

        using M = std::array<std::array<double, 3>, 3>;
        M Q{}, C{}, Ci{}, I{};
        for (int i = 0; i < 3; ++i) {
            I[i][i] = 1.0;
            for (int a = 0; a < 3; ++a)
                Q[i][a] = h[static_cast<std::size_t>(3 * a + i)];
        }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int a = 0; a < 3; ++a)
                    C[i][j] += F[static_cast<std::size_t>(i * 3 + a)] *
                               F[static_cast<std::size_t>(j * 3 + a)];
        const double det = C[0][0] * (C[1][1] * C[2][2] - C[1][2] * C[2][1]) -
                           C[0][1] * (C[1][0] * C[2][2] - C[1][2] * C[2][0]) +
                           C[0][2] * (C[1][0] * C[2][1] - C[1][1] * C[2][0]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
                Ci[i][j] = (C[i1][j1] * C[i2][j2] - C[i1][j2] * C[i2][j1]) / det;
            }
        const double J = std::sqrt(det), iso = std::pow(det, -1.0 / 3.0);
        const double I1 = C[0][0] + C[1][1] + C[2][2];
        const double g0 = std::exp(-2.0 * c.zeta * c.zeta);
        const double a11 = 0.5 * g0 + 0.5, a22 = 0.15 * (1.0 - g0), a33 = 0.35 * (1.0 - g0);
        const int n = c.families == 2 ? 2 : 1;
        M H[2]{};
        double hk[2] = {0.0, 0.0}, I4[2] = {1.0, 1.0};
        for (int f = 0; f < n; ++f) {
            const double sn = std::sin(c.theta), co = std::cos(c.theta);
            M A{};
            A[0][0] = n == 1 ? a11 : a11 * co * co + a22 * sn * sn;
            A[1][1] = n == 1 ? a22 : a11 * sn * sn + a22 * co * co;
            A[2][2] = a33;
            A[0][1] = A[1][0] = n == 1 ? 0.0 : (f == 0 ? 1.0 : -1.0) * (a22 - a11) * co * sn;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    for (int a = 0; a < 3; ++a)
                        for (int b = 0; b < 3; ++b)
                            H[f][i][j] += Q[i][a] * A[a][b] * Q[j][b];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    hk[f] += H[f][i][j] * C[i][j];
            I4[f] = iso * hk[f];
        }
        double Z[2], T[2];
        tissue_fibre_response(P.data(), I4, n, Z, T);

        const double cm = 1.0e5, kappa = 1.0e7;
        const auto icc = [&](int i, int j, int k2, int l) {
            return 0.5 * (Ci[i][k2] * Ci[j][l] + Ci[i][l] * Ci[j][k2]);
        };
        const int pair[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
        double top_iso = std::max(T[0], n == 2 ? T[1] : 0.0), top_vol = 2.0 * kappa;
        for (int p = 0; p < 6; ++p)
            for (int q = p; q < 6; ++q) {
                const int i = pair[p][0], j = pair[p][1], k2 = pair[q][0], l = pair[q][1];
                const double cc = Ci[i][j] * Ci[k2][l];
                double ciso = 4.0 * cm * iso *
                              (I1 / 3.0 * icc(i, j, k2, l) + I1 / 9.0 * cc -
                               (I[i][j] * Ci[k2][l] + Ci[i][j] * I[k2][l]) / 3.0);
                for (int f = 0; f < n; ++f) {
                    const double Di = H[f][i][j] - hk[f] / 3.0 * Ci[i][j];
                    const double Dk = H[f][k2][l] - hk[f] / 3.0 * Ci[k2][l];
                    ciso += 2.0 / 3.0 * Z[f] * iso *
                                (hk[f] / 3.0 * cc - H[f][i][j] * Ci[k2][l] -
                                 Ci[i][j] * H[f][k2][l] + hk[f] * icc(i, j, k2, l)) +
                            (T[f] - Z[f]) * iso / hk[f] * Di * Dk;
                }
                const double cvol = 2.0 * kappa * (J * J * cc - (J * J - 1.0) * icc(i, j, k2, l));
                top_iso = std::max(top_iso, ciso);
                top_vol = std::max(top_vol, cvol);
            }
        EXPECT_NEAR(g, top_iso, 1e-12 * top_iso) << c.law << " " << c.families;
        EXPECT_NEAR(k, top_vol, 1e-12 * top_vol) << c.law << " " << c.families;
        // The reference is not trivially the seed: some component exceeds it.
        EXPECT_GT(top_iso, std::max(T[0], n == 2 ? T[1] : 0.0)) << c.law << " " << c.families;
        EXPECT_GT(top_vol, 2.0 * kappa) << c.law << " " << c.families;
    }
}

// The lane-free form the device units run gives the host form's bits for both family counts:
// random tensors, and all-zero ones whose maxima are zeros of either sign.
TEST(TissueTangentBounds, TheFormWithoutLanesGivesTheHostBits) {
    std::uint64_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(seed >> 11) * 0x1.0p-53 * 2.0 - 1.0;
    };
    const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    for (int round = 0; round < 200; ++round) {
        const bool zero = round % 50 == 0;
        const auto value = [&](double scale) { return zero ? 0.0 : scale * next(); };
        double Ci[6], H[2][6], hk[2], Z[2], T[2];
        for (double& v : Ci)
            v = value(1.0);
        for (auto& row : H)
            for (double& v : row)
                v = value(1.0);
        for (int f = 0; f < 2; ++f) {
            hk[f] = round % 7 == 3 ? 0.0 : value(2.0);
            Z[f] = value(1.0e4);
            T[f] = value(1.0e4);
        }
        const double iso = 1.0 + value(0.1), I1 = 3.0 + value(0.2), matrix = value(1.0e5);
        const double J2 = 1.0 + value(0.1), kappa = value(1.0e7);
        const double seed1 = zero && round % 100 == 0 ? -0.0 : value(1.0e3);
        const double seed2 = zero ? -0.0 : value(1.0e3);
        for (int families = 1; families <= 2; ++families) {
            double a1 = seed1, a2 = seed2, b1 = seed1, b2 = seed2;
            if (families == 2) {
                tissue_body::tangent_bounds<2>(Ci, H, hk, Z, T, iso, I1, matrix, J2, kappa, a1, a2);
                tissue_body::tangent_bounds_scalar<2>(Ci, H, hk, Z, T, iso, I1, matrix, J2, kappa,
                                                      b1, b2);
            } else {
                tissue_body::tangent_bounds<1>(Ci, H, hk, Z, T, iso, I1, matrix, J2, kappa, a1, a2);
                tissue_body::tangent_bounds_scalar<1>(Ci, H, hk, Z, T, iso, I1, matrix, J2, kappa,
                                                      b1, b2);
            }
            EXPECT_EQ(bits(a1), bits(b1)) << round << " " << families;
            EXPECT_EQ(bits(a2), bits(b2)) << round << " " << families;
        }
    }
}

// Two families at the same angle: the update ends the run with status 1.
TEST_F(TissuePoint, TwoFamiliesWithoutAngleEndTheRun) {
    slot(tissue_slot::kFamilies) = 2;
    EXPECT_EXIT(stretch(1.1, 1, 1), ::testing::ExitedWithCode(1), "");
}

} // namespace
