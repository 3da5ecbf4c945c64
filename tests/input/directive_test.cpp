/*
 * Writes small decks into the fixture's directory, puts them through the input prepass and checks
 * what the directives leave behind: the main command list, the parameters, the stored records and
 * the collected tables and code. Most tests go through run(), which chains write, input_prepass
 * and texts. Those results live in global state, so the checks after a run see the latest deck.
 * Decks with a faulty directive are read in a child process, because the prepass then ends the
 * program.
 */
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "input/command_records.hpp"
#include "core/command_source.hpp"
#include "input/directives.hpp"
#include "input/prepass.hpp"
#include "input/prepass_collections.hpp"
#include "functions/function_fixture.hpp"
#include "functions/parameters.hpp"
#include "model/tables.hpp"
#include "core/result_files.hpp"
#include "input/python_code.hpp"
#include "support/run_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tervane;
namespace fs = std::filesystem;

namespace {

// Builds the line expected at the start of a cycle: level and counter, each right-aligned in ten
// columns. A counter of 0 gives the line that closes the loop, so cycle(1, 0) ends a level-1
// repeat.
std::string cycle(int level, int c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "*REPEAT_CYCLE      %10d%10d", level, c);
    return buf;
}

class Directives : public modeltest::FunctionFixture {
  protected:
    void SetUp() override {
        FunctionFixture::SetUp();
        // Set after the base set-up, so nothing done there can override it.
        new_parser_enabled = 0;
    }

