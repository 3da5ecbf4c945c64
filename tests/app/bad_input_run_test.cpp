// Decks that are wrong in ordinary ways, through the program: each stops with one message that
// names the place, or runs on and says what it did; and decks whose ids are huge cost what a
// small model costs.

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/bad_input/";

struct DeckRun {
    tervane::testing::ProgramResult result;
    std::string out_folder;
    double seconds = 0.0;
};

// Runs a deck of the folder from a fresh folder of its own, results in out/.
DeckRun run_deck(const TempDir& dir, const std::string& name, bool classic = false) {
    fs::create_directory(dir.path() / "out");
    fs::copy_file(kDecks + name, dir.path() / name);
    DeckRun r;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> args = {"-i", name, "-o", "out"};
    if (classic) args.push_back("--disable-new-parser");
    r.result = run_program(TERVANE_EXE, args, dir.str());
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.out_folder = dir.str() + "/out/";
    return r;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Largest resident size of any child so far, in kB.
long children_peak_kb() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_maxrss;
}

// CPU seconds of every finished child so far: a run's cost without the wait for a core that
// wall time includes on a loaded machine.
double children_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + 1e-6 * double(t.tv_usec);
    };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// A NaN or an infinity anywhere a real is read, and a run that would end before it starts:
// exit 1 and one message with the command, the file, the line and the field, and the line
// with a caret under the value where the reader has it. Nothing of a result is left. The
// newer parser reads the nodes and elements itself and names the field in its own words (on
// standard error); every other command stops in the classic reader with either.
TEST(BadInputRun, NonFiniteNumbersAndEmptyRunsStopWithOneMessage) {
    struct Case {
        const char* deck;
        const char* message;
        // The newer parser's message, when it has one of its own; {dir} stands for the folder
        // of the run, since the parser names the file by its full path.
        const char* parser = nullptr;
    };
    const Case cases[] = {
        {"nan_modulus.k", "Error in command *MAT_ELASTIC at line 9,3 in file nan_modulus.k\n"
                          " Invalid number\n 1, 7850, NAN, 0.3\n          ^\n"},
        {"nan_coordinate.k",
         "Error in command *NODE at line 16,4 in file nan_coordinate.k\n"
         " Invalid number\n 4, 0.0, 0.0, NAN\n              ^\n",
         "Error at line 16,4 in file {dir}/nan_coordinate.k\n"
         "Field 4 of command *NODE is not a valid number: not a finite number\n"},
        {"infinite_expression.k",
         "Error in command *MAT_ELASTIC at line 9,3 in file infinite_expression.k\n"
         " Invalid number\n 1, 7850, [1.0e300*1.0e300], 0.3\n          ^\n"},
        {"infinite_part_list.k",
         "Error in command *PART at line 11,1 in file infinite_part_list.k\n"
         " Invalid number\n [1e300*1e300], 1\n ^\n"},
        {"nan_termination.k", "Error in command *TIME at line 5,1 in file nan_termination.k\n"
                              " Invalid number\n NAN\n ^\n"},
        {"negative_termination.k",
         "Error in command *TIME at line 5,1 in file negative_termination.k\n Invalid value\n"},
        {"zero_termination.k",
         "Error in command *TIME at line 5,1 in file zero_termination.k\n Invalid value\n"},
        {"id_out_of_range.k",
         "Error in command *ELEMENT_SOLID at line 18 in file "
         "id_out_of_range.k\n Can not read input\n"
         " 1, 1, 3000000000, 2, 3, 4\n       ^\n"
         " N1: the largest id accepted is 2147483647\n",
         // The parser reads the node id of line 13 too, which the classic reader reads only
         // after the element.
         "Error at line 13,1 in file {dir}/id_out_of_range.k\n"
         "Field 1 of command *NODE is not a valid number: integer value out of range\n\n"
         "Error at line 18,3 in file {dir}/id_out_of_range.k\n"
         "Field 3 of command *ELEMENT_SOLID is not a valid number: integer value out of range\n"},
        // With sparse part ids the list of a set has room by the number of parts: a range
        // beyond it would drop the parts named after the cut.
        {"sparse_part_range.k", "Error in command *SET_PART at line 22 in file "
                                "sparse_part_range.k\n Invalid part range\n"},
        {"no_ids_left_for_added_nodes.k",
         "Error in command *NODE\n Invalid node ID (2147483647)\n"},
    };
    for (const Case& c : cases)
        for (const bool classic : {false, true}) {
            if (classic && c.parser == nullptr) continue; // the classic reader spoke already
            TempDir dir;
            const DeckRun r = run_deck(dir, c.deck, classic);
            const bool own = c.parser != nullptr && !classic;
            const std::string& console = own ? r.result.err : r.result.out;
            std::string parser = c.parser != nullptr ? c.parser : "";
            for (std::size_t at = parser.find("{dir}"); at != std::string::npos;
                 at = parser.find("{dir}"))
                parser.replace(at, 5, dir.str());
            const std::string what = std::string(c.deck) + (classic ? " classic" : "");
            EXPECT_EQ(r.result.exitCode, 1) << what << "\n" << r.result.out << r.result.err;
            EXPECT_EQ(occurrences(console, own ? parser : c.message), 1u) << what << "\n"
                                                                          << console;
            // The parser's refusal is not followed by a reported missing node.
            EXPECT_EQ(occurrences(r.result.out + r.result.err, "Error"),
                      own ? occurrences(parser, "Error") : 1u)
                << what << "\n"
                << r.result.out << r.result.err;
            EXPECT_FALSE(fs::exists(r.out_folder + "part.out")) << what;
            EXPECT_FALSE(fs::exists(r.out_folder + "tervane.bnfo")) << what;
        }
}

