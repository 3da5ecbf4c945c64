/*
 * Stores nodes and sets as raw command data and checks how the engine turns them into numbered
 * tables. The node tests run node_id_check before node_table_build, and then read the maps, the
 * boundary codes and the coordinates back by user id. When an include transformation applies,
 * node_table_transform comes before both. Tests that expect a stop run the failing call in a child
 * process and match its message, whose line number is ten times the command's instance count. The
 * last test covers the duplicate search and the array comparisons without any engine data.
 */
#include "part_set_fixture.hpp"

#include "core/include_transforms.hpp"
#include "model/id_maps.hpp"
#include "model/node_tables.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

using namespace tervane;
using namespace modeltest;

namespace {

class NodeTable : public CommandDataFixture {
  protected:
    // The y and z values are fixed multiples of x, so a single number identifies a node's
    // coordinates: x = 3 is stored as 3, 6, 9. The include index travels as a double among the
    // reals.
    static void node(std::int32_t id, double x, double bc = 0.0, std::int32_t include = 0) {
        add(cmd::kNode, {id}, {x, 2.0 * x, 3.0 * x, bc, double(include)});
    }
};

TEST_F(NodeTable, NodesAreNumberedByIncreasingUserId) {
    // The commands come in the order 30, 10, 20 and get the indices 3, 1, 2. Code 7 must therefore
    // be found at index 3, although its command came first.
    node(30, 1.0, 7.0);
    node(10, 2.0);
    node(20, 3.0, 1.0);
    node_id_check();
    node_table_build();
    EXPECT_EQ(node_total, 3);
    EXPECT_EQ(node_id_max, 30);
    EXPECT_EQ(at(ip_node_u2i, 30), 3);
    EXPECT_EQ(at(ip_node_u2i, 10), 1);
    EXPECT_EQ(at(ip_node_u2i, 20), 2);
    EXPECT_EQ(at(ip_node_u2i, 15), 0);
    EXPECT_EQ(at(ip_node_u2k, 30), 1);
    EXPECT_EQ(at(ip_node_i2u, 1), 10);
    EXPECT_EQ(at(ip_node_bc, 3), 7);
    EXPECT_EQ(at(ip_node_bc, 2), 1);
    double x[3];
    node_coord_by_id(30, x);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[2], 3.0);
}

// Ids far above their count: the same numbering by increasing id, through a map whose room
// follows the number of nodes.
TEST_F(NodeTable, SparseIdsAreNumberedLikeDenseOnes) {
    node(2000000000, 1.0, 7.0);
    node(10, 2.0);
    node(2147483647, 3.0, 1.0);
    node_id_check();
    node_table_build();
    // The largest id here is also the largest 32-bit integer, so a map indexed directly by id
    // would need over two billion entries, and id + 1 would overflow.
    EXPECT_LT(room(ip_node_u2i), 100);
    EXPECT_EQ(node_u2i(10, 0), 1);
    EXPECT_EQ(node_u2i(2000000000, 0), 2);
    EXPECT_EQ(node_u2i(2147483647, 0), 3);
    EXPECT_EQ(node_u2i(11, 0), 0);
    EXPECT_EQ(at(ip_node_i2u, 2), 2000000000);
    EXPECT_EQ(at(ip_node_bc, 2), 7);
    double x[3];
    node_coord_by_id(2147483647, x);
    EXPECT_EQ(x[1], 6.0);
}

// The expected x of 12 fixes the order of the steps: 1 is doubled and then moved by 10. Moving
// first would give 22.
TEST_F(NodeTable, IncludedNodesAreMovedIntoPlace) {
    IncludeOwnData own;
    own.scale = {2.0, 0.0, 0.0}; // x doubled, y and z kept
    own.q = {10.0, 0.0, 0.0};
    const std::int32_t include = include_record_compose(0, own);
    node(1, 1.0);
    node(2, 1.0, 0.0, include);
    node_table_transform();
    node_id_check();
    node_table_build();
    double x[3];
    node_coord_by_id(1, x);
    EXPECT_EQ(x[0], 1.0);
    node_coord_by_id(2, x);
    EXPECT_EQ(x[0], 12.0);
    EXPECT_EQ(x[1], 2.0);
    EXPECT_EQ(x[2], 3.0);
}

