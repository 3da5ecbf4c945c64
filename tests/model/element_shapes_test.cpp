// Shape values and weights of every element type at natural points, and the distance of a
// natural point from its reference element.

#include "model/element_shapes.hpp"
#include "model/element_types.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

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
}

// A code that is no element type leaves the output as it was.
TEST(ElementShapes, UnknownCodesLeaveTheOutputAlone) {
    const double p[4] = {0.25, 0.25, 0.25, 0.25};
    for (const std::int32_t code : {0, 10, 150}) {
        double n[4] = {7, 7, 7, 7}, w[4] = {7, 7, 7, 7}, f[4] = {7, 7, 7, 7};
        shape_values(p, code, n);
        shape_weights(p, code, w);
        solid_shape(code, p, f);
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(n[k] == 7.0 && w[k] == 7.0 && f[k] == 7.0) << code;
    }
}

// The shared evaluation against each family's own shape routine, inside and outside the
// element (coordinates of the tetrahedra and the higher pentahedra summing to 1).
TEST(ElementShapes, ValuesAreTheFamilyShapesOfEverySolidType) {
    const double points[][4][4] = {
        // tetrahedra                        hexahedra
        {{0.1, 0.2, 0.3, 0.4}, {1.3, -0.2, 0.1, -0.2}, {0.3, -0.5, 0.7, 0}, {1.4, -1.2, 0.2, 0}},
        // pentahedra: inside, outside
        {{0.2, 0.3, 0.5, -0.4},
         {1.2, -0.5, 0.3, 1.3},
         {0.5, 0.1, 0.4, 0.9},
         {-0.2, 0.6, 0.6, -1.4}},
    };
    for (std::int32_t t = 1; t <= 9; ++t) {
        const bool tet = t == 1 || t == 3 || t == 5, hex = t == 2 || t == 4 || t == 6;
        const int row = tet || hex ? 0 : 1, first = hex ? 2 : 0;
        for (int k = first; k < first + 2 + (row == 1 ? 2 : 0) && k < 4; ++k) {
            const double* p = points[row][k];
            double expected[64], got[64];
            shape_values(p, t, expected);
            solid_shape(t, p, got);
            double largest = 0.0;
            for (int n = 0; n < element_node_count(t); ++n) {
                EXPECT_NEAR(got[n], expected[n], 1e-13)
                    << "type " << t << " point " << k << " node " << n + 1;
                largest = std::max(largest, std::fabs(got[n]));
            }
            EXPECT_GT(largest, 0.0); // something was written
        }
    }
}

// 1 at the own node and 0 at every other one, for the types whose nodes are placed by a table
// here: the quadratic and cubic hexahedra and the cubic tetrahedron.
TEST(ElementShapes, HigherHexahedraAndCubicTetrahedronInterpolateTheirNodes) {
    std::vector<std::array<double, 4>> hexq, hexc, tetc;
    const int quad[27][3] = {
        {-1, -1, -1}, {1, -1, -1}, {1, 1, -1},  {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1},
        {-1, 1, 1},   {0, -1, -1}, {1, 0, -1},  {0, 1, -1},  {-1, 0, -1}, {0, -1, 1}, {1, 0, 1},
        {0, 1, 1},    {-1, 0, 1},  {-1, -1, 0}, {1, -1, 0},  {1, 1, 0},   {-1, 1, 0}, {-1, 0, 0},
        {1, 0, 0},    {0, -1, 0},  {0, 1, 0},   {0, 0, -1},  {0, 0, 1},   {0, 0, 0}};
    for (const auto& q : quad)
        hexq.push_back({double(q[0]), double(q[1]), double(q[2]), 0});
    const double level[5] = {0, -1, -1.0 / 3.0, 1.0 / 3.0, 1};
    for (std::int32_t n = 1; n <= 64; ++n) {
        const std::int8_t* i = hexc_node_index(n);
        hexc.push_back({level[i[0]], level[i[1]], level[i[2]], 0});
    }
    const int edge[6][2] = {{0, 1}, {1, 2}, {2, 0}, {1, 3}, {2, 3}, {0, 3}};
    const int face[4][3] = {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}, {0, 2, 3}};
    for (int c = 0; c < 4; ++c) {
        std::array<double, 4> l{0, 0, 0, 0};
        l[static_cast<std::size_t>(c)] = 1;
        tetc.push_back(l);
    }
    for (const auto& e : edge)
        for (const int near : {0, 1}) {
            std::array<double, 4> l{0, 0, 0, 0};
            l[static_cast<std::size_t>(e[near])] = 2.0 / 3.0;
            l[static_cast<std::size_t>(e[1 - near])] = 1.0 / 3.0;
            tetc.push_back(l);
        }
    for (const auto& f : face) {
        std::array<double, 4> l{0, 0, 0, 0};
        for (const int c : f)
            l[static_cast<std::size_t>(c)] = 1.0 / 3.0;
        tetc.push_back(l);
    }
    const struct {
        std::int32_t type;
        const std::vector<std::array<double, 4>>& nodes;
    } cases[] = {{4, hexq}, {6, hexc}, {5, tetc}};
    for (const auto& c : cases) {
        ASSERT_EQ(static_cast<int>(c.nodes.size()), element_node_count(c.type));
        for (std::size_t m = 0; m < c.nodes.size(); ++m) {
            double n[64];
            shape_values(c.nodes[m].data(), c.type, n);
            for (std::size_t k = 0; k < c.nodes.size(); ++k)
                EXPECT_NEAR(n[k], k == m ? 1.0 : 0.0, 1e-14)
                    << "type " << c.type << " at node " << m + 1 << ", node " << k + 1;
        }
    }
}

