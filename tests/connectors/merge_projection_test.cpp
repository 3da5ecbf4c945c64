// Projection of a *MERGE slave node onto a master face: the face offset along the nodal normals
// of its nodes, the acceptance margins of triangles and quadrilaterals, the switch to the face
// normal where the nodal normals hardly agree with it, and failure far off the face.

#include "connectors/merge_projection.hpp"

#include "model/face_projection.hpp"
#include "support/face_nodes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

using namespace tervane;

namespace {

// A face of the given corner (and higher-order) positions, node 1 .. n, and a slave node n + 1
// at the point; every face node's normal is `normal`, the slave's `slave_normal`.
struct Face {
    std::vector<double> x, normals;
    std::vector<std::int32_t> nodes;
    std::int32_t kind;
    std::array<double, 3> face_normal{0.0, 0.0, 1.0};
    double area = 1.0;

    Face(std::vector<std::array<double, 3>> corners, std::int32_t k, std::array<double, 3> normal)
        : kind(k) {
        for (const auto& c : corners) {
            x.insert(x.end(), c.begin(), c.end());
            normals.insert(normals.end(), normal.begin(), normal.end());
            nodes.push_back(static_cast<std::int32_t>(nodes.size()) + 1);
        }
    }
    MergeProjection project(std::array<double, 3> p, std::array<double, 3> slave_normal,
                            double tolerance) {
        std::vector<double> xs = x, ns = normals;
        xs.insert(xs.end(), p.begin(), p.end());
        ns.insert(ns.end(), slave_normal.begin(), slave_normal.end());
        MergeProjection out;
        const MergeProjectionInput in{xs.data(), ns.data(),
                                      p.data(),  nodes.data(),
                                      kind,      static_cast<std::int32_t>(nodes.size()) + 1,
                                      tolerance, face_normal.data(),
                                      area};
        merge_project_node(in, out);
        return out;
    }
};

std::array<double, 3> unit(double a, double b, double c) {
    const double l = std::sqrt(a * a + b * b + c * c);
    return {a / l, b / l, c / l};
}

const std::array<double, 3> kUp{0.0, 0.0, 1.0};
const std::array<double, 3> kDown{0.0, 0.0, -1.0};

// With every nodal normal equal to the face normal the triangle kernel finds the foot and
// distance of the face point projection.
TEST(MergeProjection, FlatTriangleAgreesWithTheFacePointProjection) {
    Face t({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1, kUp);
    const std::array<double, 3> p{0.2, 0.3, 0.004};
    const MergeProjection m = t.project(p, kDown, 0.01);
    double xi[3], distance = 0.0, outside = 0.0;
    tri_face_project_point(t.x.data(), p.data(), t.nodes.data(), 1, xi, distance, outside, 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(m.natural[k], xi[k], 1e-12);
    EXPECT_NEAR(m.distance, distance, 1e-12);
    EXPECT_NEAR(m.distance, 0.004, 1e-12);
    EXPECT_EQ(m.accepted, 1);
    EXPECT_EQ(m.outside, 0.0);
    // Farther than the tolerance: not accepted.
    EXPECT_EQ(t.project({0.2, 0.3, 0.02}, kDown, 0.01).accepted, 0);
}

// Nodal normals that fan out: a point on the line along corner 1's normal has its foot at
// corner 1, at the distance along that normal (to the accuracy the iteration stops at, |R| of
// about 2e-4 here; the face normal would put the foot 0.03 away).
TEST(MergeProjection, TriangleFollowsTheNodalNormalField) {
    Face t({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1, kUp);
    const std::array<std::array<double, 3>, 3> fan{unit(-1, -1, 3), unit(1, 0, 3), unit(0, 1, 3)};
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            t.normals[static_cast<std::size_t>(3 * j + k)] = fan[j][k];
    const double d = 0.05;
    const MergeProjection m = t.project({d * fan[0][0], d * fan[0][1], d * fan[0][2]}, kDown, 0.1);
    EXPECT_NEAR(m.natural[0], 1.0, 5e-4);
    EXPECT_NEAR(m.natural[1], 0.0, 5e-4);
    EXPECT_NEAR(m.distance, d, 5e-4);
    EXPECT_EQ(m.accepted, 1);
}

// A foot up to 0.005 beyond an edge in area coordinates is still on the face; the outside
// measure is the overshoot times the height of the corner opposite the edge.
TEST(MergeProjection, TriangleEdgeMargin) {
    Face t({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1, kUp);
    const double h1 = 1.0 / std::sqrt(2.0);
    const struct {
        double l1;
        std::int32_t accepted;
    } cases[] = {{-0.004, 1}, {-0.006, 0}, {0.2, 1}};
    for (const auto& c : cases) {
        const double l2 = 0.5 * (1.0 - c.l1);
        const MergeProjection m = t.project({l2, l2, 0.001}, kDown, 0.01);
        EXPECT_EQ(m.accepted, c.accepted) << c.l1;
        EXPECT_NEAR(m.natural[0], c.l1, 1e-9);
        EXPECT_NEAR(m.outside, std::max(0.0, -c.l1) * h1, 1e-9) << c.l1;
    }
}

// A node on a corner of a square is accepted there; one far beyond the square is not.
TEST(MergeProjection, QuadrilateralCornerAndFarPoint) {
    Face q({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 2, kUp);
    MergeProjection m = q.project({1, 1, 0}, kDown, 0.01);
    EXPECT_EQ(m.accepted, 1);
    EXPECT_NEAR(m.natural[0], 1.0, 1e-6);
    EXPECT_NEAR(m.natural[1], 1.0, 1e-6);
    EXPECT_NEAR(m.outside, 0.0, 1e-6);
    m = q.project({2.5, 0.5, 0.0}, kDown, 0.01);
    EXPECT_EQ(m.accepted, 0);
    EXPECT_EQ(m.distance, kMergeProjectionFailed);
}

// Nodal normals that agree with the face normal (and oppose the slave node's) offset the face:
// the foot lies back along them. Where they hardly agree with the face normal (q < 0.1) the
// face normal is used instead.
TEST(MergeProjection, QuadrilateralNormalFieldOrFaceNormal) {
    const double d = 0.05;
    const std::array<double, 3> foot{0.4, 0.5, 0.0};
    {
        const auto n = unit(0.3, 0, 1);
        Face q({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 2, n);
        const MergeProjection m =
            q.project({foot[0] + d * n[0], foot[1], d * n[2]}, {-n[0], -n[1], -n[2]}, 0.1);
        EXPECT_EQ(m.accepted, 1);
        EXPECT_NEAR(m.natural[0], -0.2, 1e-6);
        EXPECT_NEAR(m.natural[1], 0.0, 1e-6);
        EXPECT_NEAR(m.distance, d, 1e-6);
    }
    {
        const auto n = unit(1, 0, 0.05);
        Face q({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 2, n);
        const MergeProjection m = q.project({foot[0], foot[1], d}, {-n[0], -n[1], -n[2]}, 0.1);
        EXPECT_EQ(m.accepted, 1);
        EXPECT_NEAR(m.natural[0], -0.2, 1e-6);
        EXPECT_NEAR(m.distance, d, 1e-6);
    }
}

// The box test that lets the tie search skip a projection never refuses a foot the projection
// accepts: curved faces of every kind, nodal normals tilted at random, points above, beside
// and beyond the faces, tolerances from 1 % of the face size to beyond it.
TEST(MergeProjection, SkippedProjectionsWouldNotHaveBeenAccepted) {
    std::mt19937 random(87);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::int32_t accepted = 0, skipped = 0;
    for (std::int32_t kind = 1; kind <= 6; ++kind) {
        const auto natural = face_natural_nodes(kind);
        for (int trial = 0; trial < 2000; ++trial) {
            std::vector<std::array<double, 3>> corners;
            const double bend = 0.2 * u(random), skew = 0.2 * u(random);
            for (const auto& q : natural) {
                // Triangles from area coordinates, quadrilaterals from (xi, eta) on [0, 1]^2.
                const double x = kind % 2 == 1 ? q[1] : 0.5 * (q[0] + 1.0);
                const double y = kind % 2 == 1 ? q[2] : 0.5 * (q[1] + 1.0);
                corners.push_back({x + skew * y + 0.02 * u(random), y + 0.02 * u(random),
                                   bend * (x * x + y * y) + 0.02 * u(random)});
            }
            Face face(corners, kind, kUp);
            for (std::size_t j = 0; j < natural.size(); ++j) {
                const auto n = unit(0.3 * u(random), 0.3 * u(random), 1.0);
                for (int k = 0; k < 3; ++k)
                    face.normals[3 * j + std::size_t(k)] = n[k];
            }
            face.area = kind % 2 == 1 ? 0.5 : 1.0;
            const double tolerance = trial % 4 == 0 ? 0.3 : 0.01;
            const std::array<double, 3> p{0.5 + 0.9 * u(random), 0.5 + 0.9 * u(random),
                                          0.5 * bend + 0.1 * u(random)};
            std::vector<double> xs = face.x, ns = face.normals;
            xs.insert(xs.end(), p.begin(), p.end());
            ns.insert(ns.end(), kDown.begin(), kDown.end());
            const MergeProjectionInput in{
                xs.data(), ns.data(),
                p.data(),  face.nodes.data(),
                kind,      static_cast<std::int32_t>(face.nodes.size()) + 1,
                tolerance, face.face_normal.data(),
                face.area};
            MergeProjection m;
            merge_project_node(in, m);
            const bool possible = merge_projection_possible(in);
            if (m.accepted == 1) {
                ++accepted;
                EXPECT_TRUE(possible) << "kind " << kind << " trial " << trial;
            }
            skipped += possible ? 0 : 1;
        }
    }
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(skipped, 1000);
}

} // namespace