    // Texts of the main list without trailing blanks, the closing *TRANSFORM_END, its data
    // line and *END left out.
    static std::vector<std::string> texts() {
        std::vector<std::string> out;
        // command_next reads through this shared cursor and the loop below stops by it. Without
        // the rewind the walk would start wherever the cursor was last left.
        command_lists.cursor = 0;
        std::string t;
        std::int32_t file = 0, line = 0, wide = 0;
        while (command_lists.cursor < command_lists.main_count) {
            command_next(t, file, line, wide);
            out.emplace_back(text::trim_right(t));
        }
        // The size is checked first because the subtraction is unsigned and would wrap on a
        // shorter list.
        if (out.size() >= 3) out.resize(out.size() - 3);
        return out;
    }
    std::vector<std::string> run(const std::string& deck) {
        write("m.k", deck);
        input_prepass({path("m.k")});
        return texts();
    }
    // Binary mode keeps the line ends exactly as given. The temporary stream closes at the end of
    // its statement, so the content is on disk before the prepass opens the file.
    void write(const std::string& name, const std::string& content) {
        const fs::path p = dir_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Parameters are numbered from 1, which leaves 0 free to mean that no parameter has the name.
    static std::int32_t parm(const std::string& name) {
        for (std::int32_t p = 1; p <= parm_count; ++p)
            if (parm_name_is(p, name)) return p;
        return 0;
    }
    // Each parameter owns 20 consecutive values, so value 1 of parameter 3 is at 20 * 2 + 1 = 41.
    // An unknown name gives -1.0, which none of the expected values here equals.
    static double value(const std::string& name, std::int32_t k = 1) {
        const std::int32_t p = parm(name);
        return p == 0 ? -1.0 : at(ip_parm_value, 20LL * (p - 1) + k);
    }
};

TEST_F(Directives, RepeatBlocksExpandWithTheirCycleLines) {
    using V = std::vector<std::string>;
    EXPECT_EQ(
        run("~repeat 3\n*A\n1\n~end_repeat\n"),
        (V{cycle(1, 1), "*A", "1", cycle(1, 2), "*A", "1", cycle(1, 3), "*A", "1", cycle(1, 0)}));
    // A count of 0 drops the body but still leaves the closing line. The upper-case directive also
    // shows that case does not matter.
    EXPECT_EQ(run("*B\n~REPEAT 0\n*A\n~end_repeat\n*C\n"), (V{"*B", cycle(1, 0), "*C"}));

    // 2 inside 3: the inner body six times, each inner group framed by level-2 lines.
    const V nested = run("~repeat 3\n*A\n~repeat 2\n*B\n~end_repeat\n~end_repeat\n");
    V want;
    for (int a = 1; a <= 3; ++a) {
        want.insert(want.end(), {cycle(1, a), "*A"});
        for (int b = 1; b <= 2; ++b)
            want.insert(want.end(), {cycle(2, b), "*B"});
        // The inner loop starts afresh in every outer cycle, so its closing line comes three
        // times, not once at the end.
        want.push_back(cycle(2, 0));
    }
    want.push_back(cycle(1, 0));
    EXPECT_EQ(nested, want);
}

TEST_F(Directives, ConditionsAndParametersInsideRepeatBodies) {
    using V = std::vector<std::string>;
    // ~if reads the cycle counter; parameters are defined anew in every cycle.
    const V got = run("~repeat 3\n"
                      "~if [r1 == 2]\n*TWO\n~else\n*OTHER\n~end_if\n"
                      "*PARAMETER\nn = [r1*10]\n"
                      "~end_repeat\n"
                      "~if [%n == 30]\n*LAST_WAS_30\n~end_if\n");
    // The condition is decided per cycle, so only r1 = 2 picks *TWO. The parameter line keeps its
    // text in the list while its value becomes 10, 20 and then 30, and the condition after the
    // loop sees that last value.
    EXPECT_EQ(got, (V{cycle(1, 1), "*OTHER", "*PARAMETER", "n = [r1*10]", cycle(1, 2), "*TWO",
                      "*PARAMETER", "n = [r1*10]", cycle(1, 3), "*OTHER", "*PARAMETER",
                      "n = [r1*10]", cycle(1, 0), "*LAST_WAS_30"}));
    EXPECT_EQ(value("n"), 30.0);
    // The counters are 0 again after the walk.
    EXPECT_EQ(repeat_cycle_counters[0], 0);
}

TEST_F(Directives, ParametersDefaultsAndScopes) {
    using V = std::vector<std::string>;
    const V got = run("*PARAMETER\n%Alpha = 2\n"
                      "*PARAMETER_DEFAULT\nAlpha = 9\nbeta = 3\n"
                      "~IF [%Alpha>1]\n*BIG\n~end_if\n"
                      "~begin_scope\n*PARAMETER\nAlpha = 5\n~begin_scope\n~begin_scope\n"
                      "~end_scope\n~end_scope\n"
                      "~if [%Alpha == 5]\n*INNER\n~end_if\n"
                      "~end_scope\n"
                      "~if [%Alpha == 2]\n*OUTER\n~end_if\n");
    // Alpha is 2 at first, and the default of 9 does not replace it, while beta had no value and
    // takes 3. Inside the scope Alpha is 5, also after two empty inner scopes have closed, and it
    // is 2 again after the last ~end_scope. The directives themselves leave no lines.
    EXPECT_EQ(got, (V{"*PARAMETER", "%Alpha = 2", "*PARAMETER_DEFAULT", "Alpha = 9", "beta = 3",
                      "*BIG", "*PARAMETER", "Alpha = 5", "*INNER", "*OUTER"}));
    EXPECT_EQ(value("Alpha"), 2.0);
    EXPECT_EQ(value("beta"), 3.0);
    EXPECT_EQ(command_context.scope, 1);
}

TEST_F(Directives, ConcealmentAndEcho) {
    // The folder is set before the file names are formed, so that _command_file.k appears in the
    // test's directory.
    output_folder = dir_.string();
    result_file_names();
    run("~conceal\n*SECRET\n~end_conceal\n~end_secret\n*OPEN\n~echo\n~echo\n~end_echo\n");
    // Word 9 of a record marks a concealed line: 1 for *SECRET, 0 for *OPEN, which follows the
    // closing directives.
    EXPECT_EQ(command_record_word(kMainListSub, 1, 9), 1);
    EXPECT_EQ(command_record_word(kMainListSub, 2, 9), 0);
    EXPECT_TRUE(fs::exists(dir_ / "_command_file.k"));
    EXPECT_EQ(prepass.echo_count, 1);
}

TEST_F(Directives, ElementCommandsAreConverted) {
    using V = std::vector<std::string>;
    const V got = run("*ELEMENT_SOLID\n"
                      "1, 10, 1, 2, 3, 4\n"
                      "# a comment\n"
                      "2, 10, 1, 2, 3, 4, 5, 6, 7, 8\n"
                      "       3      10\n"
                      "       1       2       3       4       5       5       6       6\n"
                      "*ELEMENT_SHELL_THICKNESS\n"
                      "1, 5, 1, 2, 3, 4\n"
                      "0.5, 0.5, 0.5, 0.5\n");
    // Four headings with one element line each. The comment line and the thickness line leave
    // nothing.
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0], "*ELEMENT_LTET");
    EXPECT_EQ(got[1], "       1,      10,       1,       2,       3,        4");
    EXPECT_EQ(got[2], "*ELEMENT_LHEX");
    EXPECT_EQ(got[4], "*ELEMENT_LPRISM");
    // The prism's fields are nine columns wide, against eight for the tetrahedron's id above.
    EXPECT_EQ(got[5].substr(0, 20), "        3,       10,");
    EXPECT_EQ(got[6], "*ELEMENT_SHELL");
    EXPECT_EQ(got[7], "1, 5, 1, 2, 3, 4");
    // The prism came from lines 5 and 6; it carries the line read last.
    EXPECT_EQ(command_record_word(kMainListSub, 6, 2), 6);
}

