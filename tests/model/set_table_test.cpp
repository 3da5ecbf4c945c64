/*
 * Checks how part, node, element and geometry sets are taken from command records, tabulated,
 * echoed, and refused when they are wrong. A test adds the set commands and the entities they
 * need, calls the build or input function, then reads the global arrays or the output files. Part
 * and element tables are filled by pass 1 followed by pass 2, and the list is then read through a
 * pointer array with one entry more than there are sets. Expected stops happen in a child process,
 * so the parent test goes on with its data unchanged.
 */
#include "part_set_fixture.hpp"

#include "model/entity_selection.hpp"
#include "model/node_tables.hpp"

#include <gmock/gmock.h>

using namespace tervane;
using namespace modeltest;
using ::testing::HasSubstr;

namespace {

class SetTable : public CommandDataFixture {
  protected:
    // s is the set's position in the table, from 1, not its user ID. Its entries run from pointer
    // s up to, but not including, pointer s + 1, so two equal pointers mean an empty set and give
    // an empty vector.
    static std::vector<std::int32_t> members(std::int32_t s) {
        std::vector<std::int32_t> ids;
        for (std::int32_t k = at(ip_part_set_ptr, s); k < at(ip_part_set_ptr, s + 1); ++k)
            ids.push_back(at(ip_part_set_list, k));
        return ids;
    }
    static void build_part_sets() {
        part_set_build(1);
        part_set_build(2);
    }
    // Nodes with these ids (coordinates x = id).
    static void nodes(const std::vector<std::int32_t>& ids) {
        for (std::int32_t id : ids)
            add(cmd::kNode, {id}, {double(id), 0.0, 0.0, 0.0, 0.0});
        // Both calls work on the whole node list, so they come after the last node has been added.
        node_id_check();
        node_table_build();
    }
    // Elements with user ids 1..n: element e is (index e, type 2).
    static void elements(std::int32_t n) {
        element_id_max = n;
        // Three words per element: element 7 fills words 19 to 21 with 7, 2, 2. The product is
        // formed in 64 bits so that a large n cannot overflow it.
        db_resize(ip_element_u2i, 0, 3 * std::int64_t{n});
        for (std::int32_t e = 1; e <= n; ++e) {
            at(ip_element_u2i, 3 * e - 2) = e;
            at(ip_element_u2i, 3 * e - 1) = 2;
            at(ip_element_u2i, 3 * e) = 2;
        }
    }
    std::string attn_file() { return tervane::testing::slurp(dir_.string() + "/tervane.attn"); }
};

TEST_F(SetTable, ExclusionsWinWhateverTheLineOrder) {
    parts_built({1, 2, 3, 4, 7}, {4});
    part_set(10, {"1, 2, 3", "-2"});
    // The same set as 10 with the exclusion first: part 2 must stay out although the later range
    // 1..3 names it again.
    part_set(11, {"-2", "1..3"}, "Order");
    // The members are given as 7 before 1 but come out in ascending order.
    part_set(12, {"7, 4, 99, 1"}); // 4 has no material, 99 is no part: left out silently
    // An exclusion alone does not mean "all other parts"; it leaves the set empty.
    part_set(13, {"-7"});
    build_part_sets();
    EXPECT_EQ(part_set_total, 4);
    EXPECT_EQ(members(1), (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(members(2), (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(members(3), (std::vector<std::int32_t>{1, 7}));
    EXPECT_EQ(members(4), (std::vector<std::int32_t>{}));
    EXPECT_EQ(at(ip_part_set_id, 2), 11);
    std::vector<std::int32_t> parts;
    std::int32_t id = 12;
    // Looks the set up by user ID, where members() goes by position: ID 12 is the third set.
    part_set_parts(parts, id, 0);
    EXPECT_EQ(parts, (std::vector<std::int32_t>{1, 7}));
}

TEST_F(SetTable, MembersTakeTheIncludePartOffset) {
    include_record_add({0, 0, 100, 0, 0, 0});
    // Part 2 exists as well, so a range read without the offset of 100 would yield {2} instead of
    // {101, 102}.
    parts_built({101, 102, 2});
    part_set(5, {"1..2"}, "", 1);
    build_part_sets();
    EXPECT_EQ(members(1), (std::vector<std::int32_t>{101, 102}));
}

TEST_F(SetTable, PartSetWithOneIdTwiceStops) {
    // The threadsafe style starts the test program anew for the child, which runs this test from
    // its beginning up to the expected stop.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    parts_built({1});
    part_set(5, {"1"});
    part_set(5, {"1"});
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            build_part_sets();
        },
        ::testing::ExitedWithCode(1),
        "Error in command \\*SET_PART at line 20,1 in file model.k\n Multiply defined part set ID");
}

TEST_F(SetTable, NodeSetsEchoWriteTheirNodesAndLogEmptyOnes) {
    attn_open(dir_.string() + "/tervane.attn");
    nodes({30, 10, 20});
    // The 0 is a blank field and is dropped, which leaves two nodes; they are written in ascending
    // order, 10 before 30.
    list_set(cmd::kSetNode, {3, 30, 0, 10}, "Corner");
    // Fields that are all 0 give an empty set, which is echoed and logged but gets no binary
    // record. A set with no member fields at all stops the run instead, as the next test shows.
    list_set(cmd::kSetNode, {4, 0, 0}, "");
    node_set_input();
    EXPECT_EQ(echo_file(), "[ NODE SETS ]\n\n"
                           "  SET ID                      3\n"
                           "  TITLE                       Corner\n"
                           "  Number of nodes             2\n\n"
                           "  SET ID                      4\n"
                           "  TITLE                       -no title-\n"
                           "  Number of nodes             0\n\n");
    const auto records = bnfo_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].tag, 2001);
    EXPECT_EQ(records[0].id, 3);
    EXPECT_EQ(records[0].values, (std::vector<std::int32_t>{10, 30}));
    EXPECT_THAT(attn_file(), HasSubstr("note = \"Empty node set\"\nnode_set_id = 4"));
}

TEST_F(SetTable, NodeSetWithoutMembersOrWithAnUnknownNodeStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    nodes({1, 2});
    list_set(cmd::kSetNode, {3});
    list_set(cmd::kSetNode, {4, 1, 5});
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            node_set_input();
        },
        ::testing::ExitedWithCode(1), "\\*SET_NODE.*\n Empty set");
    // node_set_input stops at set 3 and never gets to set 4, so the unknown node 5 is reached
    // through set_member_flags. The marks have one place for each of the two nodes.
    std::int32_t id = 4;
    std::vector<std::int32_t> marks(2);
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            set_member_flags(id, cmd::kSetNode, marks);
        },
        ::testing::ExitedWithCode(1), "at line 20,1 in file model.k\n Invalid node ID \\(5\\)");
}

