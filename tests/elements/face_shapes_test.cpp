/*
 * Checks the shape functions, their derivatives and the nodal weights of six face kinds, where odd
 * kinds are triangles, even kinds are quadrilaterals, and the order rises from linear to cubic.
 * Properties that hold for any kind, such as a sum of one, are tested in loops over the natural
 * node positions, and single points are compared with values worked out by hand. Derivatives come
 * in one array, first direction first; the second direction starts at 10 for triangles and at 16
 * for quadrilaterals.
 */
#include "model/face_shapes.hpp"
#include "support/face_nodes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace tervane {
namespace {

constexpr double kThird = 1.0 / 3.0;


// Takes the point by value, because the triangle routine writes its third coordinate and must not
// alter the caller's copy.
void shape(std::int32_t kind, std::array<double, 3> p, double* n, double* dn) {
    if (kind % 2 == 1)
        tri_face_shape(n, dn, p.data(), kind);
    else
        quad_face_shape(n, dn, p.data(), kind);
}

TEST(FaceShapes, OneAtItsNodeZeroAtTheOthers) {
    for (std::int32_t kind = 1; kind <= 6; ++kind) {
        const auto nodes = face_natural_nodes(kind);
        for (std::size_t j = 0; j < nodes.size(); ++j) {
            double n[16], dn[32];
            shape(kind, nodes[j], n, dn);
            for (std::size_t k = 0; k < nodes.size(); ++k)
                EXPECT_NEAR(n[k], k == j ? 1.0 : 0.0, 1e-12) << kind << " " << j << " " << k;
        }
    }
}

TEST(FaceShapes, DerivativesMatchDifferencesAndSumToZero) {
    // A point where nothing is clamped.
    for (std::int32_t kind = 1; kind <= 6; ++kind) {
        const bool tri = kind % 2 == 1;
        // The point lies inside the face and stays inside after the small steps, so the clamping
        // of derivatives cannot disturb the comparison.
        const std::array<double, 3> p =
            tri ? std::array<double, 3>{0.2, 0.3, 0.5} : std::array<double, 3>{0.3, -0.4, 0};
        const std::size_t count = face_natural_nodes(kind).size();
        const int second = tri ? 10 : 16;
        double n[16], dn[32], sum = 0.0, sa = 0.0, sb = 0.0;
        shape(kind, p, n, dn);
        const double h = 1e-6;
        // Only two coordinates are stepped. For a triangle the third follows from them inside the
        // routine, so the difference is taken along the face.
        for (int dir = 0; dir < 2; ++dir) {
            std::array<double, 3> up = p, down = p;
            up[static_cast<std::size_t>(dir)] += h;
            down[static_cast<std::size_t>(dir)] -= h;
            double nu[16], nd[16], scratch[32];
            shape(kind, up, nu, scratch);
            shape(kind, down, nd, scratch);
            for (std::size_t k = 0; k < count; ++k)
                EXPECT_NEAR(dn[dir * second + static_cast<int>(k)], (nu[k] - nd[k]) / (2 * h), 1e-6)
                    << kind << " " << dir << " " << k;
        }
        for (std::size_t k = 0; k < count; ++k) {
            sum += n[k];
            sa += dn[k];
            sb += dn[second + static_cast<int>(k)];
        }
        EXPECT_NEAR(sum, 1.0, 1e-12) << kind;
        EXPECT_NEAR(sa, 0.0, 1e-12) << kind;
        EXPECT_NEAR(sb, 0.0, 1e-12) << kind;
    }
}

TEST(FaceShapes, SixNodeTriangleCentroidValuesAndWeights) {
    double n[6], dn[20], w[6];
    // The 99 is a deliberately wrong third coordinate; the routine must replace it by 1 minus the
    // other two.
    double p[3] = {kThird, kThird, 99.0};
    tri_face_shape(n, dn, p, 3);
    EXPECT_NEAR(p[2], kThird, 1e-15); // the third place is written
    tri_face_weights(w, p, 3);
    for (int k = 0; k < 3; ++k) {
        // Corner: 1/3 * (2/3 - 1) = -1/9. Mid-side: 4 * 1/3 * 1/3 = 4/9. The weights differ from
        // these values and are positive: 3 * 2/9 + 3 * 1/9 = 1.
        EXPECT_NEAR(n[k], -1.0 / 9, 1e-12);
        EXPECT_NEAR(n[k + 3], 4.0 / 9, 1e-12);
        EXPECT_NEAR(w[k], 2.0 / 9, 1e-12);
        EXPECT_NEAR(w[k + 3], 1.0 / 9, 1e-12);
    }
}

TEST(FaceShapes, ClampedDerivativesOutsideTheFace) {
    double n[4], dn[32], ref[32], nref[4];
    // Outside the face the values are extrapolated, (1 + 1.5) / 4 = 0.625 and (1 - 1.5) / 4 =
    // -0.125, whereas the derivatives are those of the nearest edge point.
    const double p[2] = {1.5, 0.0}, edge[2] = {1.0, 0.0};
    quad_face_shape(n, dn, p, 2);
    quad_face_shape(nref, ref, edge, 2);
    EXPECT_NEAR(n[1], 0.625, 1e-15);
    EXPECT_NEAR(n[2], 0.625, 1e-15);
    EXPECT_NEAR(n[0], -0.125, 1e-15);
    EXPECT_NEAR(n[3], -0.125, 1e-15);
    for (int k : {0, 1, 2, 3, 16, 17, 18, 19})
        EXPECT_EQ(dn[k], ref[k]) << k;

    double t[6], dt[20], corner[6], dc[20];
    // The third coordinate is 1 - 1.2 + 0.1 = -0.1. Values use this raw point, derivatives equal
    // those at the corner (1, 0, 0).
    double q[3] = {1.2, -0.1, 0}, c[3] = {1, 0, 0};
    tri_face_shape(t, dt, q, 3);
    tri_face_shape(corner, dc, c, 3);
    EXPECT_NEAR(t[0], 1.2 * (2 * 1.2 - 1), 1e-12); // values from the raw point (c = -0.1)
    EXPECT_NEAR(t[5], 4 * -0.1 * 1.2, 1e-12);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(dt[k], dc[k]) << k;
        EXPECT_EQ(dt[10 + k], dc[10 + k]) << k;
    }
}

