#include "core/attn_log.hpp"
#include "core/command_source.hpp"
#include "core/include_transforms.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/unit_tags.hpp"
#include "core/units.hpp"
#include "functions/expression_parser.hpp"
#include "input/command_parameters.hpp"
#include "input/command_records.hpp"
#include "input/field_reader.hpp"
#include "input/keyword_reader.hpp"
#include "input/prepass.hpp"
#include "model/model_fixture.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/keyword_reader/";

std::vector<std::int32_t> ints(int keyword) {
    const auto a = sub(ip_ikey, keyword);
    std::vector<std::int32_t> v;
    for (std::int64_t k = 1; k <= used_length(a); ++k)
        v.push_back(at(a, k));
    return v;
}

std::vector<double> reals(int keyword, NamedArray<Pool::r> array = ip_rkey) {
    const auto a = sub(array, keyword);
    std::vector<double> v;
    for (std::int64_t k = 1; k <= used_length(a); ++k)
        v.push_back(at(a, k));
    return v;
}

std::string chars(int keyword) {
    const auto a = sub(ip_ckey, keyword);
    return used_length(a) > 0 ? std::string(&at(a, 1), static_cast<std::size_t>(used_length(a)))
                              : std::string();
}

std::int32_t count(int keyword) {
    return keyword_counts[static_cast<std::size_t>(keyword - 1)];
}

class KeywordReader : public modeltest::ModelFixture {
  protected:
    void SetUp() override {
        ModelFixture::SetUp();
        new_parser_enabled = 0;
    }
    static void read(const std::string& deck) {
        input_prepass({kDecks + deck});
        input_read_keywords();
    }
};

TEST_F(KeywordReader, DeckFieldsLandInTheKeywordArrays) {
    read("block.k");

    // NODE (i8,3e16.9,2e10.3): id; x, y, z, one spare real and the include record index.
    ASSERT_EQ(count(1), 8);
    const std::vector<std::int32_t> node_ids = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(ints(1), node_ids);
    const std::vector<double> xyz = reals(1);
    ASSERT_EQ(xyz.size(), 40u);
    // Node 7: (1, 1, 1), the spare real and no include record.
    EXPECT_EQ(std::vector<double>(xyz.begin() + 30, xyz.begin() + 35),
              (std::vector<double>{1.0, 1.0, 1.0, 0.0, 0.0}));
    EXPECT_EQ(command_position_count(1), 8);

    // ELEMENT_SOLID (10i8), written in fixed columns below a comment line.
    ASSERT_EQ(count(3), 1);
    EXPECT_EQ(ints(3), (std::vector<std::int32_t>{1, 1, 1, 2, 3, 4, 5, 6, 7, 8}));

    // PART: the title, the part list (count, ids), material, equation of state, the include
    // record index in field 12, and eight reals.
    ASSERT_EQ(count(10), 1);
    EXPECT_EQ(ints(10), (std::vector<std::int32_t>{1, 1, 1, 0, 0}));
    EXPECT_EQ(reals(10), std::vector<double>(8, 0.0));
    EXPECT_EQ(chars(10), text::field("Steel block", 160));

    // MAT_ELASTIC: id and the model value 1 in field 8; 62 reals, the last three lines missing
    // and filled with defaults; a function marker beside every field.
    ASSERT_EQ(count(9), 1);
    EXPECT_EQ(ints(9), (std::vector<std::int32_t>{1, 1}));
    const std::vector<double> mat = reals(9);
    ASSERT_EQ(mat.size(), 62u);
    EXPECT_DOUBLE_EQ(mat[0], 7.85e-9);
    EXPECT_DOUBLE_EQ(mat[1], 210000.0);
    EXPECT_DOUBLE_EQ(mat[2], 0.3);
    EXPECT_EQ(std::vector<double>(mat.begin() + 3, mat.end()), std::vector<double>(59, 0.0));
    EXPECT_EQ(reals(9, ip_rfcn), std::vector<double>(62, 0.0));
    EXPECT_EQ(used_length(sub(ip_ifcn, 9)), 2);
    EXPECT_EQ(chars(9), text::field("Steel", 160));

    // TIME from a parameter, OUTPUT from an inline expression and a d exponent.
    ASSERT_EQ(count(21), 1);
    const std::vector<double> time = reals(21);
    ASSERT_EQ(time.size(), 6u);
    EXPECT_DOUBLE_EQ(time[0], 2.5e-3);
    EXPECT_DOUBLE_EQ(time[1], 0.9);
    EXPECT_EQ(ints(21), std::vector<std::int32_t>{0});
    ASSERT_EQ(count(36), 1);
    const std::vector<double> output = reals(36);
    ASSERT_EQ(output.size(), 5u);
    EXPECT_DOUBLE_EQ(output[0], 2.5e-4);
    EXPECT_DOUBLE_EQ(output[1], 1.0e-4);
    EXPECT_EQ(ints(36), std::vector<std::int32_t>(7, 0));

    // Every keyword line and instance found its place: the parameter was defined again.
    EXPECT_EQ(parm_count, 2);
}

