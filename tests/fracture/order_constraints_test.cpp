// Weight lists, dependency lists and levels of the nodes of higher-order meshes: single-order
// meshes, quadratic and cubic hexahedra next to linear ones, and the depth and cycle bounds of
// the levels.

#include "model/mesh_fixture.hpp"

#include "fracture/constraint_lists.hpp"

#include "build/faces_edges_phase.hpp"
#include "connectors/springs.hpp"
#include "elements/high_order_nodes.hpp"
#include "fracture/order_constraints.hpp"
#include "model/feature_counts.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <map>
#include <numeric>
#include <set>

namespace meshtest {
namespace {

// One entry of a node's dependency list, as masters() reads it back: the node hung on and the
// three words that ip_scon2 keeps for that entry, in the order force, kinematic, mass.
struct Master {
    std::int32_t node;
    double force, kinematic, mass;
};

// Builds a small mesh, runs the sizing and set-up of the constraint lists on it, and reads the
// lists back through helpers that take node numbers counted from 1. A test adds nodes and
// elements, calls build() once, then looks at the lists and ends with invariants().
class OrderConstraints : public MeshModel {
  protected:
    // Adds the corners of a unit cube starting at x0 and returns their node numbers, the four at z
    // = 0 counter-clockwise and then the four above them. In the result index 1, 2, 5, 6 is the
    // face x = x0 + 1 and index 0, 3, 4, 7 the face x = x0.
    std::vector<std::int32_t> cube(double x0) {
        std::vector<std::int32_t> c;
        for (auto [x, y, z] : {std::array<double, 3>{0, 0, 0},
                               {1, 0, 0},
                               {1, 1, 0},
                               {0, 1, 0},
                               {0, 0, 1},
                               {1, 0, 1},
                               {1, 1, 1},
                               {0, 1, 1}})
            c.push_back(node(x0 + x, y, z));
        return c;
    }
    // Faces, edges and higher-order nodes as the build makes them, then the lists.
    void build() {
        load();
        // The count returned here is the one before the higher-order nodes, and node_total already
        // includes them, so the difference is what the node arrays have to gain. The coordinate
        // and type arrays are sized next, ahead of the calls that place and flag the nodes n0 + 1
        // to node_total.
        const std::int32_t n0 = faces_edges_tables();
        const std::int32_t added = node_total - n0;
        for (auto a : {ip_node_i2u, ip_node_u2i, ip_node_u2k, ip_node_bc})
            db_resize(a, 0, added);
        db_resize(ip_node_coord, 0, 3LL * node_total);
        db_resize(ip_node_ini_coord, 0, 3LL * node_total);
        db_resize(ip_node_type, 0, node_total);
        db_resize(ip_node_type2, 0, node_total);
        high_order_nodes_place(n0, node_total, node_id_max);
        high_order_node_flags(node_total);
        lists();
    }
    // Sizes, arrays and set-up as the property phases run them.
    void lists() {
        const std::int64_t n = node_total;
        // One pointer more than there are nodes, so the list of the last node also ends at the
        // pointer of the next one.
        db_resize(ip_icon1, 0, n + 1);
        // Two words per node: the start of its masters at 2 k - 1 and its level at 2 k. The extra
        // pair holds the end of the last node's masters at 2 n + 1.
        db_resize(ip_jcon1, 0, 2 * n + 2);
        marks.assign(static_cast<std::size_t>(n), 0);
        std::int32_t c1 = 0, c2 = 0;
        // The sizing pass has to come first: it gives the number of weight entries (c1) and of
        // master entries (c2) that the four arrays below are sized by, and it marks the dependent
        // nodes.
        order_constraint_sizes(marks, c1, c2);
        weights_total = c1;
        masters_total = c2;
        db_resize(ip_icon2, 0, c1);
        db_resize(ip_rcon2, 0, c1);
        db_resize(ip_jcon2, 0, c2);
        db_resize(ip_scon2, 0, 3LL * c2);
        // Pointers into the level groups. Level l runs from entry l up to entry l + 1, so one more
        // pointer than levels is read; the deepest case here has 200 levels.
        for (auto a : {ip_jcon_ptr_free, ip_jcon_ptr_node})
            db_resize(a, 0, 10000);
        for (auto a : {ip_jcon_free, ip_jcon_node, ip_node_merge, ip_merge_type})
            db_resize(a, 0, n);
        // Fills the lists and returns how many dependencies were given up; a test that expects a
        // plain mesh checks that this is 0.
        dropped = order_constraint_setup();
    }

