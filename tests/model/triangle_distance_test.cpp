// Distance from a point to a triangle: inside the face's shadow, beyond an edge, beyond a
// corner, and a triangle squeezed onto a line.
#include "model/triangle_distance.hpp"

#include <gtest/gtest.h>

#include <cmath>

using tervane::point_triangle_distance;

TEST(TriangleDistance, PointToTriangleDistance) {
    const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {0, 2, 0};
    const double line[3] = {4, 0, 0};
    const struct {
        double p[3];
        const double* corner;
        double distance;
    } cases[] = {
        {{0.5, 0.5, 3.0}, c, 3.0},            // above the face
        {{0.5, -0.2, 0.0}, c, 0.2},           // beside edge ab
        {{2.0, 2.0, 0.0}, c, std::sqrt(2.0)}, // beyond the slanted edge
        {{-3.0, -4.0, 0.0}, c, 5.0},          // beyond corner a
        {{3.0, 0.0, 1.0}, c, std::sqrt(2.0)}, // beyond corner b
        {{1.0, 1.0, 0.0}, line, 1.0},         // degenerate: nearest point of the line
        {{5.0, 0.0, 0.0}, line, 1.0},
    };
    for (const auto& k : cases)
        EXPECT_NEAR(point_triangle_distance(a, b, k.corner, k.p), k.distance, 1e-12)
            << k.p[0] << " " << k.p[1] << " " << k.p[2];
}