TEST_F(SetTable, ElementSetsTabulateTheirPairsEchoAndLogEmptyOnes) {
    attn_open(dir_.string() + "/tervane.attn");
    elements(12);
    list_set(cmd::kSetElement, {8, 7, 0, 9}, "Ring");
    list_set(cmd::kSetElement, {9, 0, 0, 0});
    element_set_build(1);
    element_set_build(2);
    EXPECT_EQ(element_set_total, 2);
    // Pointers count pairs, not words. Set 8 owns pairs 1 and 2, which are words 1 to 4 of the
    // list: 7, 2 and then 9 with its type. Pointers 2 and 3 are both 3, so set 9 is empty.
    EXPECT_EQ(at(ip_element_set_ptr, 1), 1);
    EXPECT_EQ(at(ip_element_set_ptr, 2), 3);
    EXPECT_EQ(at(ip_element_set_ptr, 3), 3);
    EXPECT_EQ(at(ip_element_set_list, 1), 7);
    EXPECT_EQ(at(ip_element_set_list, 2), 2);
    EXPECT_EQ(at(ip_element_set_list, 3), 9);

    element_set_input();
    EXPECT_EQ(echo_file(), "[ ELEMENT SETS ]\n\n"
                           "  SET ID                      8\n"
                           "  TITLE                       Ring\n"
                           "  Number of elements          2\n\n"
                           "  SET ID                      9\n"
                           "  TITLE                       -no title-\n"
                           "  Number of elements          0\n\n");
    const auto records = bnfo_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].tag, 2003);
    EXPECT_EQ(records[0].values, (std::vector<std::int32_t>{7, 9}));
    EXPECT_THAT(attn_file(), HasSubstr("note = \"Empty element set\"\nelement_set_id = 9"));
}

// Where an element set member out of range is reported: the member line and field.
TEST_F(SetTable, ElementSetMemberOutOfRangeNamesItsLineAndField) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    elements(5);
    struct Case {
        std::int32_t position; // of the bad member, from 1
        bool title;
        const char* where;
    } cases[] = {
        {9, false, "line 12,1"}, // second member line, field 1
        {8, false, "line 11,8"}, // first member line, field 8
        {8, true, "line 12,8"},  // a title line comes first
    };
    for (const Case& c : cases) {
        // The set ID comes first, then valid members 1 as filler up to the bad one; 77 lies above
        // the highest element ID, 5.
        std::vector<std::int32_t> words{8};
        for (std::int32_t t = 1; t <= c.position; ++t)
            words.push_back(t == c.position ? 77 : 1);
        list_set(cmd::kSetElement, words, c.title ? "Titled" : "");
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                element_set_input();
            },
            ::testing::ExitedWithCode(1),
            std::string(c.where) + " in file model.k\n Invalid element ID \\(77\\)")
            << c.position;
        // The stop ended only the child, so the parent still holds this set. Take its words and
        // title back and reset the counts and records, so that the next case is again the first
        // command and its expected line numbers hold.
        db_append(ip_ikey, cmd::kSetElement, nullptr, -static_cast<std::int32_t>(words.size() + 1));
        db_append(ip_ckey, cmd::kSetElement, nullptr, -81);
        keyword_counts[cmd::kSetElement - 1] = 0;
        command_records_clear();
        input_file_add("model.k");
    }
}

TEST_F(SetTable, GeometrySetsStopOnDuplicatesAndMembersThatNameNoGeometry) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Member 3 is reported in field 1, so the 0 after the set ID does not take up a member field.
    list_set(cmd::kSetGeometry, {4, 0, 3, -4, 5});
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            geometry_set_input();
        },
        ::testing::ExitedWithCode(1), "line 11,1 in file model.k\n Invalid geometry ID \\(3\\)");
    // The first set still has its invalid member 3, yet the duplicate is what gets reported: set
    // IDs are compared before members are looked up.
    list_set(cmd::kSetGeometry, {4, 0, 1}, "Again");
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            geometry_set_input();
        },
        ::testing::ExitedWithCode(1), "line 21,1 in file model.k\n Duplicated geometry set ID");
}

TEST_F(SetTable, DuplicateSetIdsStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    elements(3);
    list_set(cmd::kSetElement, {4, 1});
    list_set(cmd::kSetElement, {4, 2});
    // Pass 1 alone must find the repeat. Both members are valid elements, so nothing else can
    // cause the stop.
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            element_set_build(1);
        },
        ::testing::ExitedWithCode(1),
        "line 20,1 in file model.k\n Multiply defined element set ID \\(4\\)");
}

} // namespace
