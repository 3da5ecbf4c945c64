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

TEST_F(Connectivity, PointLocationStopsWithAClearError) {
    const double point[3] = {1, 0.5, 1.5};
    double natural[4];
    std::int32_t e = -1, t = -1;
    EXPECT_EXIT(element_find_at_node(point, 1, natural, e, t), ::testing::ExitedWithCode(1),
                "locating point \\(1, 0.5, 1.5\\) in the elements around node 101 needs the "
                "inverse mapping");
}

} // namespace
} // namespace elementtest
