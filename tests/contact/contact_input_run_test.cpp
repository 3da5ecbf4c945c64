// Whole runs of decks with contact commands: the input, its echo and the title tables it writes.
// The check mode with the echo on (m=4) keeps the text result files that input wrote.

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// TERVANE_TEST_DECKS is a macro expanded when the test is compiled, so the deck directory is fixed
// in the test binary.
const std::string kDecks = TERVANE_TEST_DECKS;

// A file that can't be opened gives an empty string, not an error. A result file that was not
// written therefore shows up as a failed search or size check in the test that reads it.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The tests append their commands and the closing *END to this text, so the deck has to end with a
// newline and without an *END of its own.
std::string base_deck() {
    return slurp(kDecks + "/contact/two_boxes.k");
}

std::int32_t line_count(const std::string& text) {
    return static_cast<std::int32_t>(std::count(text.begin(), text.end(), '\n'));
}

// One run with its directory and result. Call run_deck before file() or all(). A separate object
// for each run keeps the output of one deck from being read as that of another.
struct DeckRun {
    TempDir dir;
    tervane::testing::ProgramResult res;
    std::string file(const std::string& name) const { return slurp(dir.str() + "/out/" + name); }
    std::string all() const { return res.out + res.err; }
};

// Fills r.res from a run on the given deck text. The deck and the output directory are passed by
// relative names together with the directory of r, which is why the expected error messages say
// "deck.k" without a path.
void run_deck(DeckRun& r, const std::string& deck, bool keep_files = false) {
    fs::create_directory(r.dir.path() / "out");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // deck before the program is started. A named stream would still hold buffered text at that
    // point.
    std::ofstream(r.dir.path() / "deck.k") << deck;
    std::vector<std::string> args = {"-i", "deck.k", "-o", "out"};
    if (keep_files) args.push_back("m=4");
    r.res = run_program(TERVANE_EXE, args, r.dir.str());
}

// Newlines are dropped, an empty line stays as "", and a final newline adds no extra entry:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// The value of an echo line "  <label>   <value>" of the block that starts at from.
std::string echo_value(const std::string& echo, const std::string& label, std::size_t from) {
    // The spaces around the label keep it from matching inside a longer word. The search runs from
    // the start position to the end of the echo and takes the first match; a start of npos finds
    // nothing and gives "".
    const std::size_t at = echo.find("  " + label + " ", from);
    if (at == std::string::npos) return "";
    const std::size_t end = echo.find('\n', at);
    // The two leading spaces, the label and its padding fill 30 characters, so the value begins 30
    // after the match.
    std::string value = echo.substr(at + 30, end - at - 30);
    // For an all-blank value find_last_not_of returns npos, and npos + 1 wraps to 0, giving "". An
    // empty result can thus mean a blank value or a label that was not found.
    return value.substr(0, value.find_last_not_of(' ') + 1);
}

// The horizontal rule of the title tables: "#", 62 dashes, a bar, 8 dashes and a bar, 73
// characters together.
const char* kRule = "#--------------------------------------------------------------|--------|";

} // namespace

