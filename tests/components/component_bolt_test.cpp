/*
 * Checks the bolt, nut and washer mesh templates against closed-form geometry. For each piece the
 * test compares the counts and the extent along y, then proves that the element entries are valid
 * node numbers, and only then sums the volumes, since piece_volume uses those entries as indices.
 * hex_volume gives each element's volume and smallest Jacobian, and the smallest over the piece
 * must be positive.
 */
#include "components/bolt_templates.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using tervane::bolt_template;
using tervane::BoltPiece;

namespace {

using P = std::array<double, 3>;

// Determinant with rows a, b and c, positive when they form a right-handed set; swapping two
// arguments would flip the sign of the volumes.
double triple(const P& a, const P& b, const P& c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// Volume of a linear hexahedron by the 2x2x2 Gauss rule, exact for the trilinear map; the
// smallest point Jacobian tells an inverted or folded element.
double hex_volume(const std::array<P, 8>& x, double& smallest_jacobian) {
    constexpr int s[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                             {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    const double g = 1.0 / std::sqrt(3.0);
    double volume = 0.0;
    smallest_jacobian = 1e300;
    for (int q = 0; q < 8; ++q) {
        const double xi[3] = {s[q][0] * g, s[q][1] * g, s[q][2] * g};
        P d[3] = {};
        for (int a = 0; a < 8; ++a)
            for (int k = 0; k < 3; ++k) {
                // Derivative of corner a's shape function along direction k: the factor of k
                // itself drops out and leaves only its sign.
                double dn = 0.125 * s[a][k];
                for (int m = 0; m < 3; ++m)
                    if (m != k) dn *= 1.0 + s[a][m] * xi[m];
                for (int c = 0; c < 3; ++c)
                    d[k][c] += dn * x[a][c];
            }
        const double j = triple(d[0], d[1], d[2]);
        smallest_jacobian = std::min(smallest_jacobian, j);
        // All eight Gauss weights are 1. A unit cube has Jacobian 1/8 at each point, which sums to
        // 1.
        volume += j;
    }
    return volume;
}

double piece_volume(BoltPiece piece, double& smallest_jacobian) {
    const auto& t = bolt_template(piece);
    double v = 0.0;
    smallest_jacobian = 1e300;
    for (const auto& e : t.elements) {
        std::array<P, 8> x;
        // Element entries number the nodes from 1.
        for (int a = 0; a < 8; ++a)
            x[a] = t.nodes[static_cast<std::size_t>(e[a] - 1)];
        double j = 0.0;
        v += hex_volume(x, j);
        smallest_jacobian = std::min(smallest_jacobian, j);
    }
    return v;
}

} // namespace

TEST(BoltTemplates, CountsLevelsAndPositiveVolumes) {
    // The nut is the hexagon less a 12-gon hole, (280.592 - 108) * 6.253 = about 1079.2; the
    // washer is a 12-sided ring, 261.5085 * 1.876 = about 490.6.
    const struct {
        BoltPiece piece;
        std::size_t nodes, elements;
        double lowest, highest, volume;
    } cases[] = {
        // Head: hexagon of 18 across flats, 6.253 high; shank: 12-gon of radius 6.
        {BoltPiece::bolt, 161, 87, -27.253, 6.253,
         0.5 * std::sqrt(3.0) * 324.0 * 6.253 + 108.0 * 27.253},
        {BoltPiece::nut, 60, 15, -26.053, -19.8,
         (0.5 * std::sqrt(3.0) * 324.0 - 108.0) * (26.053 - 19.8)},
        {BoltPiece::washer, 48, 12, -1.956, -0.08,
         6.0 * (11.28 * 11.28 - 6.33 * 6.33) * 0.5 * (1.956 - 0.08)},
    };
    for (const auto& c : cases) {
        const auto& t = bolt_template(c.piece);
        EXPECT_EQ(t.nodes.size(), c.nodes);
        EXPECT_EQ(t.elements.size(), c.elements);
        double lo = 1e300, hi = -1e300;
        for (const auto& n : t.nodes) {
            lo = std::min(lo, n[1]);
            hi = std::max(hi, n[1]);
        }
        EXPECT_DOUBLE_EQ(lo, c.lowest);
        EXPECT_DOUBLE_EQ(hi, c.highest);
        // Every node is used and every element names existing nodes.
        std::vector<int> used(t.nodes.size() + 1, 0);
        for (const auto& e : t.elements)
            for (int a : e) {
                // A failed ASSERT leaves the test before the number is used as an index.
                ASSERT_GE(a, 1);
                ASSERT_LE(a, static_cast<int>(t.nodes.size()));
                used[static_cast<std::size_t>(a)] = 1;
            }
        for (std::size_t n = 1; n < used.size(); ++n)
            EXPECT_EQ(used[n], 1) << n;
        double smallest = 0.0;
        EXPECT_NEAR(piece_volume(c.piece, smallest), c.volume, 1e-9 * c.volume);
        EXPECT_GT(smallest, 0.0);
    }
}