// Inside the element the weights are non-negative, sum to 1 and are 1 at the own corner.
TEST(ElementShapes, WeightsAreANonNegativePartitionOfUnity) {
    const double inside[][4] = {{0.1, 0.2, 0.3, 0.4}, {0.7, 0.1, 0.1, 0.1}, {0.25, 0.25, 0.5, 0}};
    const double box[][4] = {{0.3, -0.5, 0.7, 0}, {-1, 1, -0.2, 0}, {0.9, 0.9, 0.9, 0}};
    const double prism[][4] = {{0.2, 0.3, 0.5, -0.4}, {0.6, 0.1, 0.3, 1.0}, {0, 0.5, 0.5, 0.1}};
    for (std::int32_t t = 1; t <= 9; ++t) {
        const bool tet = t == 1 || t == 3 || t == 5, hex = t == 2 || t == 4 || t == 6;
        const auto& points = tet ? inside : (hex ? box : prism);
        for (const auto& p : points) {
            double w[64];
            shape_weights(p, t, w);
            double sum = 0.0;
            for (int n = 0; n < element_node_count(t); ++n) {
                EXPECT_GE(w[n], 0.0) << t << " " << n;
                sum += w[n];
            }
            EXPECT_NEAR(sum, 1.0, 1e-14) << t;
        }
        // At corner 1 (types 8 and 9 read node 1's coordinate first, type 7 third).
        const double corner[4] = {
            tet ? 1.0 : (hex ? -1.0 : (t == 7 ? 0.0 : 1.0)), tet ? 0.0 : (hex ? -1.0 : 0.0),
            tet ? 0.0 : (hex ? -1.0 : (t == 7 ? 1.0 : 0.0)), tet ? 0.0 : (hex ? 0.0 : -1.0)};
        double w[64];
        shape_weights(corner, t, w);
        EXPECT_NEAR(w[0], 1.0, 1e-15) << t;
    }
    // A mid-edge point of the quadratic tetrahedron: 3/8 on each corner and 1/4 on the edge node.
    const double mid[4] = {0.5, 0.5, 0, 0};
    double w[20];
    shape_weights(mid, 3, w);
    const double expected[10] = {0.375, 0.375, 0, 0, 0.25, 0, 0, 0, 0, 0};
    for (int n = 0; n < 10; ++n)
        EXPECT_DOUBLE_EQ(w[n], expected[n]) << n;
    // The quadratic hexahedron's centre: 3/8, 1/4, 3/8 per direction.
    const double centre[4] = {0, 0, 0, 0};
    double h[27];
    shape_weights(centre, 4, h);
    EXPECT_DOUBLE_EQ(h[0], 0.375 * 0.375 * 0.375);
    EXPECT_DOUBLE_EQ(h[8], 0.25 * 0.375 * 0.375);
    EXPECT_DOUBLE_EQ(h[26], 0.25 * 0.25 * 0.25);
}

// The linear pentahedron puts its first coordinate on nodes 5 and 6, the higher ones on nodes
// 1 and 4.
TEST(ElementShapes, PentahedraOwnTheirFirstCoordinateDifferently) {
    const double p[4] = {1, 0, 0, -1};
    double n[40];
    shape_values(p, 7, n);
    EXPECT_EQ(n[4], 1.0);
    EXPECT_EQ(n[0], 0.0);
    for (const std::int32_t t : {8, 9}) {
        shape_values(p, t, n);
        EXPECT_DOUBLE_EQ(n[0], 1.0) << t;
        EXPECT_DOUBLE_EQ(n[4], 0.0) << t;
    }
}

TEST(ElementShapes, OutsideDistance) {
    const struct {
        std::int32_t type;
        double s[4], tolerance, distance;
        std::int32_t inside;
    } cases[] = {
        {1, {0.25, 0.25, 0.25, 0.25}, 0.0, 0.0, 1},
        {1, {-0.1, 0.4, 0.4, 0.3}, 0.05, 0.1, 0},
        {3, {-0.1, 0.4, 0.4, 0.3}, 0.1, 0.1, 1},
        {2, {1.2, 0, 0.5, 0}, 0.1, 0.2, 0},
        {6, {0.3, -0.9, 0.5, 123}, 0.0, 0.0, 1}, // the fourth place is not read
        {7, {0.2, 0.3, 0.5, 1.3}, 0.1, 0.3, 0},
        {9, {0.5, 0.6, -0.1, 0.5}, 0.0, 0.1, 0},
        {8, {0.2, 0.3, 0.5, -1.0}, 0.0, 0.0, 1},
        {91, {0.2, -0.3, 1.1, 0.0}, 0.0, 0.3, 0},
        // Markers of a failed inverse map.
        {8, {1e20, 1e20, 1e20, 1e20}, 0.0, 1e20, 0},
        {2, {1e6, -1e6, 0.0, 0.0}, 0.0, 1e6 - 1, 0},
        // A degenerate element's NaN is outside, not 0.
        {7, {std::nan(""), 0.2, 0.2, 0.0}, 0.0, 1e20, 0},
        {1, {0.2, 0.2, 0.2, std::nan("")}, 0.0, 1e20, 0},
    };
    for (const auto& c : cases) {
        double d = -1.0;
        EXPECT_EQ(natural_outside_distance(c.s, c.type, c.tolerance, d), c.inside) << c.type;
        EXPECT_NEAR(d, c.distance, 1e-12) << c.type;
    }
}

} // namespace
