/*
 * Builds small command decks by hand and checks which elements and nodes the output selection
 * picks from them. The fixture lays down the element id map, command() and set() append records,
 * and the selection functions then run in two passes: pass 1 sets the counts, pass 2 fills the
 * lists that list() copies out. Element lists keep command order and repeats, while node lists are
 * ascending, free of repeats and come with a second list of motions. Bad commands end the run in
 * pass 1.
 */
#include "model/output_selections.hpp"

#include "element_fixture.hpp"
#include "core/command_source.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace elementtest {
namespace {

// Command data of the selections: four integers per command (entity type, id, motion value,
// include index) under keyword 28 or 29, and set records (id, members, end marker) under 12
// and 14.
class OutputSelections : public ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        // User element ids 11, 12 (hexahedra), 21 (tetrahedron), 31, 32 (shells).
        zeros(ip_element_u2i, 3 * 32);
        const std::int32_t rows[][3] = {
            {11, 1, 2}, {12, 2, 2}, {21, 1, 1}, {31, 1, 100}, {32, 2, 100}};
        // Each user id owns three places, 3 * id - 2 to 3 * id: the index within its type, then
        // the type twice. Id 12 fills places 34 to 36 with 2, 2, 2. Ids without a row stay zero,
        // which makes element 13 invalid in the error cases.
        for (const auto& r : rows) {
            at(ip_element_u2i, 3 * r[0] - 2) = r[1];
            at(ip_element_u2i, 3 * r[0] - 1) = r[2];
            at(ip_element_u2i, 3 * r[0]) = r[2];
        }
        element_id_max = 32;
    }
    static void command(std::int32_t keyword, std::vector<std::int32_t> words) {
        // Short commands are padded with zeros, so {4, 12} is stored as 4, 12, 0, 0, without
        // motion or include.
        words.resize(4, 0);
        db_append(sub(ip_ikey, keyword), 0, words.data(), 4);
        ++keyword_counts[static_cast<std::size_t>(keyword - 1)];
    }
    static void set(std::int32_t keyword, std::vector<std::int32_t> record) {
        record.push_back(-14378);
        db_append(sub(ip_ikey, keyword), 0, record.data(),
                  static_cast<std::int32_t>(record.size()));
        ++keyword_counts[static_cast<std::size_t>(keyword - 1)];
    }
    static std::vector<std::int32_t> list(NamedArray<Pool::i> a, std::int64_t n) {
        return std::vector<std::int32_t>(ptr(a), ptr(a) + n);
    }
};

TEST_F(OutputSelections, ElementsInCommandAndMemberOrder) {
    // Element 12, a set with members 21, 0, 11 (the zero adds nothing), element 12 again, and
    // element 2 inside an include whose element offset is 30.
    const std::int32_t include = include_record_add({0, 30, 0, 0, 0, 0});
    set(14, {5, 21, 0, 11});
    command(28, {4, 12});
    command(28, {5, 5});
    command(28, {4, 12});
    command(28, {4, 2, 0, include});
    output_element_select(1);
    EXPECT_EQ(output_element_count, 5);
    output_element_select(2);
    EXPECT_EQ(output_element_count, 5);
    // Pairs of index and type: 12 gives 2, 2; the set gives 1, 1 for 21 and 1, 2 for 11; 12 gives
    // 2, 2 again; 2 + 30 = 32 gives 2, 100.
    EXPECT_EQ(list(ip_output_element, 10),
              (std::vector<std::int32_t>{2, 2, 1, 1, 1, 2, 2, 2, 2, 100}));
}

TEST_F(OutputSelections, NodesOnceInAscendingOrderWithTheirMotion) {
    // Node set 3 = nodes 101, 105, 109 with motion 2; then node 105 alone with motion 0;
    // node 104 twice; node 2 in an include with node offset 100.
    const std::int32_t include = include_record_add({100, 0, 0, 0, 0, 0});
    set(12, {3, 101, 105, 109});
    command(29, {1, 3, 2});
    command(29, {0, 105, 0});
    command(29, {0, 104, 1});
    command(29, {0, 104, 0});
    command(29, {0, 2, 0, include});
    output_node_select(1);
    EXPECT_EQ(output_node_count, 5);
    EXPECT_EQ(motion_node_count, 2);
    output_node_select(2);
    EXPECT_EQ(list(ip_output_inode, 5), (std::vector<std::int32_t>{1, 2, 4, 5, 9}));
    // Pairs of node index and motion. The later commands with motion 0 take 105 and 104 off this
    // list, so 101 and 109 remain with the set's motion 2.
    EXPECT_EQ(list(ip_node_icurve, 4), (std::vector<std::int32_t>{1, 2, 9, 2}));
}

TEST_F(OutputSelections, WithoutCommandsNothingIsSelected) {
    output_node_select(1);
    output_node_select(2);
    output_element_select(2);
    EXPECT_EQ(output_node_count, 0);
    EXPECT_EQ(motion_node_count, 0);
    EXPECT_EQ(output_element_count, 0);
}

TEST_F(OutputSelections, ErrorDecksStopTheRun) {
    struct Case {
        std::int32_t keyword;
        std::vector<std::int32_t> words;
        const char* text;
    };
    const Case cases[] = {
        {28, {4, 13}, "\\*OUTPUT_ELEMENT .*\n Invalid element ID"},
        {28, {4, 40}, "Invalid element ID"},
        {28, {5, 6}, "Invalid element set ID"},
        {28, {6, 1}, "\\*OUTPUT_ELEMENT .*\n Invalid entity type"},
        {29, {0, 99}, "\\*OUTPUT_NODE .*\n Invalid node ID"},
        {29, {1, 6}, "Invalid node set ID"},
        {29, {6, 1}, "\\*OUTPUT_NODE .*\n Invalid entity type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The block runs in a child process, so its command does not carry over to the next case.
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                command(c.keyword, c.words);
                if (c.keyword == 28)
                    output_element_select(1);
                else
                    output_node_select(1);
            },
            ::testing::ExitedWithCode(1), c.text);
    }
}

TEST_F(OutputSelections, PassTwoAfterAnErrorLeavesTheListsUnfilled) {
    command(29, {0, 101, 1});
    error_level = 1;
    output_node_select(2);
    // Node 101 is valid, so the raised error level alone keeps the list empty.
    EXPECT_EQ(room(ip_output_inode), 0);
    error_level = 0;
}

} // namespace
} // namespace elementtest
