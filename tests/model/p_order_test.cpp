// *CHANGE_P-ORDER: target types recorded per element, the echo block and the stops.

#include "part_set_fixture.hpp"

#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/p_order.hpp"

#include <gmock/gmock.h>

namespace modeltest {
namespace {

using namespace tervane;

constexpr int kChangeOrder = 8;

// Writes element and order-change commands as records, then reads back the type recorded for each
// element after polynomial_order_change() has run.
class POrder : public CommandDataFixture {
  protected:
    // Elements by (user id, type, part user id); ip_element_u2i as the connectivity phase
    // leaves it (index, type, type), records in the element commands of each type.
    void elements(const std::vector<std::array<std::int32_t, 3>>& list) {
        // Both tables are indexed by element type, with entry 0 unused: a type 2 element goes
        // under keyword 3 with a record of 10 words.
        constexpr int keyword[10] = {0, 2, 3, 4, 5, 6, 7, 34, 53, 50};
        constexpr int width[10] = {0, 6, 10, 12, 29, 22, 66, 10, 20, 42};
        std::int32_t largest = 0;
        for (const auto& [id, t, part] : list) {
            // Words beyond the user id and the part are filled with 1, as these tests only set the
            // first two.
            std::vector<std::int32_t> record(static_cast<std::size_t>(width[t]), 1);
            record[0] = id;
            record[1] = part;
            add(keyword[t], record);
            ++element_counts.solid[static_cast<std::size_t>(t - 1)];
            largest = std::max(largest, id);
        }
        element_id_max = largest;
        // Three words per user id up to the largest one; ids that no element uses keep their place
        // in the table.
        db_resize(ip_element_u2i, 0, 3LL * largest);
        for (const auto& [id, t, part] : list) {
            at(ip_element_u2i, 3LL * id - 2) =
                element_counts.solid[static_cast<std::size_t>(t - 1)];
            at(ip_element_u2i, 3LL * id - 1) = t;
            // The third word starts as the element's own type, so an element that no command
            // converts reads back unchanged through target().
            at(ip_element_u2i, 3LL * id) = t;
        }
    }
    static void command(std::int32_t type, std::int32_t id, std::int32_t order,
                        std::int32_t geometry = 0, const std::string& title = "") {
        add(kChangeOrder, {type, id, order, geometry}, {}, text::field(title, 80));
    }
    static std::int32_t target(std::int32_t id) { return at(ip_element_u2i, 3LL * id); }
};

TEST(POrderTarget, TypesByOrder) {
    struct Case {
        std::int32_t type, order, target;
    };
    // Type 1 at order 3 gives 5 and type 3 at order 1 gives 1, so the change works both up and
    // down. Types 6 and 9 stay as they are at a lower order, and 100 passes through untouched.
    for (const Case& c : {Case{1, 3, 5}, Case{3, 1, 1}, Case{2, 2, 4}, Case{4, 3, 6}, Case{7, 3, 9},
                          Case{8, 1, 7}, Case{6, 2, 6}, Case{9, 1, 9}, Case{100, 2, 100}})
        EXPECT_EQ(p_order_target(c.type, c.order), c.target) << c.type << " " << c.order;
}

TEST_F(POrder, PartSelectionConvertsItsElementsAndEchoes) {
    parts_built({1, 2});
    elements({{10, 2, 1}, {11, 2, 1}, {12, 3, 2}, {13, 7, 1}, {14, 2, 2}});
    // Entity type 6 selects a part by user id. Elements 10, 11 and 13 lie in part 1 and are
    // converted, which is the count of 3 expected in the echo; 12 and 14 belong to part 2.
    command(6, 1, 3, 0, "Cubic");
    polynomial_order_change();
    EXPECT_EQ(target(10), 6);
    EXPECT_EQ(target(11), 6);
    EXPECT_EQ(target(13), 9);
    EXPECT_EQ(target(12), 3);
    EXPECT_EQ(target(14), 2);
    const std::string echo = echo_file();
    EXPECT_THAT(echo, ::testing::HasSubstr("[ CHANGE POLYNOMIAL ORDER ]"));
    EXPECT_THAT(echo, ::testing::HasSubstr(text::field("  TITLE", 30) + "Cubic\n"));
    // Only the label is checked here, not the order printed after it.
    EXPECT_THAT(echo, ::testing::HasSubstr(text::field("  Polynomial order", 30)));
    EXPECT_THAT(echo, ::testing::ContainsRegex("  Converted elements +3\n"));
}

TEST_F(POrder, AllPartsAndElementSetsAndTheLastCommandDecides) {
    parts_built({1, 2});
    elements({{10, 2, 1}, {12, 3, 2}, {15, 6, 2}});
    // Set 7 names elements 10 and 15; the closing 0 is no element.
    list_set(cmd::kSetElement, {7, 10, 15, 0});
    command(100, 0, 2);
    command(5, 7, 1); // the element set: back to linear; the cubic one keeps its type
    polynomial_order_change();
    EXPECT_EQ(target(12), 3);
    // Element 10 goes from type 2 to 4 by the first command and back to 2 by the second; a result
    // of 4 would mean that the earlier command had won.
    EXPECT_EQ(target(10), 2);
    EXPECT_EQ(target(15), 6);
    EXPECT_THAT(echo_file(), ::testing::ContainsRegex("  Entity ID +0\n"));
}

TEST_F(POrder, BadFieldsStopTheRun) {
    struct Case {
        std::vector<std::int32_t> fields;
        const char* text;
    };
    // Fields are entity type, id, order and geometry. Each row has one fault against a model with
    // part 1, element 10 and element set 8; in the last row the set exists but its member 44 does
    // not.
    const Case cases[] = {
        {{6, 1, 4, 0}, "Invalid polynomial order"}, {{6, 1, 2, 3}, "Invalid geometry ID"},
        {{3, 1, 2, 0}, "Invalid entity type"},      {{5, 99, 2, 0}, "Invalid element set ID"},
        {{7, 99, 2, 0}, "Invalid part set ID"},     {{6, 5, 2, 0}, "Invalid part ID"},
        {{5, 8, 2, 0}, "Invalid element ID"},
    };
    // The model is built inside the exit statement, so it exists only in the child process and
    // each row starts from the state left by SetUp().
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                parts_built({1});
                elements({{10, 2, 1}});
                list_set(cmd::kSetElement, {8, 10, 44});
                command(c.fields[0], c.fields[1], c.fields[2], c.fields[3]);
                polynomial_order_change();
            },
            ::testing::ExitedWithCode(1), c.text)
            << c.text;
    }
}

} // namespace
} // namespace modeltest
