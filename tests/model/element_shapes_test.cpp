// Shape values and weights of the linear element types at natural points.

#include "model/element_shapes.hpp"

#include <gtest/gtest.h>

using namespace tervane;

namespace {

TEST(ElementShapes, ValuesSumToOneAndInterpolateTheCorners) {
    const struct {
        std::int32_t type;
        int nodes;
        double p[4];
    } cases[] = {{1, 4, {0.1, 0.2, 0.3, 0.4}},  {2, 8, {0.3, -0.5, 0.7, 0}},
                 {7, 6, {0.2, 0.3, 0.5, -0.4}}, {91, 3, {0.2, 0.3, 0.5, 0}},
                 {92, 4, {0.5, -0.25, 0, 0}},   {101, 2, {0.3, 0, 0, 0}}};
    for (const auto& c : cases) {
        double n[8] = {-1, -1, -1, -1, -1, -1, -1, -1}, w[8];
        shape_values(c.p, c.type, n);
        shape_weights(c.p, c.type, w);
        double sum = 0.0;
        for (int k = 0; k < c.nodes; ++k) {
            sum += n[k];
            EXPECT_EQ(w[k], n[k]) << c.type;
        }
        EXPECT_NEAR(sum, 1.0, 1e-14) << c.type;
        if (c.nodes < 8) {
            EXPECT_EQ(n[c.nodes], -1.0) << c.type; // nothing beyond the nodes
        }
    }
    // Hexahedron corner 7 is (+, +, +); the line runs from node 1 at s = 0.
    double n[8];
    const double corner7[4] = {1, 1, 1, 0};
    shape_values(corner7, 2, n);
    EXPECT_EQ(n[6], 1.0);
    EXPECT_EQ(n[0], 0.0);
    const double s[4] = {0.25, 0, 0, 0};
    shape_values(s, 101, n);
    EXPECT_EQ(n[0], 0.75);
    // The linear pentahedron puts a on nodes 5 and 6.
    const double a1[4] = {1, 0, 0, -1};
    shape_values(a1, 7, n);
    EXPECT_EQ(n[4], 1.0);
    // An unbuilt code leaves the output untouched.
    double untouched[2] = {7, 7};
    shape_values(s, 3, untouched);
    EXPECT_EQ(untouched[0], 7.0);
}

} // namespace
