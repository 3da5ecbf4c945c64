// The nodal pressure impulse from the gathered node records: node-kind factors, nodes without
// area, split sub-groups summed, the tie lists moving a dependent node's share to its masters.
#include "output/node_pressure_impulse.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace tervane;

namespace {

struct ImpulseFixture {
    explicit ImpulseFixture(int n)
        : gathered(3 * n, 0.0), area(n, 1.0), kind(n, 1), impulse(n, 0.0f) {
        v.nodes = n;
        v.mode = -1;
    }
    void run(std::int32_t flag = 0) {
        v.gathered = gathered.data();
        v.area = area.data();
        v.kind = kind.data();
        v.impulse = impulse.data();
        node_pressure_impulse_update(v, flag, work);
    }
    std::vector<double> gathered, area;
    std::vector<std::int32_t> kind;
    std::vector<float> impulse;
    std::vector<double> work;
    NodeImpulseView v;
};

} // namespace

TEST(NodePressureImpulse, AreaKindAndAccumulation) {
    ImpulseFixture f(4);
    f.gathered = {4, 0.5, 0, 4, 0, 0, 4, 0, 0, -4, 0, 0};
    f.area = {2, 2, 0, 2};
    f.kind = {1, 9, 1, 8};
    f.impulse = {1, 1, 7, 0};
    f.run();
    // 4 / 2 on top of what the node had; kind 9 presses 1.24 times; no area resets to 0.
    EXPECT_FLOAT_EQ(f.impulse[0], 3.0f);
    EXPECT_FLOAT_EQ(f.impulse[1], 1.0f + 1.24f * 2.0f);
    EXPECT_EQ(f.impulse[2], 0.0f);
    EXPECT_FLOAT_EQ(f.impulse[3], -0.93f * 2.0f);
    // Flag 1 keeps only what pushes into the structure.
    f.impulse[3] = 0.0f;
    f.run(1);
    EXPECT_EQ(f.impulse[3], 0.0f);
    // Mode 1 adds the time term of a node with a recorded arrival time (second word).
    ImpulseFixture g(1);
    g.v.mode = 1;
    g.v.time = 1.0;
    g.v.pressure_factor = 1.0e-6;
    g.gathered = {2, 0.75, 0};
    g.run();
    EXPECT_FLOAT_EQ(g.impulse[0], 2.0f + (0.75f - 1.0f) * 0.1013f);
}

TEST(NodePressureImpulse, SplitSubGroupsShareForceAndArea) {
    // Group 1 with two sub-groups: copies 1, 2 in sub-group 1, copy 3 in sub-group 2.
    ImpulseFixture f(4);
    f.gathered = {2, 0, 0, 4, 0, 0, 6, 0, 0, 8, 0, 0};
    f.area = {1, 1, 0, 0};
    const std::int32_t idata[10] = {2};
    const std::int32_t split_ptr[2] = {1, 4};
    std::int32_t list[36] = {};
    const std::int32_t nodes[3] = {1, 2, 3}, subs[3] = {1, 1, 2};
    for (int j = 0; j < 3; ++j) {
        list[12 * j] = nodes[j];
        list[12 * j + 1] = subs[j];
    }
    const std::int32_t n2g[8] = {1, 1, 2, 1, 3, 1, 0, 0};
    f.v.groups = 1;
    f.v.split_idata = idata;
    f.v.split_ptr = split_ptr;
    f.v.split_list = list;
    f.v.split_n2g = n2g;
    f.impulse = {0, 0, 5, 5};
    f.run();
    EXPECT_FLOAT_EQ(f.impulse[0], 3.0f); // (2 + 4) / (1 + 1)
    EXPECT_FLOAT_EQ(f.impulse[1], 3.0f);
    EXPECT_EQ(f.impulse[2], 5.0f); // split, sub-group without area: no increment
    EXPECT_EQ(f.impulse[3], 0.0f); // not split, no area: reset
}

TEST(NodePressureImpulse, DependentNodePassesItsShareToItsMasters) {
    // Node 3 depends on nodes 1 and 2 by halves (one level, node list {3}).
    ImpulseFixture f(3);
    f.gathered = {0, 0, 0, 0, 0, 0, 8, 0, 0};
    f.area = {1, 1, 1};
    const std::int32_t icon1[4] = {1, 2, 3, 4}, icon2[3] = {1, 2, 3};
    const double rcon2[3] = {1, 1, 1};
    const std::int32_t jcon1[8] = {1, 1, 1, 1, 1, 3, 3, 3};
    const std::int32_t jcon2[2] = {1, 2};
    const double scon2[6] = {0.5, 0, 0.5, 0.5, 0, 0.5};
    const std::int32_t ptr_free[2] = {1, 1}, ptr_node[2] = {1, 2}, node_list[1] = {3};
    f.v.levels = 1;
    f.v.ptr_free = ptr_free;
    f.v.free = nullptr;
    f.v.ptr_node = ptr_node;
    f.v.node = node_list;
    f.v.lists = {icon1, icon2, rcon2, jcon1, jcon2, scon2};
    f.run();
    EXPECT_FLOAT_EQ(f.impulse[0], 4.0f);
    EXPECT_FLOAT_EQ(f.impulse[1], 4.0f);
    EXPECT_EQ(f.impulse[2], 0.0f);
}