// Three contacts given with IDs 7, 3, 5 are tabled and echoed in the order 3, 5, 7, with the
// defaults of the fields left 0; the run goes through.
TEST(ContactInputRun, ContactsAreTakenInIdOrderWithTheirDefaults) {
    DeckRun r;
    // Contacts 7 and 3 end after their entity line and so show the defaults. Contact 5 sets values
    // that differ from them, such as an edge angle of 30.0 against 20.0, so a default echoed in
    // their place would be noticed.
    run_deck(r,
             base_deck() +
                 "*CONTACT\n7\nP, 1, P, 2\n*CONTACT\n\"Lower onto upper\"\n3\nP, 1, P, 2\n"
                 "*CONTACT\n5\nP, 1, P, 2, 0.1, 1.0e12, 0.0, 2.0e-3\n"
                 "1, 0.05, 0, 0, 0, 0, 0\n0, 0, 0, 30.0, 1, 1, 0, 1.0\n*END\n",
             true);
    EXPECT_EQ(r.res.exitCode, 0) << r.all();

    const std::vector<std::string> table = lines_of(r.file("contact.out"));
    // The unit system line and the seven lines of the table make eight. An absent file yields no
    // lines and stops here, before table[0] is read.
    ASSERT_GE(table.size(), 8u) << r.file("contact.out");
    // With a start of 0, rfind can match at the beginning alone, so this is a prefix test.
    EXPECT_EQ(table[0].rfind("# UNIT SYSTEM:", 0), 0u) << table[0];
    const std::size_t head = static_cast<std::size_t>(
        std::find(table.begin(), table.end(), std::string(kRule)) - table.begin());
    // Without a rule in the file, head equals table.size() and this stops the test before the loop
    // indexes past the end.
    ASSERT_LE(head + 7, table.size()) << r.file("contact.out");
    // A contact with a title is listed as the title and its ID in parentheses, one without a title
    // by its ID alone.
    const std::vector<std::string> expected = {
        kRule,
        "#                            title                             |   id   |",
        kRule,
        "#%Lower onto upper (3)                                                 3",
        "#%5                                                                    5",
        "#%7                                                                    7",
        "#"};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(table[head + k], expected[k]) << k;
        // The frame is 73 characters wide, the rows 72 ("#%", 60, 10).
        if (k < 6) {
            EXPECT_EQ(table[head + k].size(), k < 3 ? 73u : 72u) << k;
        }
    }

    const std::string echo = r.file("tervane.info");
    const std::size_t block = echo.find("[ CONTACT DEFINITIONS ]");
    ASSERT_NE(block, std::string::npos) << echo;
    std::vector<std::size_t> at;
    for (const char* id : {"3", "5", "7"}) {
        // The newline after the ID keeps 3 from matching 30. Each search starts at the block
        // again, so the order is not assumed here but checked by the comparisons below.
        at.push_back(echo.find("  CONTACT ID                  " + std::string(id) + "\n", block));
        ASSERT_NE(at.back(), std::string::npos) << id;
    }
    EXPECT_LT(at[0], at[1]);
    EXPECT_LT(at[1], at[2]);
    // The first member indexes the positions found above: 0, 1 and 2 are IDs 3, 5 and 7. Values
    // are compared as text, so their format is checked too: 1.0e12 appears as 1.0000E+12, but
    // 2.0e-3 as 0.002.
    const struct {
        std::size_t contact;
        const char* label;
        const char* value;
    } fields[] = {
        {0, "Accuracy level", "2"},
        {0, "Damping coefficient", "0.2"},
        {0, "Edge angle", "20.0"},
        {0, "Deactivation time", "1.0000E+20"},
        {0, "Merged faces", "inactive"},
        {0, "One-way contact", "no"},
        {0, "Internal contact", "yes"},
        {0, "Friction work to heat", "no"},
        {0, "TITLE", "Lower onto upper"},
        {1, "Friction coefficient", "0.1"},
        {1, "Penalty stiffness", "1.0000E+12"},
        {1, "Deactivation time", "0.002"},
        {1, "Damping coefficient", "0.05"},
        {1, "Merged faces", "active"},
        {1, "Edge angle", "30.0"},
        {1, "One-way contact", "yes"},
        {1, "Internal contact", "no"},
        {1, "Friction work to heat", "yes"},
        {2, "Accuracy level", "2"},
    };
    for (const auto& f : fields)
        EXPECT_EQ(echo_value(echo, f.label, at[f.contact]), f.value) << f.contact << " " << f.label;
}