    // Adds up entries that name the same node, so the size of the map is the number of different
    // nodes, while length() counts the raw entries of the list.
    static std::map<std::int32_t, double> weights(std::int32_t k) {
        std::map<std::int32_t, double> w;
        for (std::int32_t e = at(ip_icon1, k); e < at(ip_icon1, k + 1); ++e)
            w[at(ip_icon2, e)] += at(ip_rcon2, e);
        return w;
    }
    static std::int32_t length(std::int32_t k) { return at(ip_icon1, k + 1) - at(ip_icon1, k); }
    static std::vector<Master> masters(std::int32_t k) {
        std::vector<Master> m;
        // The masters end where those of node k + 1 begin, at word 2 (k + 1) - 1 = 2 k + 1; the
        // word between the two is the level and must be stepped over.
        for (std::int32_t e = at(ip_jcon1, 2 * k - 1); e < at(ip_jcon1, 2 * k + 1); ++e)
            m.push_back({at(ip_jcon2, e), at(ip_scon2, 3LL * e - 2), at(ip_scon2, 3LL * e - 1),
                         at(ip_scon2, 3LL * e)});
        return m;
    }
    static std::int32_t level(std::int32_t k) { return at(ip_jcon1, 2 * k); }
    // Holds for a node that still hangs on masters. A node whose dependency was dropped answers
    // false and is listed among the free ones.
    static bool dependent(std::int32_t k) { return at(ip_node_merge, k) == 1; }
    static double distance(std::int32_t a, std::int32_t b) {
        double s = 0.0;
        for (int d = 0; d < 3; ++d) {
            const double v =
                at(ip_node_coord, 3LL * a - 2 + d) - at(ip_node_coord, 3LL * b - 2 + d);
            s += v * v;
        }
        return std::sqrt(s);
    }
    // Nodes of the level groups (free or dependent) with their group.
    static std::map<std::int32_t, std::int32_t> groups(bool dependents) {
        // Collects one of the two families of level groups. The insertion fails for a node already
        // present, so a node listed in two levels, or twice in one, is reported here.
        const auto pointers = dependents ? ip_jcon_ptr_node : ip_jcon_ptr_free;
        const auto list = dependents ? ip_jcon_node : ip_jcon_free;
        std::map<std::int32_t, std::int32_t> g;
        for (std::int32_t l = 1; l <= order_constraint_levels(); ++l)
            for (std::int32_t j = at(pointers, l); j < at(pointers, l + 1); ++j)
                EXPECT_TRUE(g.emplace(at(list, j), l).second) << "node twice: " << at(list, j);
        return g;
    }
    // What holds for every model: each node in exactly one group at its level, lists summing to
    // 1, every dependent node above its masters, every free node at least at its list's levels.
    void invariants() {
        const auto free = groups(false), tied = groups(true);
        for (std::int32_t k = 1; k <= node_total; ++k) {
            SCOPED_TRACE("node " + std::to_string(k));
            const auto& own = dependent(k) ? tied : free;
            // Asserted, not just expected, because the lookup in the next line throws for a node
            // that is in no group.
            ASSERT_EQ(own.count(k), 1u);
            EXPECT_EQ(own.at(k), level(k));
            EXPECT_EQ((dependent(k) ? free : tied).count(k), 0u);
            const auto w = weights(k);
            // The sum of the weight list is held to 2e-5 only, since some stored weights are
            // rounded in the sixth decimal; the force shares below must sum to 1 within 1e-12.
            EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0,
                                        [](double s, const auto& p) { return s + p.second; }),
                        1.0, 2e-5);
            if (dependent(k)) {
                double f = 0.0;
                for (const Master& m : masters(k)) {
                    // Strictly below, so a node and its master can not stand in the same group.
                    // For a free node equality is allowed, because its list contains the node
                    // itself.
                    EXPECT_LT(level(m.node), level(k));
                    f += m.force;
                }
                EXPECT_NEAR(f, 1.0, 1e-12);
            } else {
                for (const auto& [m, x] : w)
                    EXPECT_LE(level(m), level(k));
            }
        }
    }

    // Set by the sizing pass, one entry per node and counted from 0: node k is at k - 1.
    std::vector<std::int32_t> marks;
    // Entry counts from the sizing pass, and the number of dependencies the set-up dropped.
    std::int32_t weights_total = 0, masters_total = 0, dropped = 0;
};

