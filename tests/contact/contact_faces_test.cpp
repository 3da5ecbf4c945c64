// Contact faces on their own: the split into triangles, the contact points of a face and their
// hand-over to the triangles, the Gauss rules and the in-plane heights of a triangle.

#include "contact/contact_faces.hpp"

#include "model/faces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

using namespace tervane;

namespace {

// Natural coordinates of the nodes of each FaceKind, to check the triangle corners against.
std::array<double, 2> node_coordinate(std::int32_t kind, std::int32_t node) {
    static const double k1[3][2] = {{1, 0}, {0, 1}, {0, 0}};
    static const double k2[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    static const double k3[6][2] = {{1, 0}, {0, 1}, {0, 0}, {0.5, 0.5}, {0, 0.5}, {0.5, 0}};
    static const double k4[9][2] = {{-1, -1}, {1, -1}, {1, 1},  {-1, 1}, {0, -1},
                                    {1, 0},   {0, 1},  {-1, 0}, {0, 0}};
    const double t = 1.0 / 3.0;
    const double k5[10][2] = {{1, 0},     {0, 1}, {0, 0}, {2 * t, t}, {t, 2 * t},
                              {0, 2 * t}, {0, t}, {t, 0}, {2 * t, 0}, {t, t}};
    const double k6[16][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-t, -1}, {t, -1},
                              {1, -t},  {1, t},  {t, 1}, {-t, 1}, {-1, t},  {-1, -t},
                              {-t, -t}, {t, -t}, {t, t}, {-t, t}};
    const auto n = static_cast<std::size_t>(node - 1);
    switch (kind) {
    case 1:
        return {k1[n][0], k1[n][1]};
    case 2:
        return {k2[n][0], k2[n][1]};
    case 3:
        return {k3[n][0], k3[n][1]};
    case 4:
        return {k4[n][0], k4[n][1]};
    case 5:
        return {k5[n][0], k5[n][1]};
    default:
        return {k6[n][0], k6[n][1]};
    }
}

double signed_area(const std::array<float, 6>& c) {
    return 0.5 * ((c[2] - c[0]) * (c[5] - c[1]) - (c[4] - c[0]) * (c[3] - c[1]));
}

// Each point goes to the first triangle that holds it; the count per triangle, -1 for a point
// no triangle holds.
std::vector<std::int32_t> hand_over(const std::vector<FacePoint>& points, const FaceTriangles& tris,
                                    std::int32_t kind, std::vector<std::int32_t>& owner) {
    std::vector<std::int32_t> per(static_cast<std::size_t>(tris.count), 0);
    owner.assign(points.size(), -1);
    for (std::size_t k = 0; k < points.size(); ++k)
        for (std::int32_t t = 0; t < tris.count; ++t)
            if (contact_point_in_triangle(points[k],
                                          tris.coords[static_cast<std::size_t>(t)].data(), kind)) {
                owner[k] = t;
                ++per[static_cast<std::size_t>(t)];
                break;
            }
    return per;
}

double weight_sum(const std::vector<FacePoint>& points) {
    return std::accumulate(points.begin(), points.end(), 0.0,
                           [](double s, const FacePoint& p) { return s + p.weight; });
}

} // namespace

