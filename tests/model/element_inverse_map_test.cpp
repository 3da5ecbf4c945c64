// The inverse map of the shells: a projection onto the face, a quadrilateral whose fourth node
// repeats its third taken as a triangle.
#include "model/element_shapes.hpp"

#include "element_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace elementtest {
namespace {

using ShellInverseMap = ElementModel;

// Shell 1 (type 92 element 1, code 100 element 1) is the rectangle x = 4, 0 <= y <= 1,
// 0 <= z <= 3; shell 2 (type 91 element 1, code 100 element 2) the triangle of nodes 13, 14,
// 15, stored with its third node twice.
TEST_F(ShellInverseMap, PointsProjectOntoTheFace) {
    const double off_rectangle[3] = {4.5, 0.5, 1.5};
    double s[4] = {9, 9, 9, 9};
    for (const std::int32_t t : {92, 100}) {
        solid_inverse_map(1, t, off_rectangle, s, 0.0);
        EXPECT_NEAR(s[0], 0.0, 1e-12) << t;
        EXPECT_NEAR(s[1], 0.0, 1e-12) << t;
        EXPECT_EQ(s[2], 0.0) << t;
        EXPECT_NEAR(std::fabs(s[3]), 0.5, 1e-12) << t;
    }
    // The triangle's centroid, raised along the normal of the triangle (13, 14, 15).
    const double a[3] = {1, 0.5, 5}, b[3] = {6, 0, 0}, c[3] = {6, 2, 0};
    double u[3], v[3], n[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = b[i] - a[i];
        v[i] = c[i] - a[i];
    }
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    double p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = (a[i] + b[i] + c[i]) / 3.0 + 0.25 * n[i] / len;
    for (const auto& [e, t] : {std::pair{1, 91}, std::pair{2, 100}}) {
        solid_inverse_map(e, t, p, s, 0.0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(s[k], 1.0 / 3.0, 1e-12) << t;
        EXPECT_NEAR(std::fabs(s[3]), 0.25, 1e-12) << t;
    }
}

} // namespace
} // namespace elementtest
