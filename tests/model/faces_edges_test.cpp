// Face and edge tables of small meshes: ownership, kinds, shared higher-order nodes, corner
// order and the connectivity stops.

#include "mesh_fixture.hpp"

#include "model/faces_edges.hpp"
#include "build/faces_edges_phase.hpp"

#include <gmock/gmock.h>

#include <numeric>

namespace meshtest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class FacesEdges : public MeshModel {
  protected:
    // Unit-cube corners at x0 .. x0 + 1 (nodes in hexahedron order).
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
    void tetrahedron_nodes() {
        node(0, 0, 0);
        node(1, 0, 0);
        node(0, 1, 0);
        node(0, 0, 1);
        node(1, 1, 1);
    }
};

TEST_F(FacesEdges, TwoTetrahedraShareOneFaceRecord) {
    tetrahedron_nodes();
    element(1, {1, 2, 3, 4});
    element(1, {2, 3, 4, 5});
    load();
    EXPECT_EQ(faces_edges_tables(), 5);
    EXPECT_EQ(face_total, 7);
    EXPECT_EQ(edge_total, 9);
    EXPECT_EQ(node_total, 5);
    // Face 3 of the first tetrahedron is face 1 of the second; the second (larger index)
    // fixes the corner order.
    EXPECT_THAT(owners(3), ElementsAre(1, 1, 2, 1));
    EXPECT_THAT(corners(3), ElementsAre(2, 4, 3, 0));
    EXPECT_EQ(face_word(3, 5), 1);
    EXPECT_EQ(element_face_index(3, 1, 1), 3);
    EXPECT_EQ(element_face_index(1, 2, 1), 3);
    EXPECT_EQ(at(ip_face_7, at(ip_face_2, 3)), 3);
    EXPECT_EQ(at(ip_face_7, at(ip_face_2, 3) + 1), 1);
    for (std::int32_t f = 1; f <= face_total + 1; ++f)
        EXPECT_EQ(at(ip_face_4, f), 1);
    // Every local edge has its global edge; the shared ones agree.
    for (int l = 1; l <= 6; ++l)
        EXPECT_NE(element_edge_index(l, 2, 1), 0);
    EXPECT_EQ(element_edge_index(2, 1, 1), element_edge_index(1, 2, 1)); // edge 2-3
}

TEST_F(FacesEdges, LinearAndQuadraticHexahedronShareOneFace) {
    const auto a = cube(0);
    const auto b = cube(1);
    element(2, a);
    // The quadratic one shares a's face x = 1 and is given without higher-order nodes.
    element(4, {a[1], b[1], b[2], a[2], a[5], b[5], b[6], a[6]});
    load();
    faces_edges_tables();
    EXPECT_EQ(face_total, 11);
    EXPECT_EQ(edge_total, 20);
    const std::int32_t shared = element_face_index(2, 1, 2);
    EXPECT_EQ(shared, element_face_index(1, 1, 4));
    EXPECT_EQ(face_word(shared, 5), 4);
    EXPECT_EQ(face_word(shared, 6), 2);
    EXPECT_THAT(owners(shared), ElementsAre(1, 2, 1, 4));
    // 12 edge nodes, then 6 face centres, then the interior node, numbered after node 16.
    EXPECT_EQ(node_total, 16 + 19);
    EXPECT_EQ(enode(4, 1, 27), 35);
    for (int k = 9; k <= 27; ++k)
        EXPECT_GT(enode(4, 1, k), 16) << k;
    // The shared face: corners and nodes from the quadratic owner, sides in travel order.
    EXPECT_THAT(corners(shared), ElementsAre(a[1], a[5], a[6], a[2]));
    EXPECT_THAT(face_ho_nodes(shared),
                ElementsAre(enode(4, 1, 17), enode(4, 1, 16), enode(4, 1, 20), enode(4, 1, 12),
                            enode(4, 1, 21)));
    // Edge nodes of the shared edges are those of the quadratic element.
    const std::int32_t d = element_edge_index(10, 1, 2); // a's edge 2-6
    EXPECT_EQ(edge_word(d, 3), enode(4, 1, 17));
}

