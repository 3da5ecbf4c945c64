#include "core/vector_tensor.hpp"

#include "core/named_arrays.hpp"
#include "core/polar_split.hpp"
#include "core/pool_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace tervane {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Rotation by angle about a unit axis (Rodrigues), column order.
void rotation(const double* n, double angle, double* r) {
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    const double x = n[0], y = n[1], z = n[2];
    const double a[3][3] = {{c + t * x * x, t * x * y - s * z, t * x * z + s * y},
                            {t * x * y + s * z, c + t * y * y, t * y * z - s * x},
                            {t * x * z - s * y, t * y * z + s * x, c + t * z * z}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i + 3 * j] = a[i][j];
}

void matmul(const double* a, const double* b, double* c) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k)
                s += a[i + 3 * k] * b[k + 3 * j];
            c[i + 3 * j] = s;
        }
}

void sym_to_full(const double* s, double* m) {
    const double full[9] = {s[0], s[3], s[5], s[3], s[1], s[4], s[5], s[4], s[2]};
    for (int k = 0; k < 9; ++k)
        m[k] = full[k];
}

// Symmetric tensor with principal values d along the columns of the rotation q: Q diag(d) Q^T.
void sym_from_principal(const double* q, const double* d, double* s) {
    double m[9] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[i + 3 * j] += q[i + 3 * k] * d[k] * q[j + 3 * k];
    s[0] = m[0];
    s[1] = m[4];
    s[2] = m[8];
    s[3] = m[3];
    s[4] = m[7];
    s[5] = m[6];
}

void expect_near9(const double* a, const double* b, double tol) {
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(a[k], b[k], tol) << "entry " << k;
}

TEST(VectorTensor, BasicVectorOps) {
    const double a[3] = {1, 2, 3}, b[3] = {-2, 0.5, 4};
    EXPECT_DOUBLE_EQ(vec_dot(a, b), -2 + 1 + 12);
    double c[3];
    vec_cross(a, b, c);
    EXPECT_DOUBLE_EQ(c[0], 2 * 4 - 3 * 0.5);
    EXPECT_DOUBLE_EQ(c[1], 3 * -2 - 1 * 4);
    EXPECT_DOUBLE_EQ(c[2], 1 * 0.5 - 2 * -2);
    double v[3] = {a[0], a[1], a[2]};
    vec_cross(v, b, v); // aliasing output and input
    EXPECT_DOUBLE_EQ(v[1], c[1]);

    double w[3] = {3, 0, 4}, len = -1;
    vec_normalize(w, len);
    EXPECT_DOUBLE_EQ(len, 5);
    EXPECT_DOUBLE_EQ(w[0], 0.6);
    double zero[3] = {0, 0, 0};
    vec_normalize(zero, len);
    EXPECT_EQ(len, 0.0);
    EXPECT_EQ(zero[0], 0.0);
}

TEST(VectorTensor, TransformFlagsAndLocalPoint) {
    const double axis[3] = {0, 0, 1};
    double r[9];
    rotation(axis, kPi / 2, r); // x -> y
    const double p[3] = {1, 0, 0};
    double q[3];
    vec_transform(p, q, r, 0);
    EXPECT_NEAR(q[1], 1.0, 1e-15);
    vec_transform(p, q, r, 1); // transposed: x -> -y
    EXPECT_NEAR(q[1], -1.0, 1e-15);
    const double p0[3] = {1, 1, 0}, p1[3] = {2, 1, 0};
    vec_transform_relative(p1, q, p0, r, 0);
    EXPECT_NEAR(q[0], 0.0, 1e-15);
    EXPECT_NEAR(q[1], 1.0, 1e-15);

    const double o[3] = {10, 20, 30}, ex[3] = {0, 1, 0}, ey[3] = {-1, 0, 0}, ez[3] = {0, 0, 1};
    const double local[3] = {1, 2, 3};
    point_local_to_global(q, local, o, ex, ey, ez);
    EXPECT_DOUBLE_EQ(q[0], 8);
    EXPECT_DOUBLE_EQ(q[1], 21);
    EXPECT_DOUBLE_EQ(q[2], 33);
}

