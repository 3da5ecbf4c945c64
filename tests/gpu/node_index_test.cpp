/*
 * Checks the index that maps each node to its run of slots in a node-sorted list, and each
 * original slot to its place in that list. Small hand-worked cases fix the expected arrays, then a
 * large case compares the launched pass with a plain loop over the per-slot function.
 */
#include "gpu/node_index.hpp"

#include "support/host_devices.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using namespace tervane;
using namespace tervane::gpu;
using ::testing::ElementsAre;

namespace {

using NodeIndex = testing_support::HostDevices;

// Ranges are half-open and begin as 0, 0, which reads as empty; positions begin at -1, no valid
// place, so an unwritten entry shows up.
struct Index {
    std::vector<std::int32_t> start, end, positions;
    Index(std::size_t nodes, std::size_t slots)
        : start(nodes, 0), end(nodes, 0), positions(slots, -1) {}
};

TEST_F(NodeIndex, RangesCoverEachNodesSlotsAndNodesWithoutSlotsStayZero) {
    // Slots 0..5 sorted by node: nodes 0, 2 and 5 own slots, 1, 3 and 4 none.
    const std::vector<std::int32_t> keys = {0, 0, 2, 2, 2, 5};
    // The original slot at each sorted place: values[0] = 4 gives positions[4] = 0, and values[2]
    // = 0 gives positions[0] = 2.
    const std::vector<std::int32_t> values = {4, 1, 0, 5, 2, 3};
    Index x(6, 6);
    launch_find_node_start(x.start.data(), x.end.data(), keys.data(), values.data(),
                           x.positions.data(), keys.size());
    EXPECT_THAT(x.start, ElementsAre(0, 0, 2, 0, 0, 5));
    EXPECT_THAT(x.end, ElementsAre(2, 0, 5, 0, 0, 6));
    EXPECT_THAT(x.positions, ElementsAre(2, 1, 4, 5, 0, 3));
}

TEST_F(NodeIndex, OneSlotAndNoSlots) {
    const std::int32_t key = 3, value = 0;
    Index x(4, 1);
    launch_find_node_start(x.start.data(), x.end.data(), &key, &value, x.positions.data(), 1);
    EXPECT_THAT(x.start, ElementsAre(0, 0, 0, 0));
    // Node 3 starts at 0 like the empty nodes, so only its end tells it apart.
    EXPECT_THAT(x.end, ElementsAre(0, 0, 0, 1));
    EXPECT_THAT(x.positions, ElementsAre(0));
    Index none(2, 0);
    launch_find_node_start(none.start.data(), none.end.data(), nullptr, nullptr, nullptr, 0);
    EXPECT_THAT(none.end, ElementsAre(0, 0));
}

TEST_F(NodeIndex, ManySlotsOnTheThreadsGiveTheSameIndexAsOneByOne) {
    // Beyond one host launch range, so that range borders fall between equal keys.
    const std::size_t slots = 5 * 4096 + 7, nodes = 1000;
    std::vector<std::int32_t> keys(slots), values(slots);
    for (std::size_t i = 0; i < slots; ++i) {
        keys[i] = static_cast<std::int32_t>(i * nodes / slots);
        // 7919 shares no factor with 20487, so the values are a permutation and each position is
        // written once.
        values[i] = static_cast<std::int32_t>((i * 7919) % slots);
    }
    Index x(nodes, slots), y(nodes, slots);
    launch_find_node_start(x.start.data(), x.end.data(), keys.data(), values.data(),
                           x.positions.data(), slots);
    for (std::size_t i = 0; i < slots; ++i)
        find_node_start(i, y.start.data(), y.end.data(), keys.data(), values.data(),
                        y.positions.data(), slots);
    EXPECT_EQ(x.start, y.start);
    EXPECT_EQ(x.end, y.end);
    EXPECT_EQ(x.positions, y.positions);
    for (std::size_t n = 0; n < nodes; ++n)
        for (std::int32_t p = x.start[n]; p < x.end[n]; ++p)
            ASSERT_EQ(keys[static_cast<std::size_t>(p)], static_cast<std::int32_t>(n));
}

} // namespace