// Ids near the top of the range (the largest included) build as fast and as small as ids from
// 1: the id maps and the part sets follow the number of entities, not the size of their ids.
TEST(BadInputRun, HugeIdsCostWhatSmallIdsCost) {
    TempDir small_dir;
    double cpu = children_cpu_seconds();
    const DeckRun small = run_deck(small_dir, "small_node_id.k");
    const double small_cpu = children_cpu_seconds() - cpu;
    ASSERT_EQ(small.result.exitCode, 0) << small.result.out << small.result.err;
    const long small_kb = children_peak_kb();
    for (const char* deck : {"huge_node_id.k", "largest_node_id.k", "huge_part_id.k"}) {
        TempDir dir;
        cpu = children_cpu_seconds();
        const DeckRun huge = run_deck(dir, deck);
        const double huge_cpu = children_cpu_seconds() - cpu;
        ASSERT_EQ(huge.result.exitCode, 0) << deck << "\n" << huge.result.out << huge.result.err;
        // Dense maps by the largest id took gigabytes and minutes here.
        EXPECT_LT(children_peak_kb(), small_kb + 20'000) << deck;
        EXPECT_LT(huge_cpu, std::max(1.0, 3.0 * small_cpu)) << deck;
        // The same model: the same energies, line for line.
        EXPECT_EQ(slurp(huge.out_folder + "energy.out"), slurp(small.out_folder + "energy.out"))
            << deck;
    }
    // The part set of the huge part id holds it.
    TempDir dir;
    const DeckRun set = run_deck(dir, "huge_part_id.k");
    EXPECT_NE(slurp(set.out_folder + "tervane.info").find("  Parts in set:\n2000000000\n"),
              std::string::npos);
}

// A flat four-node solid is eroded at set-up and the run goes on, saying so once.
TEST(BadInputRun, ElementErodedAtSetUpIsSaidOnTheConsole) {
    TempDir dir;
    const DeckRun r = run_deck(dir, "flat_element.k");
    EXPECT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    EXPECT_EQ(occurrences(r.result.out,
                          "\n 1 elements eroded at set-up, see eroded_elements.info\n"),
              1u)
        << r.result.out;
    EXPECT_NE(slurp(r.out_folder + "eroded_elements.info").find("         1           1"),
              std::string::npos);
    // A sound model says nothing of the kind.
    TempDir sound_dir;
    const DeckRun sound = run_deck(sound_dir, "small_node_id.k");
    EXPECT_EQ(sound.result.out.find("eroded at set-up"), std::string::npos);
}

// A message names the physical line of the file that holds the fault, whatever comment, blank
// and hidden lines lie before it or between the lines of the command, in an included file too;
// the same place goes to tervane.err.
TEST(BadInputRun, MessagesNameThePhysicalLineOfTheFile) {
    const std::string head = "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-5\n";
    const std::string jc_bad = "65e6, 356e6, abc, 0.013, 1.05, 293, 1377, 1\n";
    const std::string box = "*COMPONENT_BOX\n1, 1, 2, 2, 2\n0, 0, 0, 0.01, 0.01, 0.01\n"
                            "*MAT_ELASTIC\n1, 7850, 2.1e11, 0.3\n*PART\n1, 1\n";
    struct Case {
        const char* what;
        std::string deck;     // main.k
        std::string included; // part.k, "" none
        const char* header;
        const char* record; // its line in tervane.err
    };
    const Case cases[] = {
        {"comments and a blank line before the first line",
         head + "$ one\n$ two\n\n*MAT_ELASTIC\n$ three\n\n1, 7850, abc, 0.3\n", "",
         "Error in command *MAT_ELASTIC at line 11,3 in file main.k", "#main.k#11,3#"},
        {"comments between the lines of a command",
         head + "*MAT_JC\n1, 8960, 117e9, 0.355\n$ A, B, n\n  # C\n" + jc_bad, "",
         "Error in command *MAT_JC at line 9,3 in file main.k", "#main.k#9,3#"},
        {"a blank line is a line of the command",
         head + "*MAT_JC\n1, 8960, 117e9, 0.355\n\n$ C\n" + jc_bad, "",
         "Error in command *MAT_JC at line 9,3 in file main.k", "#main.k#9,3#"},
        {"an included file", "$ main\n" + head + "$ c\n*INCLUDE\n$ the file\npart.k\n",
         "$ material\n\n*MAT_JC\n$ rho, E, nu\n1, 8960, 117e9, 0.355\n$ A, B, n\n# C\n" + jc_bad,
         "Error in command *MAT_JC at line 8,3 in file part.k", "#part.k#8,3#"},
        {"a branch hidden by ~if",
         "*PARAMETER\nmode = 2\n" + head +
             "*MAT_JC\n1, 8960, 117e9, 0.355\n~if [%mode == 1]\n65e6, 356e6, 0.37, 0.013\n"
             "~else\n$ C\n" +
             jc_bad + "~end_if\n",
         "", "Error in command *MAT_JC at line 13,3 in file main.k", "#main.k#13,3#"},
        {"a fault found when the model is built",
         head + box +
             "*BC_MOTION\n$ all of part 1\nP, 1, 0, 0\n$ the slot\n\n$ curve\n"
             "V, 1, 77, 1.0\n",
         "", "Error in command *BC_MOTION at line 18,3 in file main.k", "#main.k#18,3#"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directory(dir.path() / "out");
        std::ofstream(dir.path() / "main.k") << c.deck << "*END\n";
        if (!c.included.empty()) std::ofstream(dir.path() / "part.k") << c.included << "*END\n";
        const auto res = run_program(TERVANE_EXE, {"-i", "main.k", "-o", "out"}, dir.str());
        EXPECT_EQ(res.exitCode, 1) << c.what;
        EXPECT_NE(res.out.find(c.header), std::string::npos) << c.what << ":\n" << res.out;
        EXPECT_NE(slurp(dir.str() + "/out/tervane.err").find(c.record), std::string::npos)
            << c.what;
    }
}

// A run that stops while its model is built leaves the echo and the message, and no result
// file with headers only.
TEST(BadInputRun, StopDuringTheBuildLeavesNoResultFiles) {
    TempDir dir;
    const DeckRun r = run_deck(dir, "collapsed_element.k");
    EXPECT_EQ(r.result.exitCode, 1) << r.result.out << r.result.err;
    EXPECT_NE(r.result.out.find(" Collapsed element (1)\n"), std::string::npos) << r.result.out;
    EXPECT_TRUE(fs::exists(r.out_folder + "tervane.info"));
    EXPECT_NE(slurp(r.out_folder + "tervane.err").find("Collapsed element"), std::string::npos);
    for (const char* gone : {"part.out", "tervane.bnfo", "energy.out", "dt.out"})
        EXPECT_FALSE(fs::exists(r.out_folder + gone)) << gone;
}

// The maximum-step function 1.0e-8*(1+Wkin) reads the kinetic energy of the run: 3.14 J
// gives a step of 4.14e-8 s from the first cycle on.
TEST(BadInputRun, MaximumStepFunctionReadsTheKineticEnergy) {
    TempDir dir;
    const DeckRun r = run_deck(dir, "step_function.k");
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    std::istringstream dt(slurp(r.out_folder + "dt.out"));
    std::string line;
    int rows = 0;
    while (std::getline(dt, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        double time = 0.0, step = 0.0;
        fields >> time >> step;
        if (time + step > 0.99e-6) continue; // the last step ends at the termination time
        EXPECT_NEAR(step, 4.14e-8, 1.0e-11) << line;
        ++rows;
    }
    EXPECT_GT(rows, 2);
}

} // namespace