TEST(VectorTensor, InverseAndDeterminant) {
    const double m[9] = {2, 1, 0, -1, 3, 2, 4, 0, 1}; // column order
    double inv[9], det = 0;
    mat3_inverse(m, inv, det);
    EXPECT_DOUBLE_EQ(det, mat3_det(m));
    double prod[9];
    matmul(m, inv, prod);
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    expect_near9(prod, id, 1e-14);

    const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 5}; // two parallel columns
    mat3_inverse(singular, inv, det);
    EXPECT_EQ(det, 0.0);
    for (double x : inv)
        EXPECT_EQ(x, 0.0);

    const double s[6] = {2, 3, 4, 0.5, -0.25, 1};
    double full[9];
    sym_to_full(s, full);
    EXPECT_NEAR(sym3_det(s), mat3_det(full), 1e-14);
}

TEST(VectorTensor, PrincipalValuesOrderLargestSmallestMiddle) {
    const double d132[6] = {1, 3, 2, 0, 0, 0};
    double l[3];
    sym3_principal_values(d132, l);
    EXPECT_NEAR(l[0], 3, 1e-14);
    EXPECT_NEAR(l[1], 1, 1e-14);
    EXPECT_NEAR(l[2], 2, 1e-14);

    // A full tensor with known values in a rotated frame, given in scrambled order.
    const double axis[3] = {1 / std::sqrt(14.0), 2 / std::sqrt(14.0), 3 / std::sqrt(14.0)};
    double q[9];
    rotation(axis, 0.7, q);
    const double d[3] = {-4.5, 7.25, 0.5};
    double s[6];
    sym_from_principal(q, d, s);
    sym3_principal_values(s, l);
    EXPECT_NEAR(l[0], 7.25, 1e-13);
    EXPECT_NEAR(l[1], -4.5, 1e-13);
    EXPECT_NEAR(l[2], 0.5, 1e-13);
    EXPECT_NEAR(sym3_principal_span(s), 11.75, 1e-13);

    // Each direction belongs to its value, and the frame is right-handed orthonormal.
    double frame[9];
    sym3_principal_directions(s, l, frame);
    double full[9];
    sym_to_full(s, full);
    for (int i = 0; i < 3; ++i) {
        const double* e = frame + 3 * i;
        double se[3];
        vec_transform(e, se, full, 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(se[k], l[i] * e[k], 1e-12) << i;
        EXPECT_NEAR(vec_dot(e, e), 1.0, 1e-14);
    }
    EXPECT_NEAR(vec_dot(frame, frame + 3), 0.0, 1e-14);
    EXPECT_NEAR(mat3_det(frame), 1.0, 1e-14);

    // Values close together compared with their mean keep their digits.
    const double close[3] = {1000.001, 1000.002, 1000.003};
    sym_from_principal(q, close, s);
    sym3_principal_values(s, l);
    EXPECT_NEAR(l[0], 1000.003, 1e-10);
    EXPECT_NEAR(l[1], 1000.001, 1e-10);
    EXPECT_NEAR(l[2], 1000.002, 1e-10);

    // Isotropic: three equal values and the identity frame.
    const double iso[6] = {2.5, 2.5, 2.5, 0, 0, 0};
    sym3_principal_values(iso, l);
    EXPECT_EQ(l[0], 2.5);
    EXPECT_EQ(l[1], 2.5);
    EXPECT_EQ(l[2], 2.5);
    sym3_principal_directions(iso, l, frame);
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    expect_near9(frame, id, 0.0);
}

// The values without library calls against those of the library form, in the same order,
// over every branch of the angle's reduction (ratio -1, -1/2, 0, 1/2, 1 and between) and on
// tensors without deviator; four lanes give each tensor the single call's bits, and a NaN on
// the diagonal stays in its own lane.
TEST(VectorTensor, PrincipalValuesInLanesAgreeWithTheLibraryForm) {
    const double axis[3] = {2 / std::sqrt(29.0), -3 / std::sqrt(29.0), 4 / std::sqrt(29.0)};
    double q[9];
    rotation(axis, 1.1, q);
    const double values[][3] = {
        {1, 1, 4},          {1, 4, 4},        {-1, 0, 1},        {0, 1, 3},
        {0, 2, 3},          {2, 2, 2},        {7.25, -4.5, 0.5}, {1e-3, 2e-3, 3e-3},
        {1000, 1000, 1001}, {1, 1 + 1e-9, 1}, {0, 0, 0},         {-3, 5e5, 1e-7},
    };
    std::vector<std::array<double, 6>> tensors;
    for (const auto& d : values) {
        std::array<double, 6> s;
        sym_from_principal(q, d, s.data());
        tensors.push_back(s);
        tensors.push_back({d[0], d[1], d[2], 0, 0, 0});
    }
    for (std::size_t t = 0; t < tensors.size(); ++t) {
        SCOPED_TRACE(t);
        const double* s = tensors[t].data();
        double want[3], got[3];
        sym3_principal_values(s, want);
        sym3_principal_values_in_lanes(s, got);
        const double scale = std::max({std::fabs(want[0]), std::fabs(want[1]), std::fabs(want[2])});
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], want[i], 8 * std::numeric_limits<double>::epsilon() * scale) << i;
        Lanes<4> s4[6], l4[3];
        for (int k = 0; k < 6; ++k)
            s4[k] = Lanes<4>{s[k], 1.0, s[k], s[k]};
        s4[0][3] = std::nan("");
        sym3_principal_values_in_lanes<4>(s4, l4);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(l4[i][0]), std::bit_cast<std::uint64_t>(got[i]));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(l4[i][2]), std::bit_cast<std::uint64_t>(got[i]));
            EXPECT_TRUE(std::isnan(l4[i][3]));
        }
    }
}