TEST_F(NodeTable, BadNodeIdsStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    node(5, 1.0);
    node(0, 1.0);
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            node_id_check();
        },
        ::testing::ExitedWithCode(1), "\\*NODE at line 20,1 in file model.k\n Invalid node ID");
}

// Id 2 lies inside the range 1 to 3 but has index 0, so a comparison with node_id_max alone would
// let it through to a coordinate that does not exist.
TEST_F(NodeTable, CoordinateOfAGapInTheIdRangeStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    node(1, 1.0);
    node(3, 1.0);
    node_id_check();
    node_table_build();
    double x[3];
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            node_coord_by_id(2, x);
        },
        ::testing::ExitedWithCode(1), "\\*FUNCTION\n Invalid node ID");
}

TEST_F(NodeTable, NodeIdInTwoIncludesNamesBothWithTheirOffsets) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    include_record_add({1000, 0, 0, 0, 0, 0});
    include_record_add({2000, 0, 0, 0, 0, 0});
    // The ids are stored with the offset already added: 1007 with offset 1000. Both commands hold
    // the same number, and the offset is printed so that the user can find the id as written in
    // each include.
    node(1007, 1.0, 0.0, 1);
    node(2, 1.0);
    node(1007, 1.0, 0.0, 2);
    // Repeated ids pass this check; it is the table build that finds them.
    node_id_check();
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            node_table_build();
        },
        ::testing::ExitedWithCode(1),
        "at line 10,1 in file model.k\n Multiply defined node ID \\(1007\\)\n \\*INCLUDE offset "
        "\\(1000\\)\n(.|\n)*at line 30,1 in file model.k\n Multiply defined node ID \\(1007\\)\n "
        "\\*INCLUDE offset \\(2000\\)");
}

TEST_F(NodeTable, SetIdsMustDifferWithinTheirGroupOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    list_set(cmd::kSetNode, {5, 1, 2});
    list_set(cmd::kSetFace, {5, 1, 2, 3, 0});
    list_set(cmd::kSetFace, {6, 1, 2, 3, 4});
    set_id_unique_check(cmd::kSetNode);
    set_id_unique_check(cmd::kSetFace);
    list_set(cmd::kSetFace, {5, 2, 3, 4, 0});
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            set_id_unique_check(cmd::kSetFace);
        },
        ::testing::ExitedWithCode(1),
        "\\*SET_FACE at line 30,1 in file model.k\n Set defined more than once");
}

TEST(RecordHelpers, FirstDuplicateAndArrayComparison) {
    // The result is the position, counted from 1, of the first value that occurs again later: 4 at
    // position 1 here, 7 at position 2 in the next list. 0 means no repeat.
    EXPECT_EQ(list_first_duplicate(std::vector<std::int32_t>{4, 7, 4, 7}), 1);
    EXPECT_EQ(list_first_duplicate(std::vector<std::int32_t>{4, 7, 9, 7}), 2);
    EXPECT_EQ(list_first_duplicate(std::vector<std::int32_t>{4, 7, 9}), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double a[] = {1.0, nan}, b[] = {1.0, nan};
    // The flag starts at 1 so that a 0 can come only from the comparison. With a count of 2 the
    // NaN is included, and since NaN equals nothing, two identical arrays count as different.
    std::int32_t flag = 1;
    real_arrays_equal(a, b, 1, flag);
    EXPECT_EQ(flag, 1);
    real_arrays_equal(a, b, 2, flag);
    EXPECT_EQ(flag, 0);
    const std::int32_t c[] = {1, 2}, d[] = {1, 3};
    flag = 1;
    int_arrays_equal(c, d, 2, flag);
    EXPECT_EQ(flag, 0);
}

} // namespace