// Every face kind is tiled by its triangles: the corners name the face's own nodes at their
// natural coordinates, solid faces keep one orientation and cover the reference area, shell
// faces of kinds 1 and 2 add the reversed copy.
TEST(ContactFaceTriangles, TilesEveryKindWithCornersAtTheirNodes) {
    const struct {
        std::int32_t kind, owner, count;
        double area; // reference area covered once (signed sum for shells: 0)
    } cases[] = {
        {1, 1, 1, 0.5}, {2, 2, 2, 4.0},  {3, 4, 4, 0.5},           {4, 5, 8, 4.0},
        {5, 6, 9, 0.5}, {6, 7, 18, 4.0}, {1, kShellOwner, 2, 0.0}, {2, kShellOwner, 4, 0.0},
    };
    std::int32_t nodes[kFaceNodesMax];
    for (std::int32_t k = 0; k < kFaceNodesMax; ++k)
        nodes[k] = 101 + k;
    for (const auto& c : cases) {
        const FaceTriangles tris = contact_face_triangulate(c.kind, c.owner, nodes);
        ASSERT_EQ(tris.count, c.count) << c.kind << " " << c.owner;
        double sum = 0.0;
        for (std::int32_t t = 0; t < tris.count; ++t) {
            const auto& coords = tris.coords[static_cast<std::size_t>(t)];
            const double a = signed_area(coords);
            if (c.owner != kShellOwner || 2 * t < tris.count) {
                EXPECT_GT(a, 0.0) << c.kind << " " << t;
            }
            sum += a;
            for (int j = 0; j < 3; ++j) {
                const std::int32_t local =
                    tris.nodes[static_cast<std::size_t>(t)][static_cast<std::size_t>(j)] - 100;
                ASSERT_GE(local, 1);
                ASSERT_LE(local, kFaceKindNodes[c.kind]);
                const auto at = node_coordinate(c.kind, local);
                // The layout constants are rounded (0.33333, 0.333), not exact thirds.
                EXPECT_NEAR(coords[static_cast<std::size_t>(2 * j)], at[0], 4e-4)
                    << c.kind << " " << t;
                EXPECT_NEAR(coords[static_cast<std::size_t>(2 * j + 1)], at[1], 4e-4)
                    << c.kind << " " << t;
            }
        }
        EXPECT_NEAR(sum, c.area, 2e-3) << c.kind << " " << c.owner;
    }
    EXPECT_EQ(contact_face_triangulate(7, 1, nodes).count, 0);
}

// A four-node quadrilateral: 3 x 3 points at accuracy 2, the diagonal ones given to the first
// triangle; 2 x 2 at accuracy 1; one point as an internal face; a 2:1 face at accuracy 3 gets
// 7 x 4. The regular points always carry the whole face.
TEST(ContactFacePoints, QuadrilateralRulesAndHandOver) {
    const struct {
        std::int32_t accuracy, external, p, q, count, first;
    } cases[] = {
        {2, 1, 1, 1, 9, 6},
        {1, 1, 1, 1, 4, 3},
        {1, 0, 1, 1, 1, 1},
        {3, 1, 2, 1, 28, -1},
    };
    std::int32_t nodes[4] = {1, 2, 3, 4};
    const FaceTriangles tris = contact_face_triangulate(2, 2, nodes);
    for (const auto& c : cases) {
        std::vector<FacePoint> points;
        contact_face_points(2, c.p, c.q, c.accuracy, 0, c.external, points);
        ASSERT_EQ(static_cast<std::int32_t>(points.size()), c.count) << c.accuracy;
        EXPECT_NEAR(weight_sum(points), 1.0, 1e-4) << c.accuracy;
        std::vector<std::int32_t> owner;
        const std::vector<std::int32_t> per = hand_over(points, tris, 2, owner);
        EXPECT_EQ(per[0] + per[1], c.count) << c.accuracy;
        if (c.first >= 0) {
            EXPECT_EQ(per[0], c.first) << c.accuracy;
        }
        for (std::size_t k = 0; k < points.size(); ++k)
            if (points[k].xi[0] == points[k].xi[1]) {
                EXPECT_EQ(owner[k], 0) << c.accuracy << " " << k;
            }
    }
    // The longer mid-line sets the longer rule: 7 columns along xi, 4 rows along eta.
    std::vector<FacePoint> points;
    contact_face_points(2, 2, 1, 3, 0, 1, points);
    std::vector<double> xi, eta;
    for (const FacePoint& p : points) {
        if (std::find(xi.begin(), xi.end(), p.xi[0]) == xi.end()) xi.push_back(p.xi[0]);
        if (std::find(eta.begin(), eta.end(), p.xi[1]) == eta.end()) eta.push_back(p.xi[1]);
    }
    EXPECT_EQ(xi.size(), 7u);
    EXPECT_EQ(eta.size(), 4u);
}