TEST(FaceShapes, OtherKindsAreCubicAndWeightsArePositive) {
    double a[16], b[16];
    // Serves both shapes: a quadrilateral uses the first two numbers, a triangle all three.
    const double p[3] = {0.3, 0.2, 0.5};
    face_shape_values(p, 7, a);
    face_shape_values(p, 5, b);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(a[k], b[k]);
    face_shape_values(p, 8, a);
    face_shape_values(p, 6, b);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(a[k], b[k]);

    // Steps of 0.125 are exact in binary, so the loops do reach the edges at 1.0. The tolerance
    // below zero allows for rounding there.
    for (std::int32_t kind = 1; kind <= 6; ++kind)
        for (double s = 0.0; s <= 1.0; s += 0.125)
            for (double t = 0.0; s + t <= 1.0; t += 0.125) {
                double w[16];
                const double tri[3] = {s, t, 1 - s - t}, quad[2] = {2 * s - 1, 2 * t - 1};
                face_shape_weights(kind % 2 == 1 ? tri : quad, kind, w);
                double sum = 0.0;
                for (std::size_t k = 0; k < face_natural_nodes(kind).size(); ++k) {
                    EXPECT_GE(w[k], -1e-15) << kind;
                    sum += w[k];
                }
                EXPECT_NEAR(sum, 1.0, 1e-12) << kind;
            }
}

} // namespace
} // namespace tervane
