/*
 * Checks the lookups between the ids a user gives and the internal indices, which start from 1 so
 * that 0 can mean a miss. The pool tests write the lookup arrays and the global counts by hand and
 * then call the lookups, which read that shared state instead of taking it as arguments. Several
 * lookups are bounded by a count as well as by their array, so a test sets both before it calls. A
 * nonzero keyword number turns a miss into an error message and the end of the process. The table
 * of element type properties is checked without the pool.
 */
#include "model/id_maps.hpp"

#include "core/run_state.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "model/element_types.hpp"
#include "model/user_exports.hpp"
#include "core/result_files.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace tervane {
namespace {

// Creates a plain array with the given values (elements from 1).
template <Pool P> void fill(NamedArray<P> a, std::initializer_list<pool_elem_t<P>> values) {
    // The array gets exactly the length of the list, so tests can probe the first id past its end.
    // The counter is raised before each store, which puts the first value at element 1.
    db_resize(a, 0, static_cast<std::int64_t>(values.size()));
    std::int64_t k = 0;
    for (auto v : values)
        at(a, ++k) = v;
}

class IdMaps : public pooltest::PoolFixture {
  protected:
    void SetUp() override {
        PoolFixture::SetUp();
        result_file_names();
    }
};

TEST(ElementTypes, FixedPropertiesPerCode) {
    struct Row {
        std::int32_t code, nodes, corners, faces, edges, points, order;
    };
    // The last row of zeros and codes 10 and 93 belong to no element type: each property must come
    // back as 0 for them.
    const Row rows[] = {
        {1, 4, 4, 4, 6, 1, 1},    {2, 8, 8, 6, 12, 8, 1},  {3, 10, 4, 4, 6, 4, 2},
        {4, 27, 8, 6, 12, 27, 2}, {5, 20, 4, 4, 6, 10, 3}, {6, 64, 8, 6, 12, 64, 3},
        {7, 6, 6, 5, 9, 6, 1},    {8, 18, 6, 5, 9, 9, 2},  {9, 40, 6, 5, 9, 28, 3},
        {91, 3, 3, 0, 3, 15, 0},  {92, 4, 4, 0, 4, 20, 0}, {100, 4, 4, 1, 4, 0, 0},
        {101, 2, 2, 0, 0, 0, 0},  {200, 2, 2, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0},
        {10, 0, 0, 0, 0, 0, 0},   {93, 0, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(element_node_count(r.code), r.nodes);
        EXPECT_EQ(element_corner_count(r.code), r.corners);
        EXPECT_EQ(element_face_count(r.code), r.faces);
        EXPECT_EQ(element_edge_count(r.code), r.edges);
        EXPECT_EQ(element_point_count(r.code), r.points);
        EXPECT_EQ(element_order(r.code), r.order);
        EXPECT_EQ(points_per_element(r.code), r.points);
    }
}

TEST_F(IdMaps, NodeLookupHitsAndMisses) {
    // Nodes 3, 7 and 9 are internal 1, 2, 3; ids 1, 2, 4-6 and 8 are held by no node.
    fill(ip_node_u2i, {0, 0, 1, 0, 0, 0, 2, 0, 3});
    fill(ip_node_i2u, {3, 7, 9});
    node_id_max = 9;
    node_total = 3;
    // The misses differ in kind: 0 and -4 lie below the first element, 10 lies above node_id_max,
    // and 5 and 1 are inside the map but hold 0.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{3, 1},  {7, 2},  {9, 3}, {0, 0},
                                                           {-4, 0}, {10, 0}, {5, 0}, {1, 0}};
    for (auto [id, index] : cases)
        EXPECT_EQ(node_u2i(id, 0), index) << id;
    EXPECT_EQ(node_i2u(2), 7);
    EXPECT_EQ(node_i2u(0), 0);

    // The map may be longer than the largest id the counts give: ids beyond it miss.
    node_id_max = 7;
    EXPECT_EQ(node_u2i(9, 0), 0);
    // Without nodes every lookup misses.
    node_id_max = 0;
    EXPECT_EQ(node_u2i(3, 0), 0);
}

// The same ids in both layouts: dense ids keep the direct layout, ids far above their count
// go sorted; lookups, the walk by slot and appending above the largest id agree.
TEST_F(IdMaps, DirectAndSortedLayoutsAgree) {
    struct Case {
        std::vector<std::int32_t> ids;
        bool sorted;
    };
    // The ids of each case must increase, since the walk is compared with the list as it stands
    // and its last id is taken as the largest. In the second case a direct layout would need a
    // slot for each of some two billion ids to hold three of them.
    const Case cases[] = {
        {{3, 7, 9}, false},
        {{3, 7, 2147483600}, true},
        {{1, 1'000'000, 999'999'999}, true},
        {{}, false},
    };
    for (const Case& c : cases) {
        // Three words per slot. Each case builds over the same pool array, so build must clear
        // what the case before left there; word 2 is read as 0 below before this case writes it.
        const IdMap map{ip_element_u2i, 3};
        map.build(c.ids);
        EXPECT_EQ(map.sorted(), c.sorted) << c.ids.size();
        // Room by the number of ids when sorted, whatever their size.
        if (c.sorted) {
            EXPECT_LT(room(ip_element_u2i), 100);
        }
        for (std::size_t k = 0; k < c.ids.size(); ++k) {
            const std::int64_t s = map.slot(c.ids[k]);
            ASSERT_NE(s, 0) << c.ids[k];
            EXPECT_EQ(map.slot_id(s), c.ids[k]);
            // The stored number is k + 1, not k, because the walk below takes a zero in word 1 as
            // a slot without an id.
            map.word(s, 1) = static_cast<std::int32_t>(k) + 1;
            map.word(s, 3) = -5;
        }
        for (std::size_t k = 0; k < c.ids.size(); ++k) {
            EXPECT_EQ(map.value(c.ids[k], 1), static_cast<std::int32_t>(k) + 1);
            EXPECT_EQ(map.value(c.ids[k], 2), 0);
            EXPECT_EQ(map.value(c.ids[k], 3), -5);
        }
        // 2 and 8 fall in the gaps of {3, 7, 9}, and 10 is one past its end. The last value is the
        // largest 32-bit id.
        for (std::int32_t miss : {0, -3, 2, 8, 10, 2147483647})
            EXPECT_EQ(map.value(miss, 1), 0) << miss;
        // Every id once, in increasing order, by walking the slots with a word set.
        std::vector<std::int32_t> walked;
        // In the direct layout the slots of ids that are not held, such as 4 to 6 in the first
        // case, are walked too and must be skipped.
        for (std::int64_t s = 1; s <= map.slots(); ++s)
            if (map.word(s, 1) != 0) walked.push_back(map.slot_id(s));
        EXPECT_EQ(walked, c.ids);
        // Ids added above the largest (the nodes the build adds) are found as well.
        const std::int32_t next = c.ids.empty() ? 1 : c.ids.back() + 1;
        // Room is reserved before the append. The first id is read again afterwards to show that
        // growing the map keeps the earlier words.
        map.reserve_more(2);
        map.word(map.append(next), 2) = 77;
        EXPECT_EQ(map.value(next, 2), 77);
        if (!c.ids.empty()) {
            EXPECT_EQ(map.value(c.ids.front(), 1), 1);
        }
    }
}

TEST_F(IdMaps, LookupsWithAKeywordStopWithTheUserId) {
    fill(ip_node_u2i, {0, 0, 1});
    node_id_max = 3;
    fill(ip_part_i2u, {10, 20});
    part_total = 2;
    fill(ip_csys_idat, {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    csys_total = 1;
    EXPECT_EQ(node_u2i(3, 23), 1);
    EXPECT_EQ(part_u2i(20, 23), 2);
    EXPECT_EQ(csys_u2i(5, 23), 1);
    struct Case {
        std::int32_t (*lookup)(std::int32_t, std::int32_t);
        std::int32_t id;
        const char* text;
    };
    // The texts are regular expressions, hence the escaped asterisk and parentheses. Node 2 is
    // inside the map but holds 0, while node 4 is above node_id_max; both must stop. The first
    // text also shows keyword 23 turned into its command name.
    const Case cases[] = {{node_u2i, 2, "Error in command \\*CURVE\n Invalid node ID \\(2\\)"},
                          {node_u2i, 4, "Invalid node ID \\(4\\)"},
                          {part_u2i, 30, "Invalid part ID \\(30\\)"},
                          {csys_u2i, 6, "Invalid coordinate system ID \\(6\\)"}};
    for (const Case& c : cases) {
        // The lookup ends the process, so it runs in a child process, and the counts set above
        // stay valid for the next case. Only the child's stderr is matched, which is why stdout is
        // redirected first.
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                c.lookup(c.id, 23);
            },
            ::testing::ExitedWithCode(1), c.text);
    }
    // Keyword 0: a plain miss.
    EXPECT_EQ(part_u2i(30, 0), 0);
    EXPECT_EQ(csys_u2i(6, 0), 0);
}

TEST_F(IdMaps, SearchedTablesTakeTheFirstMatch) {
    fill(ip_part_i2u, {4, 8, 15});
    part_total = 3;
    fill(ip_mat_i2u, {100, 200, 200});
    material_total = 3;
    fill(ip_eos_i2u, {7});
    eos_total = 1;
    EXPECT_EQ(part_u2i(15, 0), 3);
    EXPECT_EQ(part_i2u(2), 8);
    EXPECT_EQ(part_i2u(0), 0);
    EXPECT_EQ(mat_u2i(200), 2);
    EXPECT_EQ(mat_u2i(300), 0);
    EXPECT_EQ(mat_i2u(1), 100);
    EXPECT_EQ(mat_i2u(0), 0);
    EXPECT_EQ(eos_i2u(1), 7);
    EXPECT_EQ(eos_i2u(0), 0);
    // A part table whose count is lower than the array: entries beyond the count are no parts.
    part_total = 2;
    EXPECT_EQ(part_u2i(15, 0), 0);

    // Two coordinate systems with one id: the lower index wins; word 2 is the kind.
    db_resize(ip_csys_idat, 0, 3 * kCsysRecordInts);
    at(ip_csys_idat, 1) = 11;
    at(ip_csys_idat, 2) = 2;
    at(ip_csys_idat, kCsysRecordInts + 1) = 12;
    at(ip_csys_idat, 2 * kCsysRecordInts + 1) = 12;
    at(ip_csys_idat, 2 * kCsysRecordInts + 2) = 5;
    csys_total = 3;
    EXPECT_EQ(csys_u2i(12, 0), 2);
    EXPECT_EQ(csys_type(1), 2);
    EXPECT_EQ(csys_type(3), 5);

    db_resize(ip_field_idata, 0, 2 * kFieldRecordInts);
    at(ip_field_idata, kFieldRecordInts + 1) = 44;
    field_total = 2;
    EXPECT_EQ(field_u2i(44), 2);
    EXPECT_EQ(field_u2i(45), 0);

    db_resize(ip_table_idata, 0, 2 * kTableRecordInts);
    at(ip_table_idata, 1) = 9;
    at(ip_table_idata, kTableRecordInts + 1) = 9;
    table_total = 2;
    EXPECT_EQ(table_u2i(9), 1);
    // 1 is a valid index but no table's id, so it must miss.
    EXPECT_EQ(table_u2i(1), 0);

    db_resize(ip_lc_idat, 0, 2 * kCurveRecordInts);
    at(ip_lc_idat, kCurveRecordInts + 1) = 31;
    EXPECT_EQ(curve_i2u(2), 31);
    EXPECT_EQ(curve_i2u(0), 0);

    // No count is set for this map: id 4, one past its three entries, has to miss by the array's
    // length.
    fill(ip_lc3d_u2i, {0, 0, 1});
    EXPECT_EQ(path_u2i(3), 1);
    EXPECT_EQ(path_u2i(2), 0);
    EXPECT_EQ(path_u2i(4), 0);
    EXPECT_EQ(path_u2i(-1), 0);
}

TEST_F(IdMaps, NodeInputIndexSearchesTheNodeRecords) {
    EXPECT_EQ(node_input_index(5), 0); // no node records
    const std::int32_t ids[] = {50, 10, 30, 10};
    // The result is a position in input order, so id 10, given second and fourth, yields 2.
    // Sub-array 1 goes with entry 0 of the counts, and both must be set.
    db_append(sub(ip_ikey, 1), 0, ids, 4);
    keyword_counts[0] = 4;
    EXPECT_EQ(node_input_index(10), 2);
    EXPECT_EQ(node_input_index(30), 3);
    EXPECT_EQ(node_input_index(20), 0);
}

TEST_F(IdMaps, ElementUserIdsAndInputPositions) {
    // Two hexahedra (user ids 5 and 2), shell list: 7 (triangle, family 91 index 1) and 8
    // (quadrilateral, family 92 index 1).
    fill(ip_hexl_i2u, {5, 2});
    fill(ip_shell_i2u, {7, 8});
    // Types 91 and 92 take two steps: the family index gives a place in the shell list, which
    // gives the user id. Index 1 of type 92 leads to shell 2 and so to id 8. Type 100 indexes the
    // shell list directly.
    fill(ip_shellt_to_shell, {1});
    fill(ip_shellq_to_shell, {2});
    // Two words per user id u: the record at 2u - 1 and the kind at 2u. Id 8, the largest here,
    // uses words 15 and 16.
    db_resize(ip_element_u2k, 0, 2 * 8);
    at(ip_element_u2k, 2 * 5 - 1) = 1; // hexahedron 5 is record 1 of kind 3
    at(ip_element_u2k, 2 * 5) = 3;
    at(ip_element_u2k, 2 * 8 - 1) = 2;
    at(ip_element_u2k, 2 * 8) = 4;

    struct Case {
        std::int32_t index, type, user;
    };
    // Type 200 returns the index itself as the user id; type 101 and the unknown 50 give 0.
    const Case cases[] = {{1, 2, 5},   {2, 2, 2},   {1, 91, 7},  {1, 92, 8},
                          {2, 100, 8}, {7, 200, 7}, {7, 101, 0}, {1, 50, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(element_i2u_(c.index, c.type), c.user) << c.type;

    std::int32_t position = -1, kind = -1;
    element_input_index(1, 2, position, kind);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(kind, 3);
    element_input_index(2, 100, position, kind);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(kind, 4);
    for (std::int32_t t : {91, 92, 101, 200}) {
        // Reset to -1 so that the zeros expected below prove both outputs were written.
        position = kind = -1;
        element_input_index(1, t, position, kind);
        EXPECT_EQ(position, 0) << t;
        EXPECT_EQ(kind, 0) << t;
    }
}

TEST_F(IdMaps, ListFindAndConcealedFlag) {
    const std::int32_t list[] = {4, 9, 4, 2};
    EXPECT_EQ(int_list_find(4, list, 4), 1);
    EXPECT_EQ(int_list_find(2, list, 4), 4);
    // The 2 is the fourth entry, so a length of 3 hides it. A negative length counts as an empty
    // list.
    EXPECT_EQ(int_list_find(2, list, 3), 0);
    EXPECT_EQ(int_list_find(4, list, 0), 0);
    EXPECT_EQ(int_list_find(4, list, -2), 0);

    // Three words per command, the last being the flag: 0 for the first command and 1 for the
    // second. Command 9 lies past the two records and reads as not concealed, as does keyword 0.
    const std::int32_t positions[] = {1, 10, 0, 1, 20, 1};
    db_append(sub(ip_ipos, 40), 0, positions, 6);
    EXPECT_EQ(command_is_concealed(40, 1), 0);
    EXPECT_EQ(command_is_concealed(40, 2), 1);
    EXPECT_EQ(command_is_concealed(40, 9), 0);
    EXPECT_EQ(command_is_concealed(0, 1), 0);
}

} // namespace
} // namespace tervane