// Triangles take the 12- or 19-point rule; sharp edge accuracy adds three edge midpoints of
// weight 0.01, which the normalisation folds back to a total of 1 while free shell edge points
// keep theirs.
TEST(ContactFacePoints, TriangleRulesWithSharpEdgesNormalise) {
    const struct {
        std::int32_t p, sharp;
        std::size_t count;
        double sum;
    } cases[] = {{1, 0, 12, 1.0}, {1, 1, 15, 1.03}, {2, 0, 19, 1.0}, {2, 3, 22, 1.03}};
    std::int32_t nodes[3] = {1, 2, 3};
    const FaceTriangles tris = contact_face_triangulate(1, 1, nodes);
    for (const auto& c : cases) {
        std::vector<FacePoint> points;
        contact_face_points(1, c.p, c.p, 2, c.sharp, 1, points);
        ASSERT_EQ(points.size(), c.count) << c.p << " " << c.sharp;
        EXPECT_NEAR(weight_sum(points), c.sum, 1e-6) << c.p << " " << c.sharp;
        std::vector<std::int32_t> owner;
        EXPECT_EQ(hand_over(points, tris, 1, owner)[0], static_cast<std::int32_t>(c.count));
        for (const FacePoint& p : points)
            EXPECT_NEAR(p.xi[0] + p.xi[1] + p.xi[2], 1.0, 2e-7);

        std::vector<double> w;
        for (const FacePoint& p : points)
            w.push_back(p.weight);
        w.push_back(0.25); // a free shell edge point
        std::vector<std::int32_t> words(w.size(), 0);
        words.back() = -7;
        contact_weights_normalise(w, words);
        // Only a total above 1 is scaled down; a rule a little short of 1 keeps its weights.
        const double total = std::accumulate(w.begin(), w.end() - 1, 0.0);
        if (weight_sum(points) > 1.0)
            EXPECT_NEAR(total, 1.0, 1e-12);
        else
            EXPECT_EQ(total, weight_sum(points));
        EXPECT_EQ(w.back(), 0.25);
    }
}

// The Gauss-Legendre rules integrate low polynomials to the precision of their five digits;
// wanted sizes map to the rules that exist.
TEST(ContactFacePoints, GaussRulesAndTheirSizes) {
    for (std::int32_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 18, 24, 48}) {
        std::vector<double> x, w;
        gauss_legendre_rule(n, x, w);
        ASSERT_EQ(static_cast<std::int32_t>(x.size()), n);
        double s0 = 0.0, s2 = 0.0, s3 = 0.0;
        for (std::size_t k = 0; k < x.size(); ++k) {
            s0 += w[k];
            s2 += w[k] * x[k] * x[k];
            s3 += w[k] * x[k] * x[k] * x[k];
            if (k > 0) {
                EXPECT_LT(x[k - 1], x[k]) << n;
            }
            EXPECT_EQ(static_cast<double>(static_cast<float>(x[k])), x[k]);
        }
        EXPECT_NEAR(s0, 2.0, 3e-4) << n;
        if (n > 1) {
            EXPECT_NEAR(s2, 2.0 / 3.0, 3e-4) << n;
        }
        EXPECT_NEAR(s3, 0.0, 1e-6) << n;
    }
    std::vector<double> x, w;
    gauss_legendre_rule(4, x, w);
    EXPECT_EQ(w[1], static_cast<double>(0.65214f));
    EXPECT_EQ(x[3], static_cast<double>(0.86114f));
    const struct {
        std::int32_t wanted, rule;
    } sizes[] = {{-2, 1},  {0, 1},   {1, 1},   {12, 12}, {13, 18},
                 {18, 18}, {19, 24}, {24, 24}, {25, 48}, {500, 48}};
    for (const auto& s : sizes)
        EXPECT_EQ(gauss_rule_size(s.wanted), s.rule) << s.wanted;
}

// Heights of a right triangle above its three edges, with the in-plane normals pointing at the
// opposite corner; the area normal of the same corners.
TEST(ContactTriangleGeometry, HeightsAndAreaNormal) {
    const double x[3][3] = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}};
    const double n[3] = {0, 0, 1};
    std::array<double, 12> h{};
    contact_triangle_heights(x, n, 1.0, h);
    const double r = 1.0 / std::sqrt(5.0);
    const double expected[12] = {-r, -2 * r, 0, 2 * r, 1, 0, 0, 2, 0, 1, 0, 1};
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_NEAR(h[k], expected[k], 1e-12) << k;
    double normal[3], area = 0.0;
    triangle_area_normal(x, normal, area);
    EXPECT_DOUBLE_EQ(area, 1.0);
    EXPECT_DOUBLE_EQ(normal[2], 1.0);
}
