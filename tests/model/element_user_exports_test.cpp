#include "model/user_exports.hpp"

#include "element_fixture.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <vector>

namespace elementtest {
namespace {

using Probe = int (*)(int, int, int, int*, double*);

class UserExports : public ElementModel {};

struct Point {
    std::int32_t index, type, point;
    std::array<double, 3> xyz;
};

// Expected integration-point positions: box points at 0.57735 of the half-widths from the
// centre in the point's sign pattern, the tetrahedron's centroid, shell points from the fixed
// in-plane tables with zpos as third coordinate.
std::vector<Point> expected_points() {
    const double g = kGauss;
    const double side = 0.16666666666666666, near = 0.6220084679281462;
    return {
        {1, 2, 7, {1 + g, 0.5 + 0.5 * g, 1.5 + 1.5 * g}},
        {1, 2, 1, {1 - g, 0.5 - 0.5 * g, 1.5 - 1.5 * g}},
        {2, 2, 1, {3 - g, 0.5 - 0.5 * g, 1.5 - 1.5 * g}},
        {2, 2, 3, {3 + g, 0.5 + 0.5 * g, 1.5 - 1.5 * g}},
        {1, 1, 1, {0.75, 0.375, 3.5}},
        // Point 7 of the triangle: in-plane point 1 (0.4, 0.4, 0.2) of layer 3.
        {1, 91, 7, {0.4 * 1 + 0.4 * 6 + 0.2 * 6, 0.4 * 0.5 + 0.2 * 2, -0.07}},
        // Point 6 of the quadrilateral: in-plane point 2 of layer 2, nodes 9 10 12 11.
        {1, 92, 6, {4.0, near + side, 0.3}},
        {1, 100, 1, {0, 0, 0}},
    };
}

void set_zpos() {
    at(shell_family(91).zpos, 7) = -0.07;
    at(shell_family(92).zpos, 6) = 0.3;
}

TEST_F(UserExports, UserLibraryGetsNodesAndPointPositions) {
    set_zpos();
    void* lib = dlopen(TERVANE_ELEMENT_USER_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    const auto probe = reinterpret_cast<Probe>(dlsym(lib, "user_probe_element"));
    ASSERT_NE(probe, nullptr);

    struct Nodes {
        std::int32_t index, type, user;
        std::vector<std::int32_t> nodes;
    };
    const Nodes node_cases[] = {
        {1, 2, 11, {1, 2, 3, 4, 5, 6, 7, 8}},
        {2, 2, 12, {2, 9, 10, 3, 6, 11, 12, 7}},
        {1, 1, 21, {5, 6, 8, 13}},
        {1, 92, 31, {9, 10, 12, 11}},
        {1, 91, 32, {13, 14, 15}},
    };
    for (const Nodes& c : node_cases) {
        SCOPED_TRACE(c.type * 10 + c.index);
        std::array<int, kMaxElementNodes> nodes;
        nodes.fill(-1);
        double xyz[3];
        EXPECT_EQ(probe(c.index, c.type, 1, nodes.data(), xyz), c.user);
        for (std::size_t k = 0; k < c.nodes.size(); ++k)
            EXPECT_EQ(nodes[k], c.nodes[k]) << k;
        EXPECT_EQ(nodes[c.nodes.size()], -1); // nothing beyond the type's node count
    }

    for (const Point& p : expected_points()) {
        SCOPED_TRACE(p.type * 100 + p.point);
        int nodes[kMaxElementNodes];
        double xyz[3] = {9, 9, 9};
        probe(p.index, p.type, p.point, nodes, xyz);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(xyz[c], p.xyz[static_cast<std::size_t>(c)], 1e-6) << c;
    }
    dlclose(lib);
}

TEST_F(UserExports, NodesOfTheOtherCodes) {
    // Rebar truss 1: nodes in words 7 and 8 of its record.
    zeros(ip_rebar_itruss, 100);
    at(ip_rebar_itruss, 7) = 4;
    at(ip_rebar_itruss, 8) = 9;
    for (std::int32_t t : {101, 200}) {
        std::int32_t nodes[3] = {-1, -1, -1};
        element_nodes_(1, t, nodes);
        EXPECT_EQ(nodes[0], 4);
        EXPECT_EQ(nodes[1], 9);
        EXPECT_EQ(nodes[2], -1);
    }
    std::int32_t nodes[5] = {-1, -1, -1, -1, -1};
    element_nodes_(2, 100, nodes); // the shell-list triangle repeats its third node
    EXPECT_EQ(nodes[2], 15);
    EXPECT_EQ(nodes[3], 15);
    EXPECT_EQ(nodes[4], -1);
    nodes[0] = -1;
    element_nodes_(1, 93, nodes);
    EXPECT_EQ(nodes[0], -1);
}

TEST_F(UserExports, InitialPointPositions) {
    double xyz[3];
    ip_coord_initial(1, 1, 1, xyz); // the fixture's initial coordinates are shifted by -0.5
    EXPECT_NEAR(xyz[0], 0.25, 1e-12);
    EXPECT_NEAR(xyz[1], -0.125, 1e-12);
    EXPECT_NEAR(xyz[2], 3.0, 1e-12);
    ip_coord_initial(1, 100, 1, xyz);
    EXPECT_EQ(xyz[0], 0.0);
    ip_coord_initial(1, 91, 1, xyz);
    EXPECT_EQ(xyz[2], 0.0);
}

TEST_F(UserExports, NeighbourListsCountSharedCornersOnce) {
    struct Case {
        std::int32_t index, type;
        std::vector<std::int32_t> pairs;
    };
    const Case cases[] = {
        // Four shared corners, listed once; the tetrahedron on the top face.
        {1, 2, {2, 2, 1, 1}},
        // By corner node: node 2 finds hexahedron 1, node 9 the shell, node 6 the tetrahedron.
        {2, 2, {1, 2, 1, 100, 1, 1}},
        {1, 1, {1, 2, 2, 2, 2, 100}},
        {2, 100, {1, 1}},
        {1, 91, {}},
        {1, 92, {}},
        {1, 200, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type * 10 + c.index);
        std::array<std::int32_t, 2 * kNeighborListBound> list{};
        std::int32_t count = -1;
        element_neighbor_list_(c.index, c.type, list.data(), count);
        ASSERT_EQ(count, static_cast<std::int32_t>(c.pairs.size() / 2));
        for (std::size_t k = 0; k < c.pairs.size(); ++k)
            EXPECT_EQ(list[k], c.pairs[k]) << k;
    }

    // The bounded variant stops at its capacity and says so.
    std::int32_t list[4] = {0, 0, -1, -1};
    std::int32_t count = 0;
    EXPECT_FALSE(element_neighbor_list_bounded(2, 2, list, 1, count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(list[2], -1);
    EXPECT_TRUE(element_neighbor_list_bounded(1, 2, list, 2, count));
    EXPECT_EQ(count, 2);
}

TEST_F(UserExports, IsolatedElementHasNoNeighbours) {
    // A third hexahedron on nodes of its own.
    std::vector<std::int32_t> nodes = hex_nodes;
    for (int k = 0; k < 8; ++k)
        nodes.push_back(16 + k);
    db_resize(solid_family(2).node, 0, 8);
    for (std::size_t k = 16; k < 24; ++k)
        at(solid_family(2).node, static_cast<std::int64_t>(k + 1)) = nodes[k];
    std::vector<std::int32_t> ccon1(ptr(ip_node_ccon1), ptr(ip_node_ccon1) + kNodes + 1);
    const std::int32_t end = ccon1.back();
    for (int k = 0; k < 8; ++k)
        ccon1.push_back(end + k + 1);
    db_resize(ip_node_ccon1, 0, 8);
    for (std::size_t k = 0; k < ccon1.size(); ++k)
        at(ip_node_ccon1, static_cast<std::int64_t>(k + 1)) = ccon1[k];
    const std::int64_t old = room(ip_node_ccon2);
    db_resize(ip_node_ccon2, 0, 16);
    for (std::int64_t k = 0; k < 8; ++k) {
        at(ip_node_ccon2, old + 2 * k + 1) = 3;
        at(ip_node_ccon2, old + 2 * k + 2) = 2;
    }
    std::int32_t list[2] = {-1, -1};
    std::int32_t count = -1;
    element_neighbor_list_(3, 2, list, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list[0], -1);
}

TEST_F(UserExports, SplitGroupsReplaceTheIncidenceListWhileSplittingIsOn) {
    // Node 13 (tetrahedron apex, triangle corner) has split group 1 whose copies are used by
    // the triangle (shell list 2) and, as a stand-in, hexahedron 2.
    zeros(ip_split_n2g, 2 * kNodes);
    at(ip_split_n2g, 2 * 13) = 1;
    fill(ip_split_ptr, {1, 3});
    zeros(ip_split_list, 24);
    at(ip_split_list, 1) = 13;
    at(ip_split_list, 4) = 2;
    at(ip_split_list, 5) = 100;
    at(ip_split_list, 12 + 1) = 16;
    at(ip_split_list, 12 + 4) = 2;
    at(ip_split_list, 12 + 5) = 2;
    std::int32_t list[20];
    std::int32_t count = 0;
    element_neighbor_list_(1, 1, list, count);
    ASSERT_EQ(count, 3); // the split switch is off: node 13's own list
    EXPECT_EQ(list[4], 2);
    EXPECT_EQ(list[5], 100);

    node_split_switch = 1;
    element_neighbor_list_(1, 1, list, count);
    node_split_switch = 0;
    // Nodes 5, 6, 8 give hexahedra 1 and 2; node 13's group adds the triangle.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 2);
    EXPECT_EQ(list[2], 2);
    EXPECT_EQ(list[3], 2);
    EXPECT_EQ(list[4], 2);
    EXPECT_EQ(list[5], 100);
}

} // namespace
} // namespace elementtest