// A penalty stiffness of 0 asks for the automatic stiffness: one row per part that gets one, and
// a part without elements gets 1e13 raised by the speed factor of its model (10 m/s here).
TEST(ContactInputRun, AutomaticStiffnessRowsPerPart) {
    DeckRun r;
    // Set 8 brings in parts 1 and 3 and the other side part 2, so all three need a row. Function 5
    // is defined after the contact that refers to it.
    run_deck(r, base_deck() + "*PART\n3, 1\n*SET_PART\n8\n1, 3\n*CONTACT\n1\n7, 8, P, 2\n"
                              "*CONTACT\n2\nALL, 0, ALL, 0, fcn(5), 0, fcn(5)\n"
                              "*FUNCTION\n5\n0.3\n*END\n");
    EXPECT_EQ(r.res.exitCode, 0) << r.all();
    const std::string echo = r.file("tervane.info");
    const std::size_t block = echo.find("[ AUTOMATIC CONTACT STIFFNESS ]\n\n"
                                        "  Part ID   Penalty stiffness  \n");
    ASSERT_NE(block, std::string::npos) << echo;
    // "stiffness  \n" has 12 characters, so the text starts right after the column header. The
    // block title is in capitals and can't match.
    const std::vector<std::string> rows =
        lines_of(echo.substr(echo.find("stiffness  \n", block) + 12));
    ASSERT_GE(rows.size(), 4u);
    for (int k = 0; k < 3; ++k) {
        // The ID is read from the first 9 characters and the stiffness from column 19 on. The
        // width is asserted first because substr throws when its start lies beyond the end.
        ASSERT_EQ(rows[static_cast<std::size_t>(k)].size(), 29u)
            << rows[static_cast<std::size_t>(k)];
        EXPECT_EQ(std::stoi(rows[static_cast<std::size_t>(k)].substr(0, 9)), k + 1);
        EXPECT_GT(std::stod(rows[static_cast<std::size_t>(k)].substr(19)), 0.0);
    }
    // (10 * 0.01)^2 + 1 = 1.01, well below the cap of 100.
    const double f = std::min(std::pow(10.0 * 0.01, 2) + 1.0, 100.0);
    char text[32];
    // The expected value takes the same path as the printed one, through single precision and two
    // decimals: about 1.01e13 becomes 1.01E+13. Comparing with the unrounded product would fail on
    // the rounding.
    std::snprintf(text, sizeof text, "%.2E", static_cast<float>(9.999999827968e12 * f));
    EXPECT_NEAR(std::stod(rows[2].substr(19)), std::stod(text), 1e-9 * std::stod(text));
    // An empty line straight after the third row shows that there is no fourth.
    EXPECT_EQ(rows[3], "");

    // The whole model as an entity shows its own name and ID 0.
    const std::size_t all = echo.find("  CONTACT ID                  2\n");
    ASSERT_NE(all, std::string::npos);
    EXPECT_EQ(echo_value(echo, "Entity type 1", all), "ALL");
    EXPECT_EQ(echo_value(echo, "Entity ID 2", all), "0");
    // Function references show their IDs in place of the values.
    EXPECT_EQ(echo_value(echo, "Friction function ID", all), "5");
    EXPECT_EQ(echo_value(echo, "Activation function ID", all), "5");
    EXPECT_EQ(echo_value(echo, "Activation time", all), "");
}

// Contact accuracy and contact-force output sets echo the faces their entities select; the
// force file gets its title table. Without contacts the run goes on and writes force lines.
TEST(ContactInputRun, AccuracyAndForceOutputSets) {
    DeckRun r;
    // Command 11 selects part 1 with level 0, which is echoed as 2. Output 4 takes one box with 6
    // faces, output 9 both boxes through set 8, hence 12.
    run_deck(r,
             base_deck() + "*SET_PART\n8\n1, 2\n*CONTACT_ACCURACY\n11, P, 1, 0, 1\n"
                           "*OUTPUT_CONTACT_FORCE\n\"Upper\"\n4, P, 2\n"
                           "*OUTPUT_CONTACT_FORCE\n9, 7, 8\n*CONTACT\n1\nP, 1, P, 2\n*END\n",
             true);
    EXPECT_EQ(r.res.exitCode, 0) << r.all();
    const std::string echo = r.file("tervane.info");
    const std::size_t accuracy = echo.find("[ CONTACT ACCURACY ]");
    ASSERT_NE(accuracy, std::string::npos) << echo;
    EXPECT_EQ(echo_value(echo, "Accuracy level", accuracy), "2");
    EXPECT_EQ(echo_value(echo, "Sharp edge accuracy", accuracy), "1");
    EXPECT_EQ(echo_value(echo, "Number of faces", accuracy), "6");
    const std::size_t output = echo.find("[ CONTACT FORCE OUTPUT ]");
    ASSERT_NE(output, std::string::npos) << echo;
    // Not asserted: if the heading is missing, second is npos, echo_value returns "" and the
    // comparison with "12" fails.
    const std::size_t second = echo.find("  COMMAND ID                  9", output);
    EXPECT_EQ(echo_value(echo, "Number of faces", output), "6");
    EXPECT_EQ(echo_value(echo, "Number of faces", second), "12");
    const std::string table = r.file("contact_force.out");
    EXPECT_NE(table.find(std::string(kRule) + "\n#%Upper (4)"), std::string::npos) << table;
    // The untitled set 9 is the last row, directly followed by the closing "#".
    EXPECT_NE(table.find("         9\n#\n"), std::string::npos) << table;

    DeckRun run;
    run_deck(run, base_deck() + "*OUTPUT_CONTACT_FORCE\n4, P, 2\n*END\n");
    ASSERT_EQ(run.res.exitCode, 0) << run.all();
    const std::string lines = run.file("contact_force.out");
    // The line for output 4 at time 0: after the ID come eight zeros and 0.06.
    EXPECT_NE(lines.find(" 0.000000E+00         4  0.00000E+00  0.00000E+00  0.00000E+00  "
                         "0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00  "
                         "0.60000E-01\n"),
              std::string::npos)
        << lines;
}