// Every direction an eigenvector (S e parallel to e), belonging to the expected value
// (largest, smallest, middle), and the frame right-handed and orthonormal. The Rayleigh
// quotient is checked rather than the computed value: a repeated value is only as accurate
// as the closed form allows near acos(1), which is no fault of the directions.
void expect_principal_frame(const double* s, const double* want, const double* frame) {
    double full[9];
    sym_to_full(s, full);
    for (int i = 0; i < 3; ++i) {
        const double* e = frame + 3 * i;
        double se[3];
        vec_transform(e, se, full, 0);
        const double rho = vec_dot(e, se);
        EXPECT_NEAR(rho, want[i], 1e-13) << "direction " << i;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(se[k], rho * e[k], 1e-13) << "direction " << i;
    }
    double ft[9], prod[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            ft[i + 3 * j] = frame[j + 3 * i];
    matmul(ft, frame, prod);
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    expect_near9(prod, id, 1e-14);
    EXPECT_NEAR(mat3_det(frame), 1.0, 1e-14);
}

TEST(VectorTensor, PrincipalDirectionsWithRepeatedValues) {
    // Axis-aligned and rotated tensors whose largest or smallest value is repeated: the
    // repeated pair has round-off cofactors that must not decide any direction.
    const double axis[3] = {0.36, 0.48, 0.8};
    double q[9], id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    rotation(axis, 0.9, q);
    struct Case {
        double d[3];    // principal values in the frame
        double want[3]; // largest, smallest, middle
    };
    const Case cases[] = {{{1, 1, 3}, {3, 1, 1}},
                          {{3, 1, 1}, {3, 1, 1}},
                          {{0.44, 0.44, -0.36}, {0.44, -0.36, 0.44}},
                          {{-2, 5, 5}, {5, -2, 5}},
                          {{2, -1, 0.5}, {2, -1, 0.5}}};
    for (const double* rot : {id, q}) {
        for (const Case& c : cases) {
            double s[6], l[3], frame[9];
            sym_from_principal(rot, c.d, s);
            sym3_principal_values(s, l);
            sym3_principal_directions(s, l, frame);
            expect_principal_frame(s, c.want, frame);
        }
    }
}

// Same bits (a -0.0 for 0.0 or another NaN counts as a difference).
void expect_same_bits(const double* a, const double* b, int n, const char* what) {
    for (int k = 0; k < n; ++k)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a[k]), std::bit_cast<std::uint64_t>(b[k]))
            << what << " " << k << ": " << a[k] << " vs " << b[k];
}

