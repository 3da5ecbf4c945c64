// Point location in one element: natural coordinates, the fixed inside bounds, the distance
// outside, the markers of degenerate elements, the shell-list answer, the integration-point
// table and the bounding box.
#include "model/point_location.hpp"

#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"

#include "element_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace elementtest {
namespace {

// The fixture's model plus a linear pentahedron (type 7, element 1) on nodes 1 2 3 4 5 8: the
// wedge under the plane through (0, 0, 3) and (2, 0, 0) of the first hexahedron, with its
// triangles (1, 2, 5) on y = 0 and (4, 3, 8) on y = 1.
class PointLocation : public ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        element_counts.solid[6] = 1;
        fill(solid_family(7).node, {1, 2, 3, 4, 5, 8});
        fill(solid_family(7).i2u, {41});
        fill(solid_family(7).pid, {1});
    }
    void move(int node, double x, double y, double z) {
        double* c = ptr(ip_node_coord) + 3 * (node - 1);
        c[0] = x, c[1] = y, c[2] = z;
    }
    static constexpr double kNoDirection[3] = {0.0, 0.0, 0.0};
};

// The tolerance only decides how far the iteration goes; the bounds of the answer stay.
TEST_F(PointLocation, InsideBoundsAreFixedWhateverTheTolerance) {
    // Hexahedron 1 spans x 0..2 (xi = x - 1), y 0..1, z 0..3.
    const struct {
        double x[3];
        double tolerance;
        std::int32_t inside;
    } cases[] = {
        {{1.0, 0.5, 1.5}, 0.0, 1},         {{1.5, 0.25, 2.25}, 0.0, 1},
        {{2.00005, 0.5, 1.5}, 0.0, 1},     // within 1.0001
        {{2.00005, 0.5, 1.5}, 1.0e-12, 1}, // settled: still within
        {{2.0003, 0.5, 1.5}, 1.0e-12, 0},  // settled beyond 1.0001
        {{2.05, 0.5, 1.5}, 0.0, 0},        {{7.0, 0.5, 1.5}, 0.0, 0},
        {{7.0, 0.5, 1.5}, 1.0e-12, 0},
    };
    for (const auto& c : cases) {
        double s[4] = {0, 0, 0, 0};
        std::int32_t inside = -1;
        element_contains_point(1, 2, c.x, c.tolerance, kNoDirection, 0, s, inside);
        EXPECT_EQ(inside, c.inside) << c.x[0] << " tol " << c.tolerance;
    }
    // Near the bound the iteration goes on until the side of the bound is clear, and no
    // further: the answer lies beyond 1 but short of the point's own coordinate.
    const double margin[3] = {2.00005, 0.5, 1.5};
    double s[4] = {0, 0, 0, 0};
    std::int32_t inside = 0;
    element_contains_point(1, 2, margin, 1.0e-20, kNoDirection, 0, s, inside);
    EXPECT_GT(s[0], 1.0);
    EXPECT_LT(s[0], 1.00005);
    // A start from the caller's coordinates: a point already at its answer takes no step.
    const double centre[3] = {1.0, 0.5, 1.5};
    double given[4] = {0.0, 0.0, 0.0, 0.0};
    element_contains_point(1, 2, centre, 0.0, kNoDirection, 1, given, inside);
    EXPECT_EQ(given[0], 0.0);
    EXPECT_EQ(inside, 1);
}

