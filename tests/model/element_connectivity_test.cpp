#include "model/element_connectivity.hpp"

#include "element_fixture.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace elementtest {
namespace {

class Connectivity : public ElementModel {
  protected:
    // Node 13 in split group 1 with copies on nodes 13 and 16.
    void split_node_13() {
        zeros(ip_split_n2g, 2 * kNodes);
        at(ip_split_n2g, 2 * 13) = 1;
        fill(ip_split_ptr, {1, 3});
        zeros(ip_split_list, 24);
        at(ip_split_list, 1) = 13;
        at(ip_split_list, 12 + 1) = 16;
    }
};

TEST_F(Connectivity, CornerNodesByCode) {
    zeros(ip_rebar_itruss, 100);
    at(ip_rebar_itruss, 7) = 3;
    at(ip_rebar_itruss, 8) = 4;
    struct Case {
        std::int32_t e, t;
        std::vector<std::int32_t> nodes;
    };
    const Case cases[] = {{2, 2, {2, 9, 10, 3, 6, 11, 12, 7}},
                          {1, 1, {5, 6, 8, 13}},
                          {1, 91, {13, 14, 15}},
                          {1, 92, {9, 10, 12, 11}},
                          {2, 100, {13, 14, 15, 15}},
                          {1, 200, {3, 4}},
                          {1, 0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        std::int32_t nodes[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
        std::int32_t e = c.e;
        element_corner_nodes(e, c.t, nodes);
        EXPECT_EQ(e, c.e);
        for (std::size_t k = 0; k < c.nodes.size(); ++k)
            EXPECT_EQ(nodes[k], c.nodes[k]);
        EXPECT_EQ(nodes[c.nodes.size()], -1);
    }
}

TEST_F(Connectivity, LoneCornersAreUsedByNoOtherElement) {
    // Hexahedron 1: nodes 1 and 4 only; hexahedron 2: none (nodes 9-12 carry the shell).
    EXPECT_EQ(element_lone_corner_count(1, 2), 2);
    EXPECT_EQ(element_lone_corner_count(2, 2), 0);
    EXPECT_EQ(element_lone_corner_count(1, 100), 0);
    // A split node is never lone.
    split_node_13();
    at(ip_split_n2g, 2 * 1) = 1;
    node_split_switch = 1;
    EXPECT_EQ(element_lone_corner_count(1, 2), 1);
}

TEST_F(Connectivity, SplitGroupsAndMembers) {
    split_node_13();
    EXPECT_EQ(node_split_group(13), 0); // splitting off
    node_split_switch = 1;
    EXPECT_EQ(node_split_group(13), 1);
    EXPECT_EQ(node_split_group(5), 0);
    std::int32_t nodes[4] = {-1, -1, -1, -1};
    std::int32_t count = -1;
    node_split_copies(13, count, nodes, 4);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(nodes[0], 13);
    EXPECT_EQ(nodes[1], 16);
    node_split_copies(5, count, nodes, 4);
    EXPECT_EQ(count, 0);
    node_split_members(5, nodes, count, 4);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(nodes[0], 5);
    // A list too short for the group keeps to its room; the count tells the truth.
    std::int32_t one[2] = {-1, -1};
    node_split_members(13, one, count, 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(one[1], -1);
}

// Hexahedron 1 spans x 0..2, y 0..1, z 0..3 and shares its face x = 2 with hexahedron 2; the
// tetrahedron (first in every incidence list) sits on the top face; node 14 has only a shell.
TEST_F(Connectivity, PointLocationTakesTheFirstElementThatContainsThePoint) {
    const struct {
        double point[3];
        std::int32_t node, element, type;
        double natural[4];
    } cases[] = {
        {{1, 0.5, 1.5}, 1, 1, 2, {0, 0, 0, 0}},
        {{2, 0.5, 1.5}, 2, 1, 2, {1, 0, 0, 0}},  // the shared face: the first hexahedron
        {{3, 0.5, 1.5}, 2, 2, 2, {0, 0, 0, 0}},  // past the first one, the second
        {{0.75, 0.375, 3.5}, 6, 1, 1, {0.25, 0.25, 0.25, 0.25}},
        // Inside the tetrahedron by less than 1e-4 in its apex coordinate, but within 1e-4 of
        // the hexahedron below.
        {{0.5, 0.25, 3.00005}, 6, 1, 2, {-0.5, -0.5, 1.0000333, 0}},
        {{10, 10, 10}, 1, 0, 0, {0, 0, 0, 0}},
        {{6, 1, 0}, 14, 0, 0, {0, 0, 0, 0}}, // shells are never taken
    };
    for (const auto& c : cases) {
        double natural[4] = {-7, -7, -7, -7};
        std::int32_t e = -1, t = -1;
        element_find_at_node(c.point, c.node, natural, e, t);
        EXPECT_EQ(e, c.element) << c.point[0] << " " << c.point[2];
        EXPECT_EQ(t, c.type) << c.point[0] << " " << c.point[2];
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(natural[k], c.natural[k], 1e-3) << k; // the iteration's own accuracy
    }
}

} // namespace
} // namespace elementtest