// With no neighbour of another order nothing has to hang on anything, and a list is as long as the
// edge, face or body the node lies in has nodes: 1, 3, 9, 27 for a quadratic hexahedron, 1, 4, 16,
// 64 for a cubic one.
TEST_F(OrderConstraints, OneOrderOnlyGivesListsAndNoMasters) {
    struct Case {
        std::int32_t type, elements;
        std::vector<std::array<std::int32_t, 3>> lengths; // local first, last, length
    };
    // The ranges follow the local node order: corners, edges, faces, interior. For the cubic
    // hexahedron that is 8 corners, 12 x 2 edge nodes up to 32, 6 x 4 face nodes up to 56 and 8
    // inside up to 64. The cubic tetrahedron's face nodes have lists of 10, the nodes of a cubic
    // triangle.
    const Case cases[] = {
        {kHexQuadratic, 2, {{1, 8, 1}, {9, 20, 3}, {21, 26, 9}, {27, 27, 27}}},
        {kHexCubic, 2, {{1, 8, 1}, {9, 32, 4}, {33, 56, 16}, {57, 64, 64}}},
        {kTetQuadratic, 1, {{1, 4, 1}, {5, 10, 3}}},
        {kTetCubic, 1, {{1, 4, 1}, {5, 16, 4}, {17, 20, 10}}},
        {kPrismQuadratic, 1, {{1, 6, 1}, {7, 15, 3}, {16, 18, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        // The test framework prepares the fixture once per test, so each case renews it by hand
        // and empties the mesh description; otherwise the nodes and elements of the last case
        // would stay in the next one.
        SetUp();
        coords.clear();
        family.clear();
        if (c.type == kHexQuadratic || c.type == kHexCubic) {
            const auto a = cube(0), b = cube(1);
            element(c.type, a);
            // The second cube takes its face at x = 1 from a, so the two elements share node
            // numbers there and not merely positions.
            element(c.type, {a[1], b[1], b[2], a[2], a[5], b[5], b[6], a[6]});
        } else {
            const auto a = cube(0);
            if (c.type == kPrismQuadratic)
                element(c.type, {a[0], a[1], a[2], a[4], a[5], a[6]});
            else
                element(c.type, {a[0], a[1], a[3], a[4]});
        }
        build();
        EXPECT_EQ(masters_total, 0);
        EXPECT_EQ(dropped, 0);
        EXPECT_EQ(std::count(marks.begin(), marks.end(), 1), 0);
        for (std::int32_t e = 1; e <= c.elements; ++e)
            for (const auto& [first, last, len] : c.lengths)
                for (std::int32_t k = first; k <= last; ++k)
                    EXPECT_EQ(length(enode(c.type, e, k)), len) << "local node " << k;
        for (std::int32_t k = 1; k <= node_total; ++k)
            EXPECT_FALSE(dependent(k));
        invariants();
        // Active although no node has a master: long weight lists are enough. The linear mesh in
        // the next test gives the opposite answer.
        EXPECT_TRUE(order_constraint_lists_active());
        TearDown();
    }
}

TEST_F(OrderConstraints, LinearMeshKeepsEveryNodeByItself) {
    const auto a = cube(0), b = cube(1);
    element(kHexLinear, a);
    element(kHexLinear, {a[1], b[1], b[2], a[2], a[5], b[5], b[6], a[6]});
    build();
    // One entry per node, the node itself with weight 1, since invariants() asks for a sum of 1.
    EXPECT_EQ(weights_total, node_total);
    EXPECT_EQ(masters_total, 0);
    EXPECT_EQ(order_constraint_levels(), 1);
    EXPECT_FALSE(order_constraint_lists_active());
    invariants();
}

TEST_F(OrderConstraints, QuadraticHexahedronCentreAndFaceCentreWeights) {
    element(kHexQuadratic, cube(0));
    build();
    // The expected values are products of 3/8, 1/4, 3/8 along the three directions: a corner has
    // (3/8)^3 = 27/512, a mid-edge node (3/8)^2 / 4 = 9/256, a face centre 3/8 / 16 = 3/128 and
    // the centre 1/64. With 8, 12, 6 and 1 of them the sum is 1.
    const auto centre = weights(enode(kHexQuadratic, 1, 27));
    ASSERT_EQ(centre.size(), 27u);
    for (std::int32_t k = 1; k <= 27; ++k) {
        const double expected = k <= 8    ? 27.0 / 512
                                : k <= 20 ? 9.0 / 256
                                : k <= 26 ? 3.0 / 128
                                          : 1.0 / 64;
        EXPECT_DOUBLE_EQ(centre.at(enode(kHexQuadratic, 1, k)), expected) << k;
    }
    // Face centre 21: itself 1/16, corners 9/64, mid-edge nodes 3/32, nothing else.
    const std::int32_t f = enode(kHexQuadratic, 1, 21);
    for (const auto& [m, w] : weights(f)) {
        const std::int32_t type = at(ip_node_type, m);
        EXPECT_DOUBLE_EQ(w, m == f ? 0.0625 : type == 1 ? 0.140625 : 0.09375) << m;
        // The other nodes of this face lie 0.5 or 0.707 away, while the nearest corner or mid-edge
        // node off the face is 0.866 away, so the bound of 0.75 catches one that slipped into the
        // list.
        if (m != f) {
            EXPECT_LT(distance(m, f), 0.75);
        }
    }
}

TEST_F(OrderConstraints, QuadraticNextToLinearHangsTheSharedFaceOnItsCorners) {
    const auto a = cube(0), b = cube(1);
    element(kHexLinear, a);
    element(kHexQuadratic, {a[1], b[1], b[2], a[2], a[5], b[5], b[6], a[6]});
    build();
    const std::int32_t shared = element_face_index(2, 1, kHexLinear);
    // The higher-order nodes of the shared face, edges before interior: the first four are
    // mid-edge nodes and the fifth is the face centre.
    const auto ho = face_ho_nodes(shared);
    ASSERT_EQ(ho.size(), 5u);
    const std::set<std::int32_t> corners{a[1], a[2], a[5], a[6]};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE("mid-edge node " + std::to_string(k));
        const auto m = masters(ho[static_cast<std::size_t>(k)]);
        ASSERT_EQ(m.size(), 2u);
        for (const Master& e : m) {
            EXPECT_TRUE(corners.count(e.node));
            EXPECT_NEAR(distance(e.node, ho[static_cast<std::size_t>(k)]), 0.5, 1e-12);
            // The node is equally far from both ends of its edge, so the three kinds of share
            // agree here; they part in the cubic case.
            EXPECT_EQ(e.force, 0.5);
            EXPECT_EQ(e.kinematic, 0.5);
            EXPECT_EQ(e.mass, 0.5);
        }
    }
    const auto centre = masters(ho[4]);
    ASSERT_EQ(centre.size(), 4u);
    std::set<std::int32_t> seen;
    for (const Master& e : centre) {
        seen.insert(e.node);
        EXPECT_EQ(e.force, 0.25);
        EXPECT_EQ(e.mass, 0.25);
    }
    EXPECT_EQ(seen, corners);
    // Only these five depend; the marks say the same.
    std::int32_t tied = 0;
    for (std::int32_t k = 1; k <= node_total; ++k) {
        tied += dependent(k) ? 1 : 0;
        // The marks come from the sizing pass and the flag from the set-up. They can be compared
        // directly because no dependency was dropped in between.
        EXPECT_EQ(marks[static_cast<std::size_t>(k - 1)], dependent(k) ? 1 : 0) << k;
    }
    EXPECT_EQ(tied, 5);
    // Four mid-edge nodes with two masters each and one centre with four: 12 entries.
    EXPECT_EQ(masters_total, 4 * 2 + 4);
    EXPECT_EQ(dropped, 0);
    invariants();
}

TEST_F(OrderConstraints, CubicNextToLinearWeighsByNearness) {
    const auto a = cube(0), b = cube(1);
    element(kHexLinear, a);
    element(kHexCubic, {a[1], b[1], b[2], a[2], a[5], b[5], b[6], a[6]});
    build();
    const auto ho = face_ho_nodes(element_face_index(2, 1, kHexLinear));
    ASSERT_EQ(ho.size(), 12u);
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE("edge node " + std::to_string(k));
        const std::int32_t node = ho[static_cast<std::size_t>(k)];
        const auto m = masters(node);
        ASSERT_EQ(m.size(), 2u);
        for (const Master& e : m) {
            // An edge node stands at a third of its edge, 1/3 from one corner and 2/3 from the
            // other, so 0.5 tells them apart.
            const bool near = distance(e.node, node) < 0.5;
            EXPECT_DOUBLE_EQ(e.force, near ? 2.0 / 3.0 : 1.0 / 3.0);
            EXPECT_DOUBLE_EQ(e.kinematic, e.force);
            // The mass shares are the squares of the force shares scaled to sum to 1: 4/9 and 1/9
            // become 4/5 and 1/5.
            EXPECT_DOUBLE_EQ(e.mass, near ? 0.8 : 0.2);
        }
    }
    for (int k = 8; k < 12; ++k) {
        SCOPED_TRACE("interior face node " + std::to_string(k));
        const std::int32_t node = ho[static_cast<std::size_t>(k)];
        const auto m = masters(node);
        ASSERT_EQ(m.size(), 4u);
        for (const Master& e : m) {
            // In the unit face the corners lie at sqrt(2)/3, sqrt(5)/3, sqrt(5)/3, 2 sqrt(2)/3.
            const double d = distance(e.node, node);
            // Products of the edge shares 2/3 and 1/3 in two directions. The limits fall between
            // the distances 0.471, 0.745 and 0.943.
            const double w = d < 0.5 ? 4.0 / 9 : d < 0.8 ? 2.0 / 9 : 1.0 / 9;
            EXPECT_DOUBLE_EQ(e.force, w) << d;
            EXPECT_DOUBLE_EQ(e.kinematic, w);
            // The squares of 4/9, 2/9, 2/9, 1/9 sum to 25/81, and 81/25 = 3.24 brings them back to
            // 1: the mass shares are 0.64, 0.16, 0.16 and 0.04.
            EXPECT_DOUBLE_EQ(e.mass, 3.24 * w * w);
        }
        // Its weight list: the largest share on its nearest corner, products of the edge
        // weights elsewhere.
        const auto w = weights(node);
        ASSERT_EQ(w.size(), 16u);
        // The node's own weight is (8/27)^2, the one-dimensional own weight taken in both
        // directions of the face.
        EXPECT_NEAR(w.at(node), 0.08779149519561041, 1e-15);
        for (const auto& [n, x] : w)
            if (at(ip_node_type, n) == 1 && distance(n, node) < 0.5) {
                // This is the stored value and not 16/81 = 0.19753086, which is about 2e-6 larger
                // and would fail at this tolerance.
                EXPECT_NEAR(x, 0.1975288888962963, 1e-15);
            }
    }
    EXPECT_EQ(dropped, 0);
    invariants();
}

TEST_F(OrderConstraints, CubicHexahedronInteriorWeightsAreProductsOfThePlaceWeights) {
    element(kHexCubic, cube(0));
    build();
    // One-dimensional weight of the place p (-1, -1/3, 1/3, 1) for a node at a.
    const auto w1 = [](double a, double p) {
        if (p < -0.9) return (a - 1) * (a - 1) / 4;
        if (p < 0.0) return (a - 1) * (a - 1) * (a + 1) / 4;
        if (p < 0.9) return (a + 1) * (a + 1) * (1 - a) / 4;
        return (a + 1) * (a + 1) / 4;
    };
    // Natural coordinate of node n in direction d (the cube spans 0..1).
    const auto natural = [](std::int32_t n, int d) {
        return 2.0 * at(ip_node_coord, 3LL * n - 2 + d) - 1.0;
    };
    for (std::int32_t q = 57; q <= 64; ++q) {
        const std::int32_t node = enode(kHexCubic, 1, q);
        const auto w = weights(node);
        ASSERT_EQ(w.size(), 64u);
        for (const auto& [m, x] : w) {
            double expected = 1.0;
            for (int d = 0; d < 3; ++d)
                expected *= w1(natural(node, d), natural(m, d));
            EXPECT_NEAR(x, expected, 1e-14) << "interior " << q << " node " << m;
        }
        // A third from the sides, the own one-dimensional weight is 8/27 in each direction,
        // whichever of the two inner places the node has.
        EXPECT_NEAR(w.at(node), std::pow(8.0 / 27.0, 3), 1e-14);
    }
}

TEST_F(OrderConstraints, EveryFamilyPairHangsItsSharedFaceOnTheLinearCorners) {
    struct Case {
        const char* name;
        std::int32_t linear, higher;
        std::int32_t tied, masters_total;
    };
    // Tetrahedra share the triangle 2 3 4; the hexahedron and the pentahedron its quadrilateral.
    const Case cases[] = {
        {"quadratic tetrahedron", kTetLinear, kTetQuadratic, 3, 3 * 2},
        {"cubic tetrahedron", kTetLinear, kTetCubic, 6 + 1, 6 * 2 + 3},
        {"quadratic pentahedron", kHexLinear, kPrismQuadratic, 4 + 1, 4 * 2 + 4},
        {"cubic hexahedron", kHexLinear, kHexCubic, 8 + 4, 8 * 2 + 4 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        coords.clear();
        family.clear();
        if (c.linear == kTetLinear) {
            // The elements below name these points 1 to 5 by the order of the calls, which needs
            // the coordinate list emptied above. Points 1 and 5 lie on opposite sides of the
            // triangle 2 3 4.
            for (auto [x, y, z] :
                 {std::array<double, 3>{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}})
                node(x, y, z);
            element(c.linear, {1, 2, 3, 4});
            element(c.higher, {2, 3, 4, 5});
        } else {
            const auto a = cube(0), b = cube(1);
            element(c.linear, a);
            if (c.higher == kPrismQuadratic) // its quadrilateral 1 4 3 2 on the cube's x = 1
                element(c.higher, {a[1], a[5], a[6], a[2], b[1], b[2]});
            else
                element(c.higher, {a[1], b[1], b[2], a[2], a[5], b[5], b[6], a[6]});
        }
        build();
        EXPECT_EQ(masters_total, c.masters_total);
        std::int32_t tied = 0;
        for (std::int32_t k = 1; k <= node_total; ++k) {
            if (!dependent(k)) continue;
            ++tied;
            const auto m = masters(k);
            double mass = 0.0;
            for (const Master& e : m) {
                // Masters are corners and not other higher-order nodes, so these dependencies are
                // one step deep.
                EXPECT_EQ(at(ip_node_type, e.node), 1) << "a master is a corner";
                mass += e.mass;
                // Three masters occur just for the centre of a triangular face, which is equally
                // far from its corners.
                if (m.size() == 3) {
                    EXPECT_DOUBLE_EQ(e.force, 1.0 / 3.0);
                }
            }
            EXPECT_NEAR(mass, 1.0, 1e-12) << k;
        }
        EXPECT_EQ(tied, c.tied);
        EXPECT_EQ(dropped, 0);
        invariants();
        TearDown();
    }
}

// Lists filled by hand: node k + 1 hangs on node k with full weight, a chain of given length.
class Chains : public OrderConstraints {
  protected:
    // Skips the mesh altogether: the lists are made from pairs of a dependent node and its master,
    // and the number of dropped pairs is kept for the test.
    void chain(std::int32_t n, const std::vector<std::pair<std::int32_t, std::int32_t>>& ties) {
        dropped = constrainttest::constraint_lists_build(n, ties);
    }
    // Ties node k to node k - 1 from node 2 on, so node k lands at level k and n nodes need n
    // levels.
    static std::vector<std::pair<std::int32_t, std::int32_t>> line(std::int32_t n) {
        std::vector<std::pair<std::int32_t, std::int32_t>> t;
        for (std::int32_t k = 2; k <= n; ++k)
            t.push_back({k, k - 1});
        return t;
    }
};

TEST_F(Chains, DepthAndCyclesAreBoundedAndEveryDropIsCounted) {
    struct Case {
        const char* name;
        std::int32_t nodes;
        std::vector<std::pair<std::int32_t, std::int32_t>> ties;
        std::int32_t dropped, levels;
    };
    // In the chain of 250 the nodes 201 to 250 lose their ties, 50 in all, and as free nodes they
    // no longer add levels. In the ring every tied node is dropped, node 4 included, so one level
    // remains.
    const Case cases[] = {
        {"chain of 150 levels", 150, line(150), 0, 150},
        {"chain of 200 levels", 200, line(200), 0, 200},
        // Node 201 is too deep, and every node below it hangs on a dropped one.
        {"chain of 250 levels", 250, line(250), 50, 200},
        // The first node of a cycle found loses its dependency, and so does every node that
        // hangs on a node that lost its own.
        {"two nodes on each other", 3, {{2, 3}, {3, 2}}, 2, 1},
        {"three in a ring and one hanging on it", 5, {{1, 2}, {2, 3}, {3, 1}, {4, 1}}, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chain(c.nodes, c.ties);
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_EQ(order_constraint_levels(), c.levels);
        std::int32_t marked = 0;
        for (std::int32_t k = 1; k <= c.nodes; ++k) {
            const bool gone = at(ip_merge_type, k) == 2;
            // The set-up also leaves a 0 or 1 per node in the second half of the scratch array,
            // behind the first n entries; it must agree with the type 2 that marks a dropped node.
            EXPECT_EQ(at(ip_scratch_1, c.nodes + k), gone ? 1 : 0) << k;
            if (gone) {
                EXPECT_FALSE(dependent(k)) << k;
            }
            marked += gone ? 1 : 0;
        }
        // The returned count matches the marks one by one, so no drop goes unreported.
        EXPECT_EQ(marked, c.dropped);
        invariants();
    }
}

TEST_F(Chains, EachDroppedDependencyBecomesAConstraintSpring) {
    // Node 3 hangs on 4 and 4 on 3: both lose their ties; node 2 keeps its tie to node 1.
    chain(4, {{2, 1}, {3, 4}, {4, 3}});
    ASSERT_EQ(dropped, 2);
    // One pointer more than springs, as the entry after the last spring is read to get the length
    // of its list.
    db_resize(ip_spring_ptr_sn, 0, dropped + 1);
    db_resize(ip_spring_ptr_mn, 0, dropped + 1);
    for (auto a : {ip_spring_sn, ip_spring_mn})
        db_resize(a, 0, kSpringGroupEntries * dropped);
    // Twice the length of the node lists: two words for each entry.
    for (auto a : {ip_spring_ssf, ip_spring_msf})
        db_resize(a, 0, 2 * kSpringGroupEntries * dropped);
    db_resize(ip_spring_data, 0, kSpringWords * dropped);
    spring_setup();
    EXPECT_EQ(merge_spring_count, 2);
    // Spring 1 ties node 3 (its list) to its master 4, spring 2 node 4 to node 3.
    for (std::int32_t i = 1; i <= 2; ++i) {
        // The springs come in the order of the dropped nodes: spring 1 has node 3 and spring 2
        // node 4, hence i + 2.
        EXPECT_EQ(at(ip_spring_sn, at(ip_spring_ptr_sn, i)), i + 2);
        EXPECT_EQ(at(ip_spring_mn, at(ip_spring_ptr_mn, i)), i == 1 ? 4 : 3);
        EXPECT_EQ(at(ip_spring_ptr_mn, i + 1) - at(ip_spring_ptr_mn, i), 1);
    }
    // Dropping the cycle must not touch a tie outside it.
    EXPECT_TRUE(dependent(2));
}

} // namespace
} // namespace meshtest

namespace meshtest {
namespace {

// Copies of one node act as one node for the levels: node 3 hangs on node 5, whose copy 2 hangs
// on node 1, so node 3 must come after node 2; node 6, a copy of node 3, comes with it although
// its own master is node 1.
TEST_F(Chains, SplitCopiesShareTheirMastersLevels) {
    const std::vector<std::pair<std::int32_t, std::int32_t>> ties = {{2, 1}, {3, 5}, {6, 1}};
    chain(6, ties);
    // Without split groups each node looks at its own master alone: nodes 2, 3 and 6 stand one
    // level above the free nodes 1 and 5.
    const std::int32_t alone[] = {1, 2, 2, 1, 1, 2};
    for (std::int32_t k = 1; k <= 6; ++k)
        EXPECT_EQ(level(k), alone[k - 1]) << k;

    // Group 1 owns rows 1 and 2 (nodes 2 and 5), group 2 rows 3 and 4 (nodes 3 and 6). A row has
    // 12 words, the first of them the node.
    fill(ip_split_ptr, {1, 3, 5});
    std::vector<std::int32_t> list(48, 0);
    const std::int32_t members[] = {2, 5, 3, 6};
    for (std::int32_t r = 0; r < 4; ++r) list[12 * static_cast<std::size_t>(r)] = members[r];
    fill(ip_split_list, list);
    std::vector<std::int32_t> n2g(12, 0);
    for (std::int32_t r = 1; r <= 4; ++r) {
        // Two words per node, its row and then its group: node 5 in row 2 gets group 1, node 3 in
        // row 3 gets group 2. Nodes 1 and 4 keep zeros, being in no group.
        n2g[static_cast<std::size_t>(2 * members[r - 1] - 2)] = r;
        n2g[static_cast<std::size_t>(2 * members[r - 1] - 1)] = (r + 1) / 2;
    }
    fill(ip_split_n2g, n2g);
    // Set after the first run, so that run saw no groups; the second one works on the same ties.
    split_group_count = 2;
    chain(6, ties);
    // Node 3 rises to 3, above node 2, and takes its copy 6 along. Node 5 is free and stays at 1
    // although its copy 2 is at level 2.
    const std::int32_t split[] = {1, 2, 3, 1, 1, 3};
    for (std::int32_t k = 1; k <= 6; ++k)
        EXPECT_EQ(level(k), split[k - 1]) << k;
    EXPECT_EQ(order_constraint_levels(), 3);
    EXPECT_EQ(dropped, 0);
    // Set back to none, so the groups made here do not reach what runs next.
    split_group_count = 0;
}

} // namespace
} // namespace meshtest

namespace meshtest {
namespace {

// A sixteen-node face split from a four-node one: the force of each higher-order node goes to
// the corners alone, with weights that place it where the node stands (they interpolate a
// linear field) and nothing for itself.
TEST_F(OrderConstraints, SplitFaceFacingALowerOrderHangsItsNodesOnTheCorners) {
    // Unit square; edge nodes at the thirds, two per side from the side's first corner; interior
    // node j a third in from corner j.
    const double third = 1.0 / 3.0, two = 2.0 / 3.0;
    // Positions of the face nodes 1 to 16 in their numbering, used below to check where the
    // weights put each node.
    const std::array<double, 2> place[16] = {
        {0, 0},     {1, 0},      {1, 1},     {0, 1},      {third, 0},   {two, 0},
        {1, third}, {1, two},    {two, 1},   {third, 1},  {0, two},     {0, third},
        {third, third}, {two, third}, {two, two}, {third, two}};
    // Nodes 1 to 16 belong to the sixteen-node face and 17 to 20 to the four-node face on the
    // other side of the split.
    const std::int32_t n = 20;
    node_total = n;
    face_total = 2;
    fill(ip_face_1, {1, 2, 3, 4, 6, 6, 17, 18, 19, 20, 2, 2});
    // Pointers into the list of higher-order nodes: face 1 owns entries 1 to 12, the nodes 5 to
    // 16, and face 2 has an empty range.
    fill(ip_face_4, {1, 13, 13});
    std::vector<std::int32_t> higher;
    for (std::int32_t k = 5; k <= 16; ++k) higher.push_back(k);
    fill(ip_face_5, higher);
    // Each face names the other as its partner across the split.
    fill(ip_split_face_neigh, {2, 1});
    split_group_count = 1;
    // Every higher-order node's list holds itself and the other fifteen face nodes.
    std::vector<std::int32_t> icon1, icon2;
    std::vector<double> rcon2;
    for (std::int32_t k = 1; k <= n; ++k) {
        icon1.push_back(static_cast<std::int32_t>(icon2.size()) + 1);
        icon2.push_back(k);
        // The starting weights sum to 1 but put half on the node itself and some on every other
        // face node, so a list left as it was would fail the checks below. The other nodes hold
        // just themselves.
        rcon2.push_back(k >= 5 && k <= 16 ? 0.5 : 1.0);
        if (k < 5 || k > 16) continue;
        for (std::int32_t m = 1; m <= 16; ++m)
            if (m != k) icon2.push_back(m), rcon2.push_back(0.5 / 15);
    }
    icon1.push_back(static_cast<std::int32_t>(icon2.size()) + 1);
    fill(ip_icon1, icon1);
    fill(ip_icon2, icon2);
    fill(ip_rcon2, rcon2);
    split_face_order_constraints();
    for (std::int32_t k = 5; k <= 16; ++k) {
        SCOPED_TRACE("node " + std::to_string(k));
        double sum = 0.0, x = 0.0, y = 0.0;
        for (std::int32_t e = at(ip_icon1, k); e < at(ip_icon1, k + 1); ++e) {
            const std::int32_t m = at(ip_icon2, e);
            const double w = at(ip_rcon2, e);
            // Covers the node's own entry as well: every share beyond the four corners has to be
            // gone, exactly and not within a tolerance.
            if (m > 4) {
                EXPECT_EQ(w, 0.0) << m;
            }
            sum += w;
            // Weighted mean of the positions, which must fall on the node itself. Node 5 at (1/3,
            // 0) is met by 2/3 on corner 1 and 1/3 on corner 2.
            x += w * place[m - 1][0];
            y += w * place[m - 1][1];
        }
        EXPECT_NEAR(sum, 1.0, 1e-15);
        EXPECT_NEAR(x, place[k - 1][0], 1e-15);
        EXPECT_NEAR(y, place[k - 1][1], 1e-15);
    }
    // The lower-order side and the corners keep their lists.
    for (std::int32_t k : {1, 17})
        EXPECT_EQ(at(ip_rcon2, at(ip_icon1, k)), 1.0);
    split_group_count = 0;
}

} // namespace
} // namespace meshtest