// The paired frame gives each tensor what the single calls give it, whatever the kinds of
// the two tensors: both generic, repeated values (either end repeated, so that either end is
// solved first), equal values (the identity frame), cofactors below the threshold, and
// mixtures of these.
TEST(VectorTensor, PairedStretchFrameMatchesTwoSingleFrames) {
    const double axis[3] = {0.36, 0.48, 0.8};
    double q[9];
    rotation(axis, 0.9, q);
    const auto turned = [&](double a, double b, double c) {
        std::array<double, 6> s;
        const double d[3] = {a, b, c};
        sym_from_principal(q, d, s.data());
        return s;
    };
    const double l = 1.07, lat = 1.0 / std::sqrt(l);
    struct Named {
        const char* name;
        std::array<double, 6> s;
    };
    const Named t[] = {{"generic", {1.05, 0.97, 1.01, 0.02, -0.01, 0.015}},
                       {"uniaxial", {l, lat, lat, 0, 0, 0}},
                       {"shortened", {lat * lat, l, l, 0, 0, 0}},
                       {"identity", {1, 1, 1, 0, 0, 0}},
                       {"diagonal", {1.2, 0.9, 1.1, 0, 0, 0}},
                       {"turned uniaxial", turned(lat, l, lat)},
                       {"turned generic", turned(0.8, 1.3, 1.1)},
                       {"near one", {1 + 1e-12, 1, 1 - 1e-12, 1e-13, 0, 0}}};
    const int pairs[][2] = {{0, 6}, {1, 2}, {3, 3}, {3, 0}, {0, 3}, {4, 1},
                            {5, 0}, {7, 4}, {2, 5}, {1, 1}, {7, 7}};
    for (const auto& pr : pairs) {
        const Named& na = t[pr[0]];
        const Named& nb = t[pr[1]];
        SCOPED_TRACE(::testing::Message() << na.name << " with " << nb.name);
        const double* a = na.s.data();
        const double* b = nb.s.data();
        StretchFrame pa, pb, sa, sb;
        sym3_stretch_frame_pair(a, b, pa, pb);
        sym3_stretch_frame(a, sa);
        sym3_stretch_frame(b, sb);
        for (const auto& [paired, single] : {std::pair{&pa, &sa}, std::pair{&pb, &sb}}) {
            expect_same_bits(paired->lambda, single->lambda, 3, "value");
            expect_same_bits(paired->frame, single->frame, 9, "frame");
            expect_same_bits(paired->ln, single->ln, 3, "log");
        }
    }
}

// The inline maximum of the direction threshold is std::fmax for every input, NaN included.
TEST(VectorTensor, InlineMaximumIsFmax) {
    const double nan = std::nan("");
    const double cases[][2] = {{1, 2}, {2, 1}, {3, 3}, {0, 0}, {nan, 1}, {1, nan}, {nan, nan}};
    for (const auto& c : cases) {
        const double want = std::fmax(c[0], c[1]), got = detail::max_number(c[0], c[1]);
        EXPECT_TRUE(got == want || (std::isnan(got) && std::isnan(want))) << c[0] << ", " << c[1];
    }
}

TEST(VectorTensor, PolarDecompositionRecoversRotationAndStretch) {
    const double axis[3] = {2 / 3.0, -1 / 3.0, 2 / 3.0};
    double r0[9], q[9];
    rotation(axis, 1.1, r0);
    const double qaxis[3] = {0, 0.6, 0.8};
    rotation(qaxis, -0.4, q);
    const double stretch[3] = {1.3, 0.7, 1.05};
    double u0[6];
    sym_from_principal(q, stretch, u0);
    double u0full[9], f[9];
    sym_to_full(u0, u0full);
    matmul(r0, u0full, f);

    double r[9], u[6], ui[6];
    defgrad_polar_decompose(f, r, u, ui);
    expect_near9(r, r0, 1e-13);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(u[k], u0[k], 1e-13) << k;
    double uifull[9], ufull[9], prod[9];
    sym_to_full(ui, uifull);
    sym_to_full(u, ufull);
    matmul(ufull, uifull, prod);
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    expect_near9(prod, id, 1e-13);
    double ru[9];
    matmul(r, ufull, ru);
    expect_near9(ru, f, 1e-13);

    // Uniaxial stretches (two equal stretches) under a rotation.
    for (const auto& d :
         {std::array<double, 3>{1.2, 1.2, 0.8}, std::array<double, 3>{0.8, 0.8, 1.25},
          std::array<double, 3>{1.0, 1.0, 1.0 + 1e-7}}) {
        sym_from_principal(q, d.data(), u0);
        sym_to_full(u0, u0full);
        matmul(r0, u0full, f);
        defgrad_polar_decompose(f, r, u, ui);
        expect_near9(r, r0, 1e-13);
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(u[k], u0[k], 1e-13) << d[2];
    }

    // A pure rotation: U = I and R = F; the identity gives identities.
    defgrad_polar_decompose(r0, r, u, ui);
    expect_near9(r, r0, 1e-14);
    const double isym[6] = {1, 1, 1, 0, 0, 0};
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(u[k], isym[k], 1e-14);
        EXPECT_NEAR(ui[k], isym[k], 1e-14);
    }
    defgrad_polar_decompose(id, r, u, ui);
    expect_near9(r, id, 0.0);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(u[k], isym[k]);
}

