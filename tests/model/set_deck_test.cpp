/*
 * Runs whole input decks through the reader and the table building, then checks what comes out:
 * part numbering, set members, the echo file, the part list, the binary records and the log. Each
 * test calls read() first and build() second, since the tables are made from the commands that
 * reading leaves in global state. Decks with repeated ids run the same two steps in a child
 * process that has to stop with a message.
 */
#include "part_set_fixture.hpp"

#include "input/keyword_reader.hpp"
#include "input/prepass.hpp"
#include "model/entity_selection.hpp"
#include "model/node_tables.hpp"

#include <gmock/gmock.h>

using namespace tervane;
using namespace modeltest;
using ::testing::HasSubstr;
using V = std::vector<std::int32_t>;

namespace {

// The trailing slash lets a deck's file name be appended directly, both for reading and in the
// expected messages.
const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/sets/";

// Decks read by the command reader, then the tables built in the order of the model build
// (materials with user id 1 stand in for the material tables).
class SetDeck : public CommandDataFixture {
  protected:
    // The parser switch is set before any deck is read, and the log opened here is the one
    // PartsAndSets reads back at its end.
    void SetUp() override {
        CommandDataFixture::SetUp();
        new_parser_enabled = 0;
        attn_open(dir_.string() + "/tervane.attn");
    }
    // The prepass receives the deck's path; the reading call takes no argument and works on what
    // the prepass left behind.
    static void read(const std::string& deck) {
        input_prepass({kDecks + deck});
        input_read_keywords();
    }
    // Later steps use what earlier ones produce: node ids are checked before the node table is
    // built, part ids are mapped before the part sets that refer to them, and the material exists
    // before the part table is built. The same vector of taken ids goes to both part steps.
    static void build() {
        node_table_transform();
        node_id_check();
        node_table_build();
        std::vector<std::int32_t> taken;
        part_count();
        part_u2i_build(taken);
        part_set_build(1);
        part_set_build(2);
        eos_table_build();
        materials({1});
        part_table_build(taken);
        set_id_unique_check(cmd::kSetNode);
        set_id_unique_check(cmd::kSetFace);
        element_set_build(1);
        element_set_build(2);
        // These four calls write the echo sections, so their order is the order of the sections
        // expected in PartsAndSets.
        node_set_input();
        element_set_input();
        part_data_echo();
        part_set_input();
    }
};

TEST_F(SetDeck, PartsAndSets) {
    read("parts_and_sets.k");
    build();
    std::vector<std::int32_t> ids;
    for (std::int32_t p = 1; p <= part_total; ++p)
        ids.push_back(at(ip_part_i2u, p));
    // Internal part indices follow ascending user ids, so part 5, for example, has index 4.
    EXPECT_EQ(ids, (V{1, 2, 3, 5, 7, 11}));
    std::vector<std::int32_t> parts;
    std::int32_t id = 10;
    part_set_parts(parts, id, 0);
    EXPECT_EQ(parts, (V{1, 3}));
    // The list is reused on purpose: the second result holds 1 and 3 only once, so the call
    // replaces the old contents instead of adding to them.
    id = 12;
    part_set_parts(parts, id, 0);
    EXPECT_EQ(parts, (V{1, 3, 5, 7}));

    const std::string echo = echo_file();
    // One unbroken string also fixes the order of the sections and shows that sets without members
    // are still echoed, with a count of 0.
    EXPECT_THAT(echo, HasSubstr("[ NODE SETS ]\n\n"
                                "  SET ID                      3\n"
                                "  TITLE                       Corner\n"
                                "  Number of nodes             2\n\n"
                                "  SET ID                      4\n"
                                "  TITLE                       -no title-\n"
                                "  Number of nodes             0\n\n"
                                "[ ELEMENT SETS ]\n\n"
                                "  SET ID                      20\n"
                                "  TITLE                       Nothing yet\n"
                                "  Number of elements          0\n\n"
                                "[ PART DATA ]\n\n"
                                "  PART ID                     1\n"
                                "  TITLE                       Beam\n"
                                "  Material ID                 1\n"
                                "  Equation-of-state ID        0\n"
                                "  Shell thickness             2.5\n"));
    // The three parts of one command share its settings: 90 degrees each.
    EXPECT_THAT(echo, HasSubstr("  PART ID                     7\n"
                                "  TITLE                       Plate\n"
                                "  Material ID                 1\n"
                                "  Equation-of-state ID        0\n"
                                "  Shell thickness             1.0\n"
                                "  Smoothing angle             90.0\n"));
    // Members are printed as user ids, each right-aligned in ten columns.
    EXPECT_THAT(echo, HasSubstr("[ PART SETS ]\n\n"
                                "  SET ID                      10\n"
                                "  TITLE                       Odd\n"
                                "  Mass                        0.0\n"
                                "  x-center of gravity         0.0\n"
                                "  y-center of gravity         0.0\n"
                                "  z-center of gravity         0.0\n\n"
                                "  Parts in set:\n"
                                "         1         3\n\n"));
    EXPECT_THAT(echo, HasSubstr("  Parts in set:\n"
                                "         1         3         5         7\n\n"));

    // Part 2 has no material: not in the part list.
    EXPECT_THAT(part_out(), HasSubstr("#%" + text::field("Beam (1)", 90) + "         1\n#%" +
                                      text::field("Plate (3)", 90) + "         3\n"));

    const auto records = bnfo_records();
    // Only sets with members leave a record: node set 3, then part sets 10 and 12. The empty node
    // set 4 and element set 20 add none. The assertion ends the test here if the count differs,
    // because the lines below index the records.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].tag, 2001);
    EXPECT_EQ(records[0].values, (V{1, 9}));
    EXPECT_EQ(records[1].tag, 2004);
    EXPECT_EQ(records[1].values, (V{1, 3}));
    EXPECT_EQ(records[2].values, (V{1, 3, 5, 7}));
    const std::string log = tervane::testing::slurp(dir_.string() + "/tervane.attn");
    // Empty sets do not stop the run; each one leaves an entry in the log that names its id.
    EXPECT_THAT(log, HasSubstr("tag = 22\nnote = \"Empty node set\"\nnode_set_id = 4"));
    EXPECT_THAT(log, HasSubstr("tag = 21\nnote = \"Empty element set\"\nelement_set_id = 20"));
}

TEST_F(SetDeck, RepeatedIdsStopNamingTheCommand) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = kDecks;
    struct Case {
        const char* deck;
        std::string text;
    } cases[] = {
        {"repeated_part.k", "Error in command \\*PART at line 7,1 in file " + path +
                                "repeated_part.k\n Conflicting part definitions"},
        {"repeated_node.k", "at line 4,1 in file " + path +
                                "repeated_node.k\n Multiply defined node ID \\(2\\)(.|\n)*at "
                                "line 6,1 in file " +
                                path + "repeated_node.k\n Multiply defined node ID \\(2\\)"},
        {"repeated_part_set.k", "Error in command \\*SET_PART at line 9,1 in file " + path +
                                    "repeated_part_set.k\n Multiply defined part set ID"},
    };
    for (const Case& c : cases) {
        // Reading and building both happen inside the child process, so the commands of one faulty
        // deck never reach the next case.
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                read(c.deck);
                build();
            },
            ::testing::ExitedWithCode(1), c.text)
            << c.deck;
    }
}

} // namespace