TEST_F(FacesEdges, QuadraticAndCubicTetrahedraKeepTheirOwnRecords) {
    tetrahedron_nodes();
    element(3, {1, 2, 3, 4});
    element(5, {2, 3, 4, 5});
    load();
    faces_edges_tables();
    EXPECT_EQ(face_total, 8);
    EXPECT_EQ(edge_total, 12);
    for (std::int32_t f = 1; f <= face_total; ++f)
        EXPECT_EQ(owners(f).size(), 2u) << f;
    EXPECT_NE(element_face_index(3, 1, 3), element_face_index(1, 1, 5));
    // Quadratic: 6 edge nodes; cubic: 12 edge nodes and 4 face nodes, all new.
    EXPECT_EQ(node_total, 5 + 6 + 12 + 4);
}

TEST_F(FacesEdges, ShellsOwnTheirFacesAndShareEdges) {
    for (int k = 0; k < 5; ++k)
        node(k, k * k, 0);
    shell(1, 2, 3, 3); // triangle
    shell(1, 3, 4, 5);
    load();
    faces_edges_tables();
    EXPECT_EQ(face_total, 2);
    EXPECT_THAT(corners(1), ElementsAre(1, 2, 3, 0));
    EXPECT_EQ(face_word(1, 5), 1);
    EXPECT_EQ(face_word(2, 5), 2);
    EXPECT_EQ(edge_total, 6);
    const std::int32_t d = at(ip_shell_edge, 3); // triangle edge 3-1
    EXPECT_NE(d, 0);
    EXPECT_EQ(at(ip_shell_edge, 4), 0);
    EXPECT_EQ(at(ip_shell_edge, 5), d); // the quadrilateral's edge 1-3
    EXPECT_EQ(at(ip_edge_2, d + 1) - at(ip_edge_2, d), 2);
    EXPECT_EQ(at(ip_shell_face, 1), 1);
    EXPECT_EQ(at(ip_shell_face, 2), 2);
}

TEST_F(FacesEdges, ShellOnASolidFaceGetsItsOwnFaceAndSharesTheEdges) {
    const auto a = cube(0);
    element(2, a);
    shell(a[1], a[2], a[6], a[5]);
    load();
    faces_edges_tables();
    EXPECT_EQ(face_total, 7);
    EXPECT_EQ(edge_total, 12);
    const std::int32_t d = at(ip_shell_edge, 1);
    EXPECT_THAT(std::vector<std::int32_t>({at(ip_edge_3, 2LL * at(ip_edge_2, d) - 1),
                                           at(ip_edge_3, 2LL * at(ip_edge_2, d))}),
                ElementsAre(1, 2)); // created by the solid
}

TEST_F(FacesEdges, QuadraticEdgeNodesUnifyOnTheFirstOwner) {
    tetrahedron_nodes();
    node(0, -1, 0); // 6
    // Mid nodes 7.. 12 and 13.. 18; edge 1-2 is shared and named 7 and 13.
    for (int k = 0; k < 12; ++k)
        node(0.5, 0.5, 0.5);
    element(3, {1, 2, 3, 4, 7, 8, 9, 10, 11, 12});
    element(3, {1, 2, 6, 5, 13, 14, 15, 16, 17, 18});
    load();
    faces_edges_tables();
    EXPECT_EQ(enode(3, 1, 5), 7);
    EXPECT_EQ(enode(3, 2, 5), 7);
    EXPECT_EQ(node_total, 18);
}

TEST_F(FacesEdges, MissingTetrahedronMidNodesAreNumberedInEdgeOrder) {
    tetrahedron_nodes();
    element(3, {1, 2, 3, 4});
    load();
    faces_edges_tables();
    for (int l = 1; l <= 6; ++l)
        EXPECT_EQ(enode(3, 1, 4 + l), 5 + l);
    EXPECT_EQ(at(ip_face_4, 5), 13); // four faces of three nodes each
}

TEST_F(FacesEdges, CubicHexahedronFaceNodeOrder) {
    for (int k = 1; k <= 64; ++k)
        node(k, 0, 0);
    std::vector<std::int32_t> all(64);
    std::iota(all.begin(), all.end(), 1);
    element(6, all);
    load();
    faces_edges_tables();
    EXPECT_EQ(node_total, 64);
    EXPECT_THAT(corners(5), ElementsAre(1, 4, 3, 2));
    EXPECT_THAT(face_ho_nodes(5), ElementsAre(16, 15, 14, 13, 12, 11, 10, 9, 49, 50, 51, 52));
    EXPECT_THAT(face_ho_nodes(1), ElementsAre(25, 26, 24, 23, 32, 31, 15, 16, 33, 34, 35, 36));
}

