// The refit kernels of higher-order nodes as pure functions: the straight cubic hexahedron, the
// displacement values of edge, face and element interiors (translations map to themselves, and
// values made by the interpolation the rules invert come back).

#include "mesh/high_order_refit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

using namespace tervane;

namespace {

// Node arrays of n nodes, 3 reals each.
struct Nodes {
    std::vector<double> x, x0, u;
    explicit Nodes(int n) : x(3 * std::size_t(n), 0.0), x0(x), u(x) {}
    double& d(int node, int k) { return x[3 * std::size_t(node - 1) + std::size_t(k)]; }
    double& v(int node, int k) { return u[3 * std::size_t(node - 1) + std::size_t(k)]; }
};

// One-dimensional weight of the cubic rules at an interior place p (1 or 2 of 0..3) of the node
// at place q: 4/9 the nearer end, 8/27 the nearer interior node, 4/27 the farther, 1/9 the other
// end.
double line_share(int p, int q) {
    static constexpr double kNear[4] = {4.0 / 9.0, 8.0 / 27.0, 4.0 / 27.0, 1.0 / 9.0};
    return p == 1 ? kNear[q] : kNear[3 - q];
}

// Grid places of the 64 nodes of a cubic hexahedron in its local order.
std::array<std::array<int, 3>, 64> hexc_places() {
    const int c[8][3] = {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0},
                         {0, 0, 3}, {3, 0, 3}, {3, 3, 3}, {0, 3, 3}};
    const int edges[12][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 6}, {6, 7},
                              {7, 8}, {8, 5}, {1, 5}, {2, 6}, {3, 7}, {4, 8}};
    const int faces[6][4] = {{1, 5, 8, 4}, {2, 3, 7, 6}, {1, 2, 6, 5},
                             {4, 8, 7, 3}, {1, 4, 3, 2}, {5, 6, 7, 8}};
    std::array<std::array<int, 3>, 64> g{};
    for (int k = 0; k < 8; ++k)
        g[std::size_t(k)] = {c[k][0], c[k][1], c[k][2]};
    const auto mix = [&](const std::vector<std::pair<int, int>>& w, int node) {
        std::array<int, 3> p{};
        for (int k = 0; k < 3; ++k) {
            int s = 0;
            for (auto [corner, share] : w)
                s += share * c[corner - 1][k];
            p[std::size_t(k)] = s / 9;
        }
        g[std::size_t(node - 1)] = p;
    };
    for (int e = 0; e < 12; ++e) {
        mix({{edges[e][0], 6}, {edges[e][1], 3}}, 2 * (e + 1) + 7);
        mix({{edges[e][0], 3}, {edges[e][1], 6}}, 2 * (e + 1) + 8);
    }
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k)
            mix({{faces[f][k], 4}, {faces[f][(k + 1) % 4], 2}, {faces[f][(k + 3) % 4], 2},
                 {faces[f][(k + 2) % 4], 1}},
                4 * (f + 1) + 29 + k);
    for (int k = 0; k < 8; ++k) {
        std::array<int, 3> p{};
        for (int j = 0; j < 3; ++j)
            p[std::size_t(j)] = c[k][j] == 0 ? 1 : 2;
        g[std::size_t(56 + k)] = p;
    }
    return g;
}

} // namespace