TEST_F(KeywordReader, FieldFormsListsAndIdLines) {
    read("fields.k");

    // SET_NODE: the quoted title, the set id, one group of eight per line (the
    // comment between them skipped), then the end markers.
    ASSERT_EQ(count(12), 1);
    EXPECT_EQ(ints(12), (std::vector<std::int32_t>{7, 1, 2, 3, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0,
                                                   0, kListEndInt}));
    EXPECT_EQ(reals(12), std::vector<double>{kListEndReal});
    EXPECT_EQ(chars(12), text::field("second title", 80) + "*");

    // Twenty digits without separators are two fixed fields; a short line is free format.
    EXPECT_EQ(ints(42), (std::vector<std::int32_t>{1234567890, 1234567890}));
    EXPECT_EQ(ints(43), std::vector<std::int32_t>{42});
    EXPECT_EQ(ints(227), (std::vector<std::int32_t>{1, -5}));

    // LOAD_PRESSURE: an id line (after a comment) and a missing second line; then an instance
    // whose first line is data, so its id is 0.
    ASSERT_EQ(count(27), 2);
    EXPECT_EQ(ints(27), (std::vector<std::int32_t>{12, 6, 1, 3, 0, 0, 0, 0, 6, 2, 3, 0, 0, 0}));
    EXPECT_EQ(reals(27), (std::vector<double>{2.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(used_length(sub(ip_ifcn, 27)), 14);
    EXPECT_EQ(chars(27), std::string(160, ' '));
    EXPECT_EQ(command_position_count(27), 2);

    // A list command without list lines still ends with the end markers.
    EXPECT_EQ(ints(13), (std::vector<std::int32_t>{9, kListEndInt}));
    EXPECT_EQ(chars(13), std::string(80, ' ') + "*");

    // d exponents read as numbers; in free format a sign after a digit is a subtraction.
    EXPECT_EQ(reals(40), (std::vector<double>{150.0, 25.0, 100.0, -2.0, 0, 0, 0, 0}));
}

TEST_F(KeywordReader, IncludesGiveOffsetsTitlesAndRecords) {
    read("outer.k");
    // leaf.k (inside inner.k, inside outer.k): node 5 with the outer node offset, read under
    // record 2; the title carries both include titles.
    ASSERT_EQ(count(1), 2);
    EXPECT_EQ(ints(1), (std::vector<std::int32_t>{105, 1}));
    const std::vector<double> nodes = reals(1);
    ASSERT_EQ(nodes.size(), 10u);
    EXPECT_EQ(nodes[4], 2.0);
    EXPECT_EQ(nodes[9], 4.0); // node 1 of outer.k: the record after both includes closed
    // PART: list, material (offset 400), equation of state 0 (stays 0), record index.
    ASSERT_EQ(count(10), 2);
    EXPECT_EQ(ints(10), (std::vector<std::int32_t>{1, 2, 401, 0, 2, 1, 1, 401, 0, 3}));
    EXPECT_EQ(chars(10), text::field("outer/inner/web", 160) + text::field("outer/plate", 160));
    // LOAD_FORCE (id line, so offset entry k + 1 is field k): the entity id takes the node
    // offset named by the entity type before it, fields 4 and 6 the geometry offset, and the
    // last field the record index.
    EXPECT_EQ(ints(32), (std::vector<std::int32_t>{0, 0, 105, 1, 502, 503, 2}));
}

TEST_F(KeywordReader, ConversionBlocksNestAndClose) {
    current_unit_system = 2; // mm, tonne, s
    unit_systems_init();
    unit_tag_tables_create();
    read("convert.k");
    // x of each node: outside, SI, CMGUS inside SI, SI again, outside again.
    const std::vector<double> r = reals(1);
    ASSERT_EQ(r.size(), 25u);
    const std::vector<double> x = {r[0], r[5], r[10], r[15], r[20]};
    EXPECT_EQ(x, (std::vector<double>{1.0, 1000.0, 10.0, 1000.0, 1.0}));
    EXPECT_EQ(convert_from_system, 2);
    // A *TRANSFORM_END with nothing open adds an identity record; the last node reads it.
    EXPECT_EQ(r[24], 1.0);
    EXPECT_GE(include_record_count(), 1); // the pre-pass closes the file with another
    EXPECT_EQ(include_record_get(1).ints, (std::array<std::int32_t, 6>{}));
}

TEST_F(KeywordReader, CommandsOfTheInputParserArePassedOver) {
    current_unit_system = 2;
    unit_systems_init();
    input_parser_ran = 1;
    read("skipped.k");
    input_parser_ran = 0;
    EXPECT_EQ(count(1), 0);
    EXPECT_EQ(count(3), 0);
    // The cycle line and the end of the conversion block inside the skipped lines still act.
    EXPECT_EQ(repeat_cycle_counters[1], 3);
    EXPECT_EQ(convert_from_system, 2);
    EXPECT_EQ(reals(21), (std::vector<double>{1.0, 0, 0, 0, 0, 0}));
}

TEST_F(KeywordReader, FunctionKeepsItsScopeAndExpression) {
    read("function.k");
    // Id, field 8 the parameter scope of the command line (1, the file's own), field 9 the
    // record index; two reals and the 100 operand values of the expression; title and text.
    ASSERT_EQ(count(76), 1);
    EXPECT_EQ(ints(76), (std::vector<std::int32_t>{7, 0, 0, 0, 0, 1, 0}));
    const std::vector<double> r = reals(76);
    ASSERT_EQ(r.size(), 102u);
    EXPECT_NE(std::find(r.begin() + 2, r.end(), 2.0), r.end()); // the value of %a
    EXPECT_EQ(chars(76), text::field("f of t", 160) + text::field("sin(%a*t)", 160));
}

TEST_F(KeywordReader, DesignVariablesOutliveTheParameterReset) {
    input_prepass({kDecks + "block.k"});
    parm_declare("thick", 1, 1, 0); // as the pre-pass declares a design variable
    input_read_keywords();
    ASSERT_EQ(parm_count, 3);
    EXPECT_EQ(parm_name(2), "thick");
    EXPECT_EQ(parm_name(3), "t_end");
}

// The run ends with a message on the console; the death test reads standard error.
void read_to_stderr(const std::string& deck) {
    pooltest::stdout_to_stderr();
    input_prepass({kDecks + deck});
    input_read_keywords();
    std::exit(0);
}

TEST_F(KeywordReader, FaultyDecksEndTheRun) {
    EXPECT_EXIT(read_to_stderr("unknown_keyword.k"), ::testing::ExitedWithCode(1),
                "Invalid command at line 3 in file .*unknown_keyword.k");
    EXPECT_EXIT(read_to_stderr("bad_family.k"), ::testing::ExitedWithCode(1),
                "Invalid command at line 3 in file .*bad_family.k");
    EXPECT_EXIT(read_to_stderr("no_input.k"), ::testing::ExitedWithCode(1),
                "Error in command \\*TIME at line 1 in file .*no_input.k\n No input has been "
                "defined");
    EXPECT_EXIT(read_to_stderr("bad_integer.k"), ::testing::ExitedWithCode(1),
                "Error in command \\*NODE at line 3,1 in file .*bad_integer.k\n Invalid "
                "expression");
    EXPECT_EXIT(read_to_stderr("bad_real.k"), ::testing::ExitedWithCode(1),
                "Error in command \\*TIME at line 2,1 in file .*bad_real.k\n Invalid expression");
    EXPECT_EXIT(read_to_stderr("two_values.k"), ::testing::ExitedWithCode(1),
                "Error in command \\*ELEMENT_SOLID at line 2,1 in file .*two_values.k\n Invalid "
                "input format");
}

// A deck of the given text in a folder of its own, read; the warnings on the console.
std::string read_text(const tervane::testing::TempDir& dir, const std::string& text,
                      bool capture = true) {
    const std::string path = dir.str() + "/deck.k";
    std::ofstream(path) << text;
    if (capture) ::testing::internal::CaptureStdout();
    input_prepass({path});
    input_read_keywords();
    if (!capture) return {};
    std::istringstream out(::testing::internal::GetCapturedStdout());
    std::string warnings;
    for (std::string line; std::getline(out, line);)
        if (line.find("Warning") != std::string::npos) warnings += line + "\n";
    return warnings;
}

// A letter stands for an integer code: in a field where a real is wanted it is a misread line,
// as a second part written where the centre-and-stretch line goes.
TEST_F(KeywordReader, LettersWhereARealIsWantedStopAtTheLine) {
    const struct {
        const char* deck;
        const char* message; // empty: read
    } cases[] = {
        {"*INITIAL_VELOCITY\nP, 1, 0, 0, -10\nP, 2, 0, 0, -10\n*END\n",
         "Error in command \\*INITIAL_VELOCITY at line 3,1 in file .*deck.k\n Invalid expression"},
        {"*INITIAL_VELOCITY\nP, 1, 0, 0, -10\n0, 0, 0, XY, 0, 0\n*END\n",
         "Error in command \\*INITIAL_VELOCITY at line 3,4 in file .*deck.k\n Invalid expression"},
        {"*INITIAL_VELOCITY\nP, 1, 0, 0, -10\n0, 0, 0, 5, 0, 0\n*END\n", ""},
    };
    for (const auto& c : cases) {
        tervane::testing::TempDir dir;
        if (std::string(c.message).empty()) {
            read_text(dir, c.deck);
            ASSERT_EQ(count(24), 1);
            EXPECT_EQ(ints(24).front(), 6); // the entity letter of an integer field
            EXPECT_EQ(reals(24)[9], 5.0);
        } else {
            EXPECT_EXIT(
                {
                    pooltest::stdout_to_stderr();
                    read_text(dir, c.deck, false);
                    std::exit(0);
                },
                ::testing::ExitedWithCode(1), c.message);
        }
    }
}

// Ids beyond the eight of a *SET_NODE line, or a real beyond *TIME's, are dropped: the console
// and tervane.attn name the command, file and line, once per command.
TEST_F(KeywordReader, DroppedFieldsAreNamedOncePerCommand) {
    tervane::testing::TempDir dir;
    attn_log_open(dir.str() + "/tervane.attn", "test", "1");
    const std::string out = read_text(dir, "*SET_NODE\n7\n1, 2, 3, 4, 5, 6, 7, 8, 9, 10\n"
                                           "11, 12, 13, 14, 15, 16, 17, 18, 19\n"
                                           "*SET_NODE\n8\n1, 2,\n"
                                           "*TIME\n1.0e-5, 0.9, 0, 0, 0, 0, 1, 99\n*END\n");
    attn_log_close();
    const std::string tail = ": the line holds more fields than the command reads; the rest of "
                             "it is ignored\n";
    const std::string file = dir.str() + "/deck.k";
    EXPECT_EQ(out, " Warning: *SET_NODE at line 3 in file " + file + tail +
                       " Warning: *TIME at line 9 in file " + file + tail);
    const std::string attn = tervane::testing::slurp(dir.str() + "/tervane.attn");
    EXPECT_NE(attn.find("tag = 12\nnote = \"Data line holds more fields than the command reads\"\n"
                        "command = \"*SET_NODE\"\nfile = \"" +
                        file + "\"\nline = 3\n"),
              std::string::npos)
        << attn;
    EXPECT_NE(attn.find("command = \"*TIME\""), std::string::npos) << attn;
    // What the layout reads is read as before.
    EXPECT_EQ(count(12), 2);
}

TEST_F(KeywordReader, ContinuationRunAcceptsOnlyItsCommands) {
    continuation_run = 1;
    EXPECT_EXIT(read_to_stderr("restart.k"), ::testing::ExitedWithCode(1),
                "\\*PART *\nError: command not allowed during restart");
}

} // namespace