TEST_F(FacesEdges, TurnedCubicFaceTakesTheNeighboursNodesAtMatchingCorners) {
    for (int k = 1; k <= 68; ++k)
        node(k, 0, 0);
    std::vector<std::int32_t> first(64);
    std::iota(first.begin(), first.end(), 1);
    element(6, first);
    // Face 1 (local corners 1 5 8 4) of the second lies on face 2 (2 3 7 6) of the first,
    // turned by a quarter: local corner 1 on node 3.
    element(6, {3, 65, 66, 7, 2, 68, 67, 6});
    load();
    faces_edges_tables();
    const std::int32_t f = element_face_index(2, 1, 6);
    EXPECT_EQ(f, element_face_index(1, 2, 6));
    // The first's face 2 nodes 37..40 lie next to its corners 2, 3, 7, 6; the second's face 1
    // nodes 33..36 next to its corners 3, 2, 6, 7.
    EXPECT_THAT(std::vector<std::int32_t>(
                    {enode(6, 2, 33), enode(6, 2, 34), enode(6, 2, 35), enode(6, 2, 36)}),
                ElementsAre(38, 37, 40, 39));
    // Edge 3-2 is the second's local edge 9 (1 to 5): its first node lies next to node 3.
    EXPECT_EQ(enode(6, 2, 25), 12);
    EXPECT_EQ(enode(6, 2, 26), 11);
    for (int k = 1; k <= 64; ++k)
        EXPECT_EQ(enode(6, 1, k), k);
}

class FacesEdgesDeath : public FacesEdges {};

TEST_F(FacesEdgesDeath, ThreeTetrahedraOnOneTriangle) {
    tetrahedron_nodes();
    node(0, 0, -1);
    node(0.2, 0.2, 1);
    element(1, {1, 2, 3, 4});
    element(1, {1, 3, 2, 6});
    element(1, {1, 2, 3, 7});
    load();
    const std::string expected =
        " Error: Connectivity error at face with corner nodes:     101     103     102       0\n"
        "        Elements connected to this face:" +
        std::string(13, ' ') + "    1001    1002    1003\n";
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            faces_edges_tables();
        },
        ::testing::ExitedWithCode(1), expected);
}

TEST_F(FacesEdgesDeath, IdenticalElementsOnOneTriangle) {
    tetrahedron_nodes();
    node(0, 0, -1);
    element(1, {1, 2, 3, 4});
    element(1, {1, 2, 3, 4});
    element(1, {1, 3, 2, 6});
    load();
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            faces_edges_tables();
        },
        ::testing::ExitedWithCode(1),
        "Error: Two identical overlapping elements\n"
        "       Elements ID's:    1001    1002\n");
}

TEST_F(FacesEdgesDeath, HexahedronEdgeJoiningANodeToItself) {
    const auto a = cube(0);
    element(2, {a[0], a[1], a[2], a[2], a[4], a[5], a[6], a[7]});
    load();
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            faces_edges_tables();
        },
        ::testing::ExitedWithCode(1), "Bad nodal connectivity of element");
}

// n tetrahedra around node 1, each with three nodes of its own.
class NodeValence : public FacesEdgesDeath {
  protected:
    void fan(int n) {
        node(0, 0, 0);
        for (int e = 0; e < n; ++e) {
            const std::int32_t b = node(1, e, 0), c = node(0, e, 1), d = node(1, e, 1);
            element(1, {1, b, c, d});
        }
        load();
    }
};

TEST_F(NodeValence, TwoThousandOtherElementsPass) {
    fan(2001);
    faces_edges_tables();
    EXPECT_EQ(face_total, 4 * 2001);
}

TEST_F(NodeValence, OneMoreStops) {
    fan(2002);
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            faces_edges_tables();
        },
        ::testing::ExitedWithCode(1), "connected to more than 2000 elements");
}

} // namespace
} // namespace meshtest