TEST_F(PointLocation, DistanceHasNoMarginAndMeasuresToTheNearestFace) {
    build_faces({{1, 2}});
    // The face search ranks a point over a face by 0.999 of its plane distance.
    const struct {
        double x[3];
        double distance;
        double within;
    } cases[] = {
        {{1.0, 0.5, 1.5}, 0.0, 0.0},
        {{2.00005, 0.5, 1.5}, 0.0, 1e-4}, // inside for the containment test, about 0 here
        {{2.01, 0.5, 1.5}, 0.999 * 0.01, 1e-12},
        {{1.0, 0.5, -0.75}, 0.999 * 0.75, 1e-12},
        {{1.0, -2.0, 1.5}, 0.999 * 2.0, 1e-12},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(element_point_distance(1, 2, c.x), c.distance, c.within) << c.x[0];
    const double below[3] = {1.0, 0.5, -0.75};
    EXPECT_EQ(element_point_distance(1, 91, below), 0.0);
}

TEST_F(PointLocation, TetrahedronCornerNeedsNoIteration) {
    // Tetrahedron 1: nodes 5 (0,0,3), 6 (2,0,3), 8 (0,1,3), 13 (1,0.5,5).
    const int nodes[4] = {5, 6, 8, 13};
    for (int k = 0; k < 4; ++k) {
        const double* x = ptr(ip_node_coord) + 3 * (nodes[k] - 1);
        double s[4] = {9, 9, 9, 9};
        element_inverse_map_current(1, 1, x, s, 0.0, kNoDirection, 0);
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(s[j], j == k ? 1.0 : 0.0, 1e-14) << k << ' ' << j;
    }
}

// Degenerate elements come back as markers that every inside test rejects, for points that
// would lie inside any sensible neighbour.
TEST_F(PointLocation, DegenerateElementsAreOutside) {
    const double p[3] = {0.5, 0.25, 1.0};
    double s[4] = {0, 0, 0, 0};
    std::int32_t inside = 1;

    move(13, 1.0, 0.5, 3.0); // tetrahedron flat in z = 3
    const double q[3] = {0.5, 0.25, 3.0};
    element_contains_point(1, 1, q, 0.0, kNoDirection, 0, s, inside);
    EXPECT_EQ(s[0], 1.0e6);
    EXPECT_EQ(s[3], 1.0e6);
    EXPECT_EQ(inside, 0);

    // Hexahedron 1 squashed into z = 0: its centre Jacobian is singular.
    for (int n = 5; n <= 8; ++n) {
        double* c = ptr(ip_node_coord) + 3 * (n - 1);
        c[2] = 0.0;
    }
    const double flat[3] = {1.0, 0.5, 0.0};
    element_contains_point(1, 2, flat, 0.0, kNoDirection, 0, s, inside);
    EXPECT_EQ(s[0], 1.0e6);
    EXPECT_EQ(s[1], -1.0e6);
    EXPECT_EQ(inside, 0);

    // The pentahedron with its two triangles on top of each other: no axis.
    for (int n : {3, 4, 8}) {
        double* c = ptr(ip_node_coord) + 3 * (n - 1);
        c[1] = 0.0;
    }
    element_contains_point(1, 7, p, 0.0, kNoDirection, 0, s, inside);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(s[k], 1.0e20);
    EXPECT_EQ(inside, 0);
}

TEST_F(PointLocation, PentahedronCoordinatesFollowItsShapes) {
    // A point of the wedge: y = 0.25 is zeta = -0.5; in the triangle (x, z), a = 0.2 on the
    // nodes 5 and 6 (z = 3), b = 0.3 on the nodes 2 and 3 (x = 2).
    const double inside_point[3] = {0.6, 0.25, 0.6};
    double s[4] = {0, 0, 0, 0};
    std::int32_t inside = 0;
    element_contains_point(1, 7, inside_point, 1.0e-12, kNoDirection, 0, s, inside);
    EXPECT_EQ(inside, 1);
    EXPECT_NEAR(s[0], 0.2, 1e-5);
    EXPECT_NEAR(s[1], 0.3, 1e-5);
    EXPECT_NEAR(s[2], 0.5, 1e-5);
    EXPECT_NEAR(s[3], -0.5, 1e-5);
    double back[3];
    solid_point_coord(1, 7, s, back);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(back[k], inside_point[k], 1e-5);
    // Beyond the sloping face and beyond the end triangle.
    for (const auto& x :
         {std::array<double, 3>{1.5, 0.5, 2.5}, std::array<double, 3>{0.5, 1.5, 0.5}}) {
        element_contains_point(1, 7, x.data(), 0.0, kNoDirection, 0, s, inside);
        EXPECT_EQ(inside, 0) << x[0] << ' ' << x[1];
    }
}

TEST_F(PointLocation, ShellListAnswersBehindOrNot) {
    // Shell 1: the quadrilateral on x = 4, its normal (P3 - P1) x (P4 - P2) along +x.
    const double along_x[3] = {1.0, 0.0, 0.0};
    const struct {
        double x[3];
        double marker;
    } cases[] = {
        {{3.0, 0.5, 1.5}, 0.0},     // behind, on the line through the shell
        {{5.0, 0.5, 1.5}, -1000.0}, // in front, although the line hits
        {{3.0, 5.0, 1.5}, -1000.0}, // the line misses
        {{3.0, 1.005, 1.5}, 0.0},   // within the hit test's own 0.01 margin
    };
    for (const auto& c : cases) {
        double s[4] = {7, 7, 7, 7};
        std::int32_t inside = -1;
        element_contains_point(1, kShellList, c.x, 0.0, along_x, 0, s, inside);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(s[k], c.marker) << c.x[0] << ' ' << c.x[1];
        EXPECT_EQ(inside, c.marker == 0.0 ? 1 : 0);
    }
}

TEST_F(PointLocation, ForwardInterpolationOfPositionAndVelocity) {
    const double centre[4] = {0.0, 0.0, 0.0, 0.0};
    double x[3], v[3];
    solid_point_coord(1, 2, centre, x);
    EXPECT_DOUBLE_EQ(x[0], 1.0);
    EXPECT_DOUBLE_EQ(x[1], 0.5);
    EXPECT_DOUBLE_EQ(x[2], 1.5);
    // Node n moves with (n, n, n): the centre of nodes 1..8 with 4.5.
    solid_point_velocity(1, 2, centre, v);
    for (int k = 0; k < 3; ++k)
        EXPECT_DOUBLE_EQ(v[k], 4.5);
    const double corner[4] = {0.0, 1.0, 0.0, 0.0}; // node 6 of the tetrahedron
    solid_point_velocity(1, 1, corner, v);
    EXPECT_DOUBLE_EQ(v[0], 6.0);
}

TEST_F(PointLocation, BoundingBoxes) {
    const struct {
        std::int32_t e, t;
        double box[6];
    } cases[] = {
        {1, 2, {0, 0, 0, 2, 1, 3}},
        {2, 2, {2, 0, 0, 4, 1, 3}},
        {2, kShellList, {1, 0, 0, 6, 2, 5}},
        {1, 91, {1e20, 1e20, 1e20, -1e20, -1e20, -1e20}},
    };
    for (const auto& c : cases) {
        double box[6];
        element_bbox(c.e, c.t, box);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(box[k], c.box[k]) << c.t << ' ' << k;
    }
}

TEST(IntegrationPointCoordinates, ListedValues) {
    const double a4 = static_cast<double>(0.7746f), a6 = static_cast<double>(0.8611f),
                 b6 = static_cast<double>(0.34f);
    const struct {
        std::int32_t t, q;
        double s[4];
    } cases[] = {
        {1, 1, {0.25, 0.25, 0.25, 0.25}},
        {1, 3, {0.25, 0.25, 0.25, 0.25}},
        {2, 7, {0.57735, 0.57735, 0.57735, -7}},
        {3, 2, {0.1382, 0.5854, 0.1382, 0.1382}},
        {4, 1, {-a4, -a4, -a4, -7}},
        {4, 10, {a4, 0, -a4, -7}},
        {4, 19, {a4, a4, 0, -7}},
        {4, 26, {0, 0, a4, -7}},
        {4, 27, {0, 0, 0, -7}},
        {5, 5, {0.043, 0.043, 0.457, 0.457}},
        {5, 10, {0.043, 0.457, 0.457, 0.043}},
        {6, 12, {a6, b6, -a6, -7}},
        {6, 26, {-a6, -a6, b6, -7}},
        {6, 36, {-a6, b6, -b6, -7}},
        {6, 64, {-b6, b6, b6, -7}},
        {7, 5, {0.6, 0.2, 0.2, 0.57735}},
        {8, 4, {0.6666, 0.1667, 0.1667, 0.7746}},
        {8, 9, {0.1667, 0.1667, 0.6666, 0.0}},
        {9, 8, {0.1012865, 0.7974269, 0.1012865, -0.34}},
        {9, 28, {0.3333333, 0.3333333, 0.3333333, 0.34}},
    };
    for (const auto& c : cases) {
        double s[4] = {-7, -7, -7, -7};
        ip_natural_coord(c.t, c.q, s);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(s[k], c.s[k]) << c.t << ' ' << c.q << ' ' << k;
    }
}

// Every point of every table lies inside its element, and no two points of a type coincide.
TEST(IntegrationPointCoordinates, PointsAreDistinctAndInside) {
    for (std::int32_t t = 1; t <= 9; ++t) {
        std::set<std::array<double, 4>> seen;
        const std::int32_t points = element_point_count(t);
        for (std::int32_t q = 1; q <= points; ++q) {
            std::array<double, 4> s{0, 0, 0, 0};
            ip_natural_coord(t, q, s.data());
            double outside = 1.0;
            natural_outside_distance(s.data(), t, 0.0, outside);
            EXPECT_EQ(outside, 0.0) << t << ' ' << q;
            EXPECT_TRUE(seen.insert(s).second) << t << ' ' << q;
        }
        EXPECT_EQ(static_cast<std::int32_t>(seen.size()), points) << t;
    }
}

TEST(FaceNaturalPoints, InsideWithinTheTolerance) {
    const struct {
        double c[3];
        std::int32_t kind;
        double tol;
        std::int32_t inside;
    } cases[] = {
        {{0.2, 0.3, 0.5}, 1, 0.0, 1},     {{-0.01, 0.5, 0.51}, 1, 0.0, 0},
        {{-0.01, 0.5, 0.51}, 3, 0.02, 1}, {{0.5, -1.0, 0.0}, 2, 0.0, 1},
        {{1.05, 0.0, 0.0}, 2, 0.01, 0},   {{1.05, 0.0, 0.0}, 6, 0.1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(natural_point_inside(c.c, c.kind, c.tol), c.inside) << c.kind << ' ' << c.c[0];
}

} // namespace
} // namespace elementtest