TEST(HexcStraighten, MovedCornersPlaceTheirEdgesAndFacesAndAlwaysTheInterior) {
    const auto g = hexc_places();
    std::vector<std::int32_t> nodes(64);
    for (int k = 0; k < 64; ++k)
        nodes[std::size_t(k)] = k + 1;
    // A straight element stays as it is, whatever is flagged.
    std::vector<double> straight(192);
    for (int k = 0; k < 64; ++k)
        for (int j = 0; j < 3; ++j)
            straight[std::size_t(3 * k + j)] = g[std::size_t(k)][std::size_t(j)] / 3.0;
    {
        std::vector<double> p = straight;
        std::vector<std::int32_t> flags(64, 1);
        hexc_straighten_nodes(nodes.data(), p.data(), flags.data());
        for (std::size_t k = 0; k < p.size(); ++k)
            EXPECT_NEAR(p[k], straight[k], 1e-15) << k;
    }
    // Every higher-order node out of place: which come back depends on the flagged corners.
    const struct {
        std::vector<int> flagged;
        std::vector<int> placed; // besides the corners and the interior nodes 57..64
    } cases[] = {
        {{}, {}},
        {{1}, {9, 10, 15, 16, 25, 26, 33, 34, 35, 36, 41, 42, 43, 44, 49, 50, 51, 52}},
    };
    for (const auto& c : cases) {
        std::vector<double> p = straight;
        for (std::size_t k = 24; k < p.size(); ++k)
            p[k] += 0.125;
        std::vector<std::int32_t> flags(64, 0);
        for (int k : c.flagged)
            flags[std::size_t(k - 1)] = 1;
        hexc_straighten_nodes(nodes.data(), p.data(), flags.data());
        for (int k = 9; k <= 64; ++k) {
            const bool placed = k >= 57 || std::find(c.placed.begin(), c.placed.end(), k) !=
                                               c.placed.end();
            EXPECT_EQ(flags[std::size_t(k - 1)], placed ? 1 : 0) << k;
            const double off = placed ? 0.0 : 0.125;
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(p[std::size_t(3 * (k - 1) + j)], straight[std::size_t(3 * (k - 1) + j)] + off,
                            1e-15)
                    << k;
        }
    }
}

// The values the rules are checked against by hand.
TEST(HigherOrderRefit, EdgeAndFaceValues) {
    const struct {
        int order;
        double dc, dg, uc, ug;
    } edges[] = {
        {3, 1.0, 1.0, 2.25, 2.25},
        {3, 1.0, 0.0, 4.5, -2.25},
        {2, 1.0, 0.0, 4.0, 0.0},
    };
    for (const auto& c : edges) {
        Nodes n(4);
        n.d(3, 0) = c.dc;
        n.d(4, 0) = c.dg;
        const std::int32_t rec[6] = {1, 2, 3, c.order == 3 ? 4 : 0, c.order, c.order};
        edge_interior_nodes_refit(rec, 1, n.x.data(), n.x0.data(), n.u.data());
        EXPECT_DOUBLE_EQ(n.v(3, 0), c.uc) << c.order;
        EXPECT_DOUBLE_EQ(n.v(4, 0), c.ug) << c.order;
    }
    // A nine-node face, corners and edge nodes at rest, the centre moved by 1: 16, the inverse
    // of the centre's share 1/16.
    Nodes n(9);
    n.d(9, 2) = 1.0;
    const std::int32_t face[6] = {1, 2, 3, 4, 4, 4};
    const std::int32_t ptr[2] = {1, 6};
    const std::int32_t list[5] = {5, 6, 7, 8, 9};
    face_interior_nodes_refit(face, 1, ptr, list, n.x.data(), n.x0.data(), n.u.data());
    EXPECT_DOUBLE_EQ(n.v(9, 2), 16.0);
}

// A rigid translation t: every node moved by t with the lower-order values t gives t at every
// refitted node, for each rule.
TEST(HigherOrderRefit, TranslationsMapToThemselves) {
    const double t[3] = {0.25, -1.5, 3.0};
    // Edges of order 2 and 3 on nodes 1..5, a nine-node face on 6..14, a ten-node triangle on
    // 15..24, a sixteen-node face on 25..40.
    Nodes n(40);
    for (int node = 1; node <= 40; ++node)
        for (int k = 0; k < 3; ++k) {
            n.x0[3 * std::size_t(node - 1) + std::size_t(k)] = 0.1 * node;
            n.d(node, k) = 0.1 * node + t[k];
        }
    const std::vector<int> lower = {1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                                    25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};
    for (int node : lower)
        for (int k = 0; k < 3; ++k)
            n.v(node, k) = t[k];
    const std::int32_t edges[12] = {1, 2, 3, 0, 2, 2, 1, 2, 4, 5, 3, 3};
    edge_interior_nodes_refit(edges, 2, n.x.data(), n.x0.data(), n.u.data());
    const std::int32_t faces[18] = {6, 7, 8, 9, 4, 4, 15, 16, 17, 0, 5, 5, 25, 26, 27, 28, 6, 6};
    std::vector<std::int32_t> list = {10, 11, 12, 13, 14, 18, 19, 20, 21, 22, 23, 24};
    for (int k = 29; k <= 40; ++k)
        list.push_back(k);
    const std::int32_t ptr[4] = {1, 6, 13, 25};
    face_interior_nodes_refit(faces, 3, ptr, list.data(), n.x.data(), n.x0.data(), n.u.data());
    for (int node : {3, 4, 5, 14, 24, 37, 38, 39, 40})
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(n.v(node, k), t[k], 1e-12) << node;
}