TEST_F(Directives, CollectionsOfTheKeywordModes) {
    // The included file reads its own table 7 (stored as 107) in a condition.
    write("inc.k", "*TABLE\n7, 2\n1.0, 2.0\n~if [table(7, 1, 2) == 2]\n*SEEN\n~end_if\n");
    // Both installs come before the run, since the included file calls table() while it is being
    // read and the deck holds a Python block.
    table_services_install();
    py_register_module_install([](const char*) {}); // the reader's part alone
    const std::vector<std::string> got =
        run("*DEBUG\n"
            "*INCLUDE\ninc.k\n0,0,0,0,0,0,0,100\n"
            "*OPTIMIZATION_GA\n\"title\"\n1, 2\n3, 4\nthick, 1, 5\nwidth 2 6\n"
            "*SCRIPT_PYTHON_CODE\nlib.py\ndef f():\n    return 1\n*NEXT\n");
    EXPECT_EQ(solver_debug_counter, 999);
    // The last number on the include's second line, 100, is added to the table id: 7 + 100 = 107.
    EXPECT_EQ(at(ip_table_idata, 1), 107);
    EXPECT_EQ(at(ip_table_val, 2), 2.0);
    EXPECT_NE(std::find(got.begin(), got.end(), "*SEEN"), got.end());
    // The first word of a variable line becomes a parameter, whether a comma or a blank ends it.
    // The numeric lines before them define none, hence no parameter called 1.
    EXPECT_NE(parm("thick"), 0);
    EXPECT_NE(parm("width"), 0);
    EXPECT_EQ(parm("1"), 0);
    ASSERT_EQ(py_code_block_count(), 1);
    EXPECT_EQ(py_code_block_name(0), "lib.py");
    EXPECT_EQ(py_code_block_text(0), "def f():\n    return 1\n");
    EXPECT_EQ(got.back(), "*NEXT");
    // The code lines go to the block's text, so in the list the name is followed directly by
    // *NEXT.
    EXPECT_EQ(got[got.size() - 2], "lib.py");
}

// The run ends with a message on the console; the death test reads standard error.
void prepass_to_stderr(const std::string& file) {
    pooltest::stdout_to_stderr();
    input_prepass({file});
    // Reached only if the prepass returns. Exit code 0 then fails the expected code 1, so an error
    // that goes unreported is noticed.
    std::exit(0);
}

TEST_F(Directives, DirectiveErrorsEndTheRun) {
    struct Case {
        const char* deck;
        const char* message;
    };
    // One level more than the 100 allowed. The string is declared outside the table because the
    // case keeps only a pointer to its characters.
    std::string deep;
    for (int k = 0; k < 101; ++k)
        deep += "~if 1\n";
    const std::vector<Case> cases = {
        {"*A\n~repeat\n*B\n~end_repeat\n", "at line 2 in file .*m.k\n Invalid ~repeat argument"},
        {"*A\n~repeat 2\n*B\n~if 1\n", "at line 2 in file .*m.k\n Unclosed ~repeat loop"},
        {"*A\n~if\n~end_if\n", "Invalid command at line 2 in file .*m.k\n Invalid expression"},
        {"~repeat 100001\n*A\n~end_repeat\n", "~repeat count 100001 above 100000 \\(line 1"},
        {"~repeat 2\n~if [r1 == 1]\n*A\n~end_repeat\n", "at line 2 in file .*m.k\n Unclosed ~if"},
        {deep.c_str(), "~if clauses nested deeper than 100 levels \\(line 101"},
        {"*A\n~end_repeat\n", "at line 2 in file .*m.k\n Unclosed ~repeat loop"},
    };
    for (const Case& c : cases) {
        write("m.k", c.deck);
        EXPECT_EXIT(prepass_to_stderr(path("m.k")), ::testing::ExitedWithCode(1), c.message)
            << c.deck;
    }
}

} // namespace