TEST(VectorTensor, RotateSymmetricTensor) {
    const double axis[3] = {0.48, 0.6, 0.64};
    double r[9];
    rotation(axis, 0.9, r);
    const double s[6] = {3, -1, 2, 0.5, 0.25, -0.75};
    double sfull[9], rt[9], tmp[9], expect[9];
    sym_to_full(s, sfull);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rt[i + 3 * j] = r[j + 3 * i];
    // flag 0: R S R^T
    matmul(r, sfull, tmp);
    matmul(tmp, rt, expect);
    double t[6], td[6];
    sym3_rotate(s, r, t, 0);
    sym3_rotate_direct(s, r, td, 0);
    const int diag[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {1, 2}, {2, 0}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(t[k], expect[diag[k][0] + 3 * diag[k][1]], 1e-14);
        EXPECT_NEAR(td[k], expect[diag[k][0] + 3 * diag[k][1]], 1e-14);
    }
    EXPECT_EQ(t[0] + t[1] + t[2], s[0] + s[1] + s[2]); // trace kept by construction
    // flag 1: R^T S R, and rotating back restores s
    double back[6];
    sym3_rotate(t, r, back, 1);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(back[k], s[k], 1e-14);
    double a, b, c, d, e, f;
    sym3_rotate_split(s, r, a, b, c, d, e, f, 0);
    EXPECT_EQ(a, t[0]);
    EXPECT_EQ(c, t[2]);
    EXPECT_EQ(f, t[5]);
}

TEST(VectorTensor, ScalarMeasuresAndMidProduct) {
    const double e[6] = {0.01, -0.005, -0.005, 0, 0, 0}; // isochoric uniaxial strain
    EXPECT_NEAR(sym3_equiv_strain(e), 0.01, 1e-16);
    const double sdev[6] = {2, -1, -1, 0, 0, 0}; // uniaxial stress 3, deviatoric part
    EXPECT_NEAR(sym3_von_mises(sdev), 3.0, 1e-15);
    const double shear[6] = {0, 0, 0, 1, 0, 0};
    EXPECT_NEAR(sym3_von_mises(shear), std::sqrt(3.0), 1e-15);

    // t_ii = (M D)_ii, t_ij = (M D + D M)_ij with D = a - b, M = (c + d)/2.
    const double a[6] = {1, 2, 3, 0.5, 0, 0}, b[6] = {0, 1, 1, 0, 0, 0};
    const double c[6] = {2, 0, 0, 1, 0, 0}, d[6] = {0, 2, 0, 1, 0, 0};
    // D = [[1,.5,0],[.5,1,0],[0,0,2]], M = [[1,1,0],[1,1,0],[0,0,0]]
    double t[6];
    sym3_mid_product(a, b, c, d, t);
    EXPECT_DOUBLE_EQ(t[0], 1.5);
    EXPECT_DOUBLE_EQ(t[1], 1.5);
    EXPECT_DOUBLE_EQ(t[2], 0.0);
    EXPECT_DOUBLE_EQ(t[3], 3.0);
    EXPECT_DOUBLE_EQ(t[4], 0.0);
    EXPECT_DOUBLE_EQ(t[5], 0.0);

    EXPECT_TRUE(real_is_nan(std::nan("")));
    EXPECT_FALSE(real_is_nan(INFINITY));
}