// Input errors of the contact commands stop the run naming the command, line and field.
TEST(ContactInputRun, BadInputStopsWithItsMessage) {
    const std::string base = base_deck();
    // Expected line numbers are counted from the end of the base deck, so they stay right when its
    // length changes.
    const std::int32_t n = line_count(base);
    const struct {
        std::string commands;
        std::string keyword;
        std::int32_t line, field; // line within the added commands, from 1
        std::string text;
    } cases[] = {
        {"*CONTACT\n0\nP, 1, P, 2\n", "CONTACT", 2, 1,
         "Missing contact command ID or missing entity type"},
        {"*CONTACT\n4\n0, 1, P, 2\n", "CONTACT", 2, 1,
         "Missing contact command ID or missing entity type"},
        {"*CONTACT\n-4\nP, 1, P, 2\n", "CONTACT", 2, 1, "Invalid value"},
        {"*CONTACT\n1000000000\nP, 1, P, 2\n", "CONTACT", 2, 1, "Invalid value"},
        {"*CONTACT\n1\nP, 1, P, 2\n*CONTACT\n\"Again\"\n1\nP, 1, P, 2\n", "CONTACT", 6, 1,
         "Multiply defined contact ID (1)"},
        {"*CONTACT\n1\nP, 1, P, 9\n", "CONTACT", 3, 4, "Invalid part ID (9)"},
        {"*CONTACT\n1\n7, 4, P, 2\n", "CONTACT", 3, 2, "Part set does not exist (4)"},
        {"*SET_PART\n8\n\n*CONTACT\n1\n7, 8, P, 2\n", "CONTACT", 6, 2, "No valid parts found (8)"},
        {"*PART\n3, 0\n*CONTACT\n1\nP, 1, P, 3\n", "CONTACT", 5, 4, "Dummy part ID (3)"},
        {"*CONTACT\n1\nP, 1, P, 2\n0, 0, 12\n", "CONTACT", 4, 3, "Invalid geometry ID (12)"},
        {"*CONTACT\n1\nP, 1, P, 2\n0, 0, 0, 13\n", "CONTACT", 4, 4, "Invalid geometry ID (13)"},
        {"*CONTACT\n1\nP, 1, P, 2\n0\n77\n", "CONTACT", 5, 1, "Invalid curve/function ID (77)"},
        {"*CONTACT\n1\nP, 1, P, 2, 0, 0, fcn(6)\n", "CONTACT", 3, 7,
         "Invalid curve/function ID (6)"},
        {"*CONTACT_ACCURACY\n1, P, 9, 3\n*CONTACT\n1\nP, 1, P, 2\n", "CONTACT_ACCURACY", 2, 3,
         "Invalid part ID (9)"},
        {"*OUTPUT_CONTACT_FORCE\n1, 3, 5\n", "OUTPUT_CONTACT_FORCE", 2, 3, "Invalid entity ID (5)"},
        {"*OUTPUT_CONTACT_FORCE\n1, 100, 0\n", "OUTPUT_CONTACT_FORCE", 2, 2, "Invalid entity type"},
        {"*GEOMETRY_SPHERE\n2\n0.05, 0.05, 0.05, 1.0\n*CONTACT_PARTICLE\n2\n", "CONTACT_PARTICLE",
         5, 1, "Invalid geometry type"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck(r, base + c.commands + "*END\n");
        EXPECT_EQ(r.res.exitCode, 1) << c.commands << r.all();
        // The message text is matched from its start, and more may follow it. With a base deck of
        // n lines, the first case expects "at line n+2,1".
        const std::string where = " Error in command *" + c.keyword + " at line " +
                                  std::to_string(n + c.line) + "," + std::to_string(c.field) +
                                  " in file deck.k\n " + c.text;
        EXPECT_NE(r.res.out.find(where), std::string::npos) << c.commands << "\n"
                                                            << where << "\n"
                                                            << r.all();
    }

    // The automatic stiffness needs a unit system.
    DeckRun r;
    // Removing the unit system takes two lines out of the deck, so the third added line is n - 2 +
    // 3. Field 6 is the penalty stiffness, which is reported although the line ends after field 4.
    run_deck(r, std::regex_replace(base, std::regex("\\*UNIT_SYSTEM\nSI\n"), "") +
                    "*CONTACT\n1\nP, 1, P, 2\n*END\n");
    EXPECT_EQ(r.res.exitCode, 1);
    EXPECT_NE(r.res.out.find(" Error in command *CONTACT at line " + std::to_string(n - 2 + 3) +
                             ",6 in file deck.k\n Unit system is required for an automatic contact "
                             "stiffness calculation"),
              std::string::npos)
        << r.all();
}
