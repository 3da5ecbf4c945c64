// Point location in linear solids and the nearest line hit on triangles, as hole trimming uses
// them.

#include "mesh/hole_geometry.hpp"

#include <gtest/gtest.h>

#include <array>

using tervane::linear_element_contains_point;
using tervane::triangle_line_nearest_hit;

namespace {

constexpr double kTet[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr double kHex[24] = {0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 1, 0,
                             0, 0, 1, 2, 0, 1, 2, 1, 1, 0, 1, 1};
// Triangle (1, 2, 5) at z = 0, (4, 3, 6) at z = 1.
constexpr double kPrism[18] = {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1};

TEST(HoleGeometry, PointsInsideAndOutsideEachKind) {
    struct Case {
        std::int32_t kind;
        const double* corners;
        std::array<double, 3> x;
        std::int32_t inside;
    };
    const Case cases[] = {
        {1, kTet, {0.2, 0.2, 0.2}, 1},   {1, kTet, {0.5, 0.5, 0.0}, 1}, // on a face
        {1, kTet, {0.5, 0.5, -1e-5}, 0},                                // just below it
        {1, kTet, {0.6, 0.6, 0.1}, 0},   {2, kHex, {1.9, 0.5, 0.5}, 1},
        {2, kHex, {2.1, 0.5, 0.5}, 0},   {2, kHex, {1.0, 1.5, 0.5}, 0},
        {7, kPrism, {0.2, 0.2, 0.5}, 1}, {7, kPrism, {0.0, 1.0, 0.0}, 1}, // corner 5
        {7, kPrism, {0.6, 0.6, 0.5}, 0}, {7, kPrism, {0.2, 0.2, 1.2}, 0},
        {3, kTet, {0.2, 0.2, 0.2}, 0}, // not a linear kind
    };
    for (const Case& c : cases)
        EXPECT_EQ(linear_element_contains_point(c.kind, c.corners, c.x.data()), c.inside)
            << c.kind << " " << c.x[0] << " " << c.x[1] << " " << c.x[2];
}

TEST(HoleGeometry, NearestHitAlongTheLine) {
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
    const double down[3] = {0, 0, -1};
    double best = 1.0e20;
    const double x[3] = {0.25, 0.25, 2.0};
    double hit[3] = {x[0], x[1], x[2]};
    triangle_line_nearest_hit(a, b, c, x, down, best, hit);
    EXPECT_DOUBLE_EQ(best, 2.0);
    EXPECT_NEAR(hit[2], 0.0, 1e-15);

    // A hit at the same distance keeps the first; a nearer one replaces it.
    const double a2[3] = {0, 0, 1}, b2[3] = {1, 0, 1}, c2[3] = {0, 1, 1};
    const double b3[3] = {1, 0, 0.0}, c3[3] = {0, 1, 0.0};
    triangle_line_nearest_hit(a, b3, c3, x, down, best, hit);
    EXPECT_DOUBLE_EQ(best, 2.0);
    triangle_line_nearest_hit(a2, b2, c2, x, down, best, hit);
    EXPECT_DOUBLE_EQ(best, 1.0);

    // On an edge counts; a line parallel to the plane, or beyond the tolerance, does not.
    best = 1.0e20;
    const double on_edge[3] = {0.5, 0.0, 2.0};
    triangle_line_nearest_hit(a, b, c, on_edge, down, best, hit);
    EXPECT_DOUBLE_EQ(best, 2.0);
    best = 1.0e20;
    const double along_x[3] = {1, 0, 0};
    triangle_line_nearest_hit(a, b, c, x, along_x, best, hit);
    EXPECT_EQ(best, 1.0e20);
    const double outside[3] = {0.6, 0.6, 2.0};
    triangle_line_nearest_hit(a, b, c, outside, down, best, hit);
    EXPECT_EQ(best, 1.0e20);
}

} // namespace