// Sixteen-node faces and cubic hexahedra: a displacement field interpolated from random nodal
// values with the products of the one-dimensional shares gives those values back at the interior nodes.
TEST(HigherOrderRefit, CubicInteriorsInvertTheirInterpolation) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    const auto g = hexc_places();
    Nodes n(64);
    std::vector<double> truth(192);
    for (double& v : truth)
        v = value(random);
    // Coupling lists of the interior nodes: all 64 nodes with their weights at the node.
    std::vector<std::int32_t> icon1(65, 1), icon2;
    std::vector<double> rcon2;
    for (int node = 1; node <= 64; ++node) {
        icon1[std::size_t(node - 1)] = static_cast<std::int32_t>(icon2.size()) + 1;
        if (node < 57) continue;
        const auto& p = g[std::size_t(node - 1)];
        for (int m = 1; m <= 64; ++m) {
            const auto& q = g[std::size_t(m - 1)];
            icon2.push_back(m);
            rcon2.push_back(line_share(p[0], q[0]) * line_share(p[1], q[1]) * line_share(p[2], q[2]));
        }
    }
    icon1[64] = static_cast<std::int32_t>(icon2.size()) + 1;
    for (int node = 1; node <= 64; ++node)
        for (int k = 0; k < 3; ++k) {
            if (node <= 56) n.v(node, k) = truth[3 * std::size_t(node - 1) + std::size_t(k)];
            double d = 0.0;
            for (std::int32_t j = icon1[std::size_t(node - 1)]; j < icon1[std::size_t(node)]; ++j)
                d += rcon2[std::size_t(j - 1)] * truth[3 * std::size_t(icon2[std::size_t(j - 1)] - 1) + std::size_t(k)];
            n.d(node, k) = node <= 56 ? 0.0 : d;
        }
    std::vector<std::int32_t> nodes(64);
    for (int k = 0; k < 64; ++k)
        nodes[std::size_t(k)] = k + 1;
    hexc_interior_nodes_refit(nodes.data(), 1, n.x.data(), n.x0.data(), n.u.data(), icon1.data(),
                              icon2.data(), rcon2.data());
    for (int node = 57; node <= 64; ++node)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(n.v(node, k), truth[3 * std::size_t(node - 1) + std::size_t(k)], 1e-12)
                << node;

    // Face 3 of the element (corners 1, 2, 6, 5): its places in the face's own grid.
    Nodes f(16);
    const int face_nodes[16] = {1, 2, 6, 5, 9, 10, 27, 28, 18, 17, 26, 25, 41, 42, 43, 44};
    const auto& c1 = g[0];
    for (int j = 0; j < 16; ++j)
        for (int k = 0; k < 3; ++k) {
            const double v = truth[3 * std::size_t(face_nodes[j] - 1) + std::size_t(k)];
            if (j < 12) {
                f.v(j + 1, k) = v;
                continue;
            }
            // Interior node at (a, b) of the face (a along 1 -> 2, b along 1 -> 5).
            const auto& p = g[std::size_t(face_nodes[j] - 1)];
            double d = 0.0;
            for (int m = 0; m < 16; ++m) {
                const auto& q = g[std::size_t(face_nodes[m] - 1)];
                d += line_share(p[0] - c1[0], q[0] - c1[0]) * line_share(p[2] - c1[2], q[2] - c1[2]) *
                     truth[3 * std::size_t(face_nodes[m] - 1) + std::size_t(k)];
            }
            f.d(j + 1, k) = d;
        }
    const std::int32_t rec[6] = {1, 2, 3, 4, 6, 6};
    const std::int32_t ptr[2] = {1, 13};
    const std::int32_t list[12] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    face_interior_nodes_refit(rec, 1, ptr, list, f.x.data(), f.x0.data(), f.u.data());
    for (int j = 12; j < 16; ++j)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(f.v(j + 1, k), truth[3 * std::size_t(face_nodes[j] - 1) + std::size_t(k)],
                        1e-12)
                << j;
}
