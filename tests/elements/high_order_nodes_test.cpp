// Placement, user ids, constraint codes and classes of the higher-order nodes that the face and
// edge completion adds.

#include "model/mesh_fixture.hpp"

#include "elements/high_order_nodes.hpp"
#include "build/faces_edges_phase.hpp"

#include <gmock/gmock.h>

namespace meshtest {
namespace {

// Builds a small mesh, runs the face and edge completion on it and places the nodes that were
// added. Tests describe elements by family number and corner nodes, call place once, and then read
// position, ids and classes through enode, which gives the node at a local position of an element.
class HighOrderNodes : public MeshModel {
  protected:
    // Corners go round the bottom at z = 0, then round the top in the same order. The expected
    // positions in the tests depend on this order.
    std::vector<std::int32_t> cube() {
        std::vector<std::int32_t> c;
        for (auto [x, y, z] : {std::array<double, 3>{0, 0, 0},
                               {1, 0, 0},
                               {1, 1, 0},
                               {0, 1, 0},
                               {0, 0, 1},
                               {1, 0, 1},
                               {1, 1, 1},
                               {0, 1, 1}})
            c.push_back(node(x, y, z));
        return c;
    }
    // Tables, node arrays grown as the phase grows them, then the placement.
    std::int32_t place(const std::vector<std::int32_t>& codes = {}) {
        // The model has to be loaded before the codes are written, since they go into its node
        // array.
        load();
        for (std::size_t k = 0; k < codes.size(); ++k)
            at(ip_node_bc, static_cast<std::int64_t>(k + 1)) = codes[k];
        // Raises node_total to include the new nodes and returns the count before that. The node
        // arrays must be grown to the new total before anything is placed in them.
        const std::int32_t n0 = faces_edges_tables();
        const std::int32_t added = node_total - n0;
        for (auto a : {ip_node_i2u, ip_node_u2i, ip_node_u2k, ip_node_bc})
            db_resize(a, 0, added);
        db_resize(ip_node_coord, 0, 3LL * node_total);
        db_resize(ip_node_ini_coord, 0, 3LL * node_total);
        db_resize(ip_node_type, 0, node_total);
        db_resize(ip_node_type2, 0, node_total);
        // Also raises node_id_max, as the new nodes receive user ids beyond the largest one given.
        high_order_nodes_place(n0, node_total, node_id_max);
        high_order_node_flags(node_total);
        return n0;
    }
    // Node n counts from 1 and has its coordinates at 3n - 2 to 3n.
    static std::vector<double> x(std::int32_t n) {
        return {at(ip_node_coord, 3LL * n - 2), at(ip_node_coord, 3LL * n - 1),
                at(ip_node_coord, 3LL * n)};
    }
};

MATCHER_P(Near, expected, "") {
    for (std::size_t k = 0; k < 3; ++k)
        if (std::abs(arg[k] - expected[k]) > 1e-12) return false;
    return true;
}

TEST_F(HighOrderNodes, CubicHexahedronFromItsCorners) {
    element(6, cube());
    const std::int32_t n0 = place();
    EXPECT_EQ(n0, 8);
    // 8 corners + 12 edges of 2 + 6 faces of 4 + 8 interior nodes = 64. Local numbers follow that
    // order: edges from 9, faces from 33, the interior from 57.
    EXPECT_EQ(node_total, 64);
    const double t = 1.0 / 3.0;
    EXPECT_THAT(x(enode(6, 1, 57)), Near(std::vector<double>{t, t, t}));
    EXPECT_THAT(x(enode(6, 1, 33)), Near(std::vector<double>{0, t, t}));
    EXPECT_THAT(x(enode(6, 1, 9)), Near(std::vector<double>{t, 0, 0}));
    EXPECT_THAT(x(enode(6, 1, 10)), Near(std::vector<double>{2 * t, 0, 0}));
    // New nodes take the user ids after the largest one, in the order of their indices.
    EXPECT_EQ(node_id_max, 108 + 56);
    EXPECT_EQ(at(ip_node_i2u, 9), 109);
    EXPECT_EQ(at(ip_node_u2i, 164), 64);
    // A new id has no entry in this table and reads -1, while the given id 108 still leads to node
    // 8.
    EXPECT_EQ(at(ip_node_u2k, 109), -1);
    EXPECT_EQ(at(ip_node_u2k, 108), 8);
    for (std::int64_t k = 1; k <= 3LL * node_total; ++k)
        EXPECT_EQ(at(ip_node_ini_coord, k), at(ip_node_coord, k));
    EXPECT_EQ(at(ip_node_type, 1), 1);
    EXPECT_EQ(at(ip_node_type2, 1), 10);
    EXPECT_EQ(at(ip_node_type, enode(6, 1, 9)), 2);
    EXPECT_EQ(at(ip_node_type2, enode(6, 1, 40)), 12);
    EXPECT_EQ(at(ip_node_type, enode(6, 1, 64)), 4);
}

TEST_F(HighOrderNodes, NewNodesHoldWhatAllTheirCornersHold) {
    struct Case {
        std::int32_t code1, code2, edge;
    };
    // An edge node gets what both corners have in common: 1 and 2 share nothing and give 0, 7 and
    // 6 give 6, 5 and 7 give 5.
    for (const Case& c : {Case{1, 2, 0}, Case{4, 4, 4}, Case{7, 6, 6}, Case{5, 7, 5}}) {
        // Every row needs a new model, because place has already added nodes to this one. The
        // lists of coordinates and elements belong to the fixture object and survive SetUp, so
        // they are cleared by hand.
        TearDown();
        SetUp();
        coords.clear();
        family.clear();
        element(6, cube());
        place({c.code1, c.code2});
        EXPECT_EQ(at(ip_node_bc, enode(6, 1, 9)), c.edge) << c.code1 << " " << c.code2;
        EXPECT_EQ(at(ip_node_bc, enode(6, 1, 10)), c.edge);
        EXPECT_EQ(at(ip_node_bc, enode(6, 1, 57)), 0); // interior nodes get no code
    }
}

TEST_F(HighOrderNodes, GivenNodesKeepTheirPlaceAndSharedCornersTakeTheLastFamily) {
    const auto c = cube();
    // A quadratic tetrahedron with all its nodes given, off their midpoints.
    std::vector<std::int32_t> tet = {c[0], c[1], c[3], c[4]};
    // Far outside the cube, so a node moved to its edge midpoint would be noticed at once.
    for (int k = 0; k < 6; ++k)
        tet.push_back(node(5, 5, 5 + k));
    element(3, tet);
    element(5, {c[0], c[1], c[3], c[4]}); // cubic tetrahedron on the same corners
    element(6, c);
    place();
    EXPECT_THAT(x(tet[4]), Near(std::vector<double>{5, 5, 5}));
    EXPECT_EQ(at(ip_node_type2, c[0]), 10);  // cubic hexahedron visited after the tetrahedra
    EXPECT_EQ(at(ip_node_type2, tet[4]), 3); // quadratic edge node
    EXPECT_EQ(at(ip_node_type, tet[4]), 2);
    const double t = 1.0 / 3.0;
    // The centre of the corners (0, 0, 0), (1, 0, 0) and (0, 1, 0).
    EXPECT_THAT(x(enode(5, 1, 17)), Near(std::vector<double>{t, t, 0})); // face 1 3 2 centre
}

TEST_F(HighOrderNodes, QuadraticHexahedronCentresAndCubicPentahedronCore) {
    element(4, cube());
    place();
    EXPECT_THAT(x(enode(4, 1, 21)), Near(std::vector<double>{0, 0.5, 0.5}));
    EXPECT_THAT(x(enode(4, 1, 27)), Near(std::vector<double>{0.5, 0.5, 0.5}));
    EXPECT_EQ(at(ip_node_type2, enode(4, 1, 27)), 13);
    TearDown();
    SetUp();
    coords.clear();
    family.clear();
    // Pentahedron: triangle 1 2 5 at z = 0 ... as corners 1, 2, 5 and 4, 3, 6 at z = 1.
    const std::int32_t n1 = node(0, 0, 0), n2 = node(1, 0, 0), n5 = node(0, 1, 0);
    const std::int32_t n4 = node(0, 0, 1), n3 = node(1, 0, 1), n6 = node(0, 1, 1);
    // The first four corners form the rectangle at y = 0; the last two are the remaining edge at y
    // = 1.
    element(9, {n1, n2, n3, n4, n5, n6});
    place();
    const double t = 1.0 / 3.0;
    EXPECT_THAT(x(enode(9, 1, 37)), Near(std::vector<double>{t, t, 0}));
    EXPECT_THAT(x(enode(9, 1, 39)), Near(std::vector<double>{t, t, t}));
    EXPECT_THAT(x(enode(9, 1, 40)), Near(std::vector<double>{t, t, 2 * t}));
    // 6 corners + 9 edges of 2 + 3 rectangles of 4 + 2 triangle centres + 2 interior nodes = 40,
    // which puts the triangle centres at 37 and 38.
    EXPECT_EQ(node_total, 40);
}

} // namespace
} // namespace meshtest