TEST(VectorTensor, LeastSquares) {
    // t lies in the plane of v1, v2: exact coefficients.
    const double v2[6] = {1, 0, 1, 0, 1, 1};
    const double t2[3] = {2, 3, 5};
    double x[3];
    leastsquare(v2, x, t2, 3, 2);
    EXPECT_NEAR(x[0], 2, 1e-14);
    EXPECT_NEAR(x[1], 3, 1e-14);
    const double v3[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
    const double t3[3] = {2 * 2 + 1 * -1 + 0, 0 + 3 * -1 + 0.5, 2 + 0 + 4 * 0.5};
    leastsquare(v3, x, t3, 3, 3);
    EXPECT_NEAR(x[0], 2, 1e-14);
    EXPECT_NEAR(x[1], -1, 1e-14);
    EXPECT_NEAR(x[2], 0.5, 1e-14);
}

TEST(VectorTensorDeath, LeastSquareRefusesOtherCounts) {
    const double v[12] = {};
    const double t[3] = {};
    double x[4];
    EXPECT_EXIT(leastsquare(v, x, t, 3, 4), ::testing::ExitedWithCode(1), "");
}

TEST(VectorTensor, GradientFromOffsets) {
    const double grad[3] = {1.5, -2, 0.25};
    const double o[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    double df[4], g[3];
    for (int k = 0; k < 4; ++k)
        df[k] = vec_dot(o + 3 * k, grad);
    lsq_gradient(o, g, df, 4, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(g[i], grad[i], 1e-13);

    // Offsets on one line: only the component along the line comes back.
    const double line[9] = {1, 1, 0, 2, 2, 0, -1, -1, 0};
    for (int k = 0; k < 3; ++k)
        df[k] = vec_dot(line + 3 * k, grad);
    lsq_gradient(line, g, df, 3, 1);
    EXPECT_NEAR(g[0], -0.25, 1e-13); // (1.5 - 2)/2 along (1,1,0)
    EXPECT_NEAR(g[1], -0.25, 1e-13);
    EXPECT_NEAR(g[2], 0.0, 1e-13);
}

TEST(VectorTensor, DominantValueAndRotationAxis) {
    const double axis[3] = {0, 0.6, 0.8};
    double q[9];
    rotation(axis, 0.3, q);
    const double d[3] = {1, 5, 2};
    double s[6], a[9];
    sym_from_principal(q, d, s);
    sym_to_full(s, a);
    a[3] += 0.4; // a skew part must not matter
    a[1] -= 0.4;
    EXPECT_NEAR(mat3_dominant_value(a), 5.0, 1e-3);

    const double z[3] = {0, 0, 1};
    double r[9], n[3], angle = 0;
    rotation(z, -kPi / 6, r);
    mat3_rotation_axis_angle(r, n, angle);
    EXPECT_NEAR(n[2], 1.0, 1e-14);
    EXPECT_NEAR(angle, -kPi / 6, 1e-14);

    // Rotations near and at a half turn about an oblique axis.
    for (double turn : {0.4, 2.8, kPi}) {
        const double ax[3] = {0.3, 0.0, std::sqrt(1 - 0.09)};
        rotation(ax, turn, r);
        mat3_rotation_axis_angle(r, n, angle);
        double back[9];
        rotation(n, angle, back);
        expect_near9(back, r, 1e-12);
    }
}

TEST(VectorTensor, ErfInverseAndCubicRoot) {
    for (double x : {-0.6, -0.1, 0.0, 0.3, 0.7})
        EXPECT_NEAR(erf_inverse(std::erf(x)), x, 1e-12) << x;

    struct Case {
        double a, b, c, d, root;
    };
    const Case cases[] = {
        {1, -6, 11, -6, 3},  // (x-1)(x-2)(x-3), three real roots
        {1, 0, 0, 1, -1},    // x^3 + 1: one real root, a negative cube-root argument
        {2, 0, 0, -16, 2},   // leading coefficient other than 1
        {1, -6, 12, -8, 2},  // (x-2)^3, triple root
        {1, 0, -1, 0, 1},    // x^3 - x
        {1, 0, 1, 10, -2},   // one real root, two complex
        {0, 1, -5, 6, 3},    // quadratic rest
        {0, 0, 2, -4, 2},    // linear rest
        {0, 1, 0, 1, -1e20}, // no real root
    };
    for (const Case& k : cases)
        EXPECT_NEAR(cubic_root_max(k.a, k.b, k.c, k.d), k.root, 1e-12)
            << k.a << " " << k.b << " " << k.c << " " << k.d;
}

class IncludeVector : public pooltest::PoolFixture {};

TEST_F(IncludeVector, MatrixOfTheIncludeWithoutItsTranslation) {
    db_resize(ip_transform_rdat, 0, 30);
    const double z[3] = {0, 0, 1};
    double r[9];
    rotation(z, kPi / 2, r);
    for (int k = 0; k < 3; ++k)
        at(ip_transform_rdat, 15 + 1 + k) = 100.0; // origin of include 2
    for (int k = 0; k < 9; ++k)
        at(ip_transform_rdat, 15 + 4 + k) = 2.0 * r[k];
    double v[3] = {1, 0, 0};
    include_vector_apply(v, 0);
    EXPECT_EQ(v[0], 1.0);
    include_vector_apply(v, 2);
    EXPECT_NEAR(v[0], 0.0, 1e-15);
    EXPECT_NEAR(v[1], 2.0, 1e-15);
    EXPECT_EQ(v[2], 0.0);
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            include_vector_apply(v, 3);
        },
        ::testing::ExitedWithCode(1), "include transformation 3 does not exist");
}

} // namespace
} // namespace tervane
