// Both readers over every deck of tests/decks: the classic reader alone, and the newer parser
// handing over its nodes and elements before the classic reader reads the rest. Each deck is
// read in a child process (a deck may end the run), and the two must agree on the exit code
// and on every NODE and element record after input_read_keywords, and on the run settings of
// *TIME and *OUTPUT.

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "input/field_reader.hpp"
#include "input/keyword_reader.hpp"
#include "input/parser_bridge.hpp"
#include "input/prepass.hpp"
#include "model/model_fixture.hpp"
#include "model/node_tables.hpp"
#include "model/run_settings.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane;

namespace {

namespace fs = std::filesystem;

// NODE and the element commands whose records the parser delivers.
constexpr std::int32_t kMeshKeywords[] = {1, 2, 3, 4, 5, 6, 7, 26, 34, 50, 53};

std::string dump_records() {
    std::ostringstream out;
    out.precision(17);
    for (const std::int32_t k : kMeshKeywords) {
        out << "keyword " << k << " count " << keyword_counts[static_cast<std::size_t>(k - 1)];
        const auto ints = sub(ip_ikey, k);
        out << "\n ints";
        for (std::int64_t j = 1; j <= used_length(ints); ++j)
            out << ' ' << at(ints, j);
        const auto reals = sub(ip_rkey, k);
        out << "\n reals";
        // The classic reader keeps a node's include in its fifth real and places the node at
        // the model build; the parser places it at once. Compared: the placed x, y, z, code.
        for (std::int64_t j = 1; j <= used_length(reals); ++j)
            if (k != 1 || j % 5 != 0) out << ' ' << at(reals, j);
        out << '\n';
    }
    return out.str();
}

// The *TIME and *OUTPUT settings, which come from the parser's instances when it read the deck.
std::string dump_settings() {
    std::ostringstream out;
    out.precision(17);
    for (const double v : time_data.words)
        out << v << ' ';
    const RunSettings& rs = run_settings;
    out << '\n'
        << time_start << ' ' << rs.mass_scaling_max << ' ' << rs.termination_function << ' '
        << rs.dt_min_function << ' ' << rs.dt_max_function << ' ' << rs.global_output_function
        << ' ' << rs.ascii_output_function << ' ' << rs.dump_output_function << ' '
        << rs.fragment_list_mode << ' ' << rs.output_option1 << ' ' << rs.output_option2 << ' '
        << rs.restart_entity_type << ' ' << rs.restart_entity_id << ' ' << rs.dump_file_count << ' '
        << rs.no_dump << '\n';
    return out.str();
}

struct Outcome {
    int exit = -1;
    std::string records;
    std::string settings;
    std::string console;
};

// Starts the read of a deck in a child process; finish() waits for it.
pid_t start_child(const std::string& deck, bool parser, const fs::path& work) {
    const fs::path records = work / (parser ? "parser.txt" : "classic.txt");
    const fs::path console = work / (parser ? "parser.out" : "classic.out");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        // Each child its own folder: the pools' scratch files are locked per folder.
        const fs::path own = work / (parser ? "parser" : "classic");
        fs::create_directories(own);
        if (::chdir(own.c_str()) != 0) _exit(90);
        output_folder = own.string() + "/";
        program_exit_intercept([](int code) {
            std::fflush(nullptr);
            _exit(code);
        });
        new_parser_enabled = parser ? 1 : 0;
        std::int32_t level = 2;
        new_parser_run({deck}, "", level, 2, 100);
        input_prepass({deck});
        input_read_keywords();
        node_table_transform();
        std::ofstream(records) << dump_records();
        time_settings_read();
        output_settings_read();
        std::ofstream(work / (parser ? "parser.set" : "classic.set")) << dump_settings();
        std::fflush(nullptr);
        _exit(0);
    }
    return pid;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Outcome finish(pid_t pid, bool parser, const fs::path& work) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome o;
    o.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.records = slurp(work / (parser ? "parser.txt" : "classic.txt"));
    o.settings = slurp(work / (parser ? "parser.set" : "classic.set"));
    o.console = slurp(work / (parser ? "parser.out" : "classic.out"));
    return o;
}

// Decks the two readers still read apart, each with what differs. Every other deck must agree.
// The first group stops in the parser by design: its model and library checks, and its
// duplicate-id and missing-file errors, come before the classic reader's own checks at the
// build. The last one holds a command the parser does not know.
const std::pair<const char*, const char*> kKnownDifferences[] = {
    {"directives/solids.k", "an included fragment: missing parts and nodes checked at parse"},
    {"directives/mirror.k", "the same fragment included twice: duplicate element ids"},
    {"sets/repeated_node.k", "Duplicate node ID found: 2"},
    {"includes/main.k", "the named mesh.tbm is not shipped: Could not open file"},
    {"materials/user_damage.k", "*MAT_USER_4 requires dll=<path>"},
    {"gpu/user_damage_bar.k", "*MAT_USER_3 requires dll=<path>"},
    {"bad_input/sparse_part_range.k", "more than 1000000 ids in one *SET_PART member"},
    {"keyword_reader/skipped.k", "*REPEAT_CYCLE is no parser command; missing part and nodes"},
};

// The settings agree to the bit: both expression languages divide alike ([%t/1000] is 3.2e-08
// in both, never 3.1999999999999995e-08).
void expect_same_settings(const std::string& classic, const std::string& parser,
                          const std::string& name) {
    std::istringstream a(classic), b(parser);
    std::vector<double> x, y;
    for (double v = 0; a >> v;)
        x.push_back(v);
    for (double v = 0; b >> v;)
        y.push_back(v);
    ASSERT_EQ(x.size(), y.size()) << name;
    ASSERT_FALSE(x.empty()) << name;
    for (std::size_t k = 0; k < x.size(); ++k)
        EXPECT_EQ(x[k], y[k]) << name << " value " << k;
}

bool known_difference(const std::string& name) {
    for (const auto& [deck, why] : kKnownDifferences)
        if (name == deck) return true;
    return false;
}

class ReaderComparison : public modeltest::ModelFixture {};

TEST_F(ReaderComparison, EveryDeckGivesTheSameExitAndMeshRecordsWithBothReaders) {
    std::vector<std::string> decks;
    for (const auto& e : fs::recursive_directory_iterator(TERVANE_TEST_DECKS))
        if (e.is_regular_file() && e.path().extension() == ".k") decks.push_back(e.path().string());
    std::sort(decks.begin(), decks.end());
    ASSERT_GT(decks.size(), 100u);
    std::size_t compared = 0, settings = 0;
    // A few decks at a time, each read by both readers side by side.
    constexpr std::size_t kBatch = 8;
    for (std::size_t first = 0; first < decks.size(); first += kBatch) {
        const std::size_t last = std::min(decks.size(), first + kBatch);
        std::vector<std::unique_ptr<tervane::testing::TempDir>> dirs;
        std::vector<std::pair<pid_t, pid_t>> pids;
        for (std::size_t i = first; i < last; ++i) {
            dirs.push_back(std::make_unique<tervane::testing::TempDir>());
            pids.emplace_back(start_child(decks[i], false, dirs.back()->path()),
                              start_child(decks[i], true, dirs.back()->path()));
        }
        for (std::size_t i = first; i < last; ++i) {
            const fs::path& work = dirs[i - first]->path();
            const Outcome classic = finish(pids[i - first].first, false, work);
            const Outcome newer = finish(pids[i - first].second, true, work);
            const std::string name = fs::relative(decks[i], TERVANE_TEST_DECKS).string();
            if (known_difference(name)) continue;
            EXPECT_EQ(classic.exit, newer.exit) << name << "\n--- classic:\n"
                                                << classic.console << "\n--- parser:\n"
                                                << newer.console;
            // A settings command naming a function stops at its lookup, after the records.
            if (classic.exit == newer.exit && !classic.records.empty() && !newer.records.empty()) {
                ++compared;
                EXPECT_EQ(classic.records, newer.records) << name;
            }
            if (classic.exit == 0 && newer.exit == 0) {
                ++settings;
                expect_same_settings(classic.settings, newer.settings, name);
            }
        }
    }
    EXPECT_GT(compared, 50u);
    EXPECT_GT(settings, 50u);
}

} // namespace

namespace {

// Constructs that one reader used to take silently and the other refused: both readers now stop
// at the line, naming it and the file.
TEST_F(ReaderComparison, BothReadersStopAtTheLineOfAConstructTheyCannotRead) {
    struct Case {
        const char* deck;
        const char* classic;
        const char* parser;
    };
    const Case cases[] = {
        // The classic reader reads the set again: its message, once, with either reader.
        {"*SET_NODE\n\"first\"\n\"second\"\n7\n1, 2\n*END\n",
         "Error in command *SET_NODE at line 3,1 in file",
         "Error in command *SET_NODE at line 3,1 in file"},
        {"*NODE\n1, 0, 0, 0\n~END_CONVERT\n*END\n", "Invalid command at line 3 in file",
         "Unexpected end_convert"},
        // The refused part is missing from the parser's mesh checks: the classic reader's
        // message about the part itself comes, not a missing part of the element.
        {"*PART\n[1e300*1e300], 1\n*NODE\n1, 0, 0, 0\n2, 1, 0, 0\n3, 0, 1, 0\n4, 0, 0, 1\n"
         "*ELEMENT_SOLID\n1, 1, 1, 2, 3, 4\n*END\n",
         "Error in command *PART at line 2,1 in file",
         "Error in command *PART at line 2,1 in file"},
        // A blank for the underscore would leave the block's values in the wrong units.
        {"*NODE\n1, 0, 0, 0\n~CONVERT_FROM SI\n*SMP\n1\n~END_CONVERT\n*END\n",
         "~CONVERT_FROM and its unit system are joined by an underscore",
         "Error at line 3 in file"},
    };
    for (const Case& c : cases) {
        tervane::testing::TempDir dir;
        const std::string deck = (dir.path() / "deck.k").string();
        std::ofstream(deck) << c.deck;
        const pid_t classic_pid = start_child(deck, false, dir.path());
        const pid_t parser_pid = start_child(deck, true, dir.path());
        const Outcome classic = finish(classic_pid, false, dir.path());
        const Outcome newer = finish(parser_pid, true, dir.path());
        EXPECT_EQ(classic.exit, 1) << c.deck << classic.console;
        EXPECT_EQ(newer.exit, 1) << c.deck << newer.console;
        EXPECT_NE(classic.console.find(c.classic), std::string::npos) << classic.console;
        EXPECT_NE(classic.console.find("deck.k"), std::string::npos) << classic.console;
        EXPECT_NE(newer.console.find(c.parser), std::string::npos) << newer.console;
        EXPECT_NE(newer.console.find("deck.k"), std::string::npos) << newer.console;
    }
}

} // namespace

namespace {

// A parse-only run ends after the parser, so the parser reports what it would otherwise leave to
// the classic reader.
TEST_F(ReaderComparison, ParseOnlyRunReportsWhatTheClassicReaderWouldHave) {
    tervane::testing::TempDir dir;
    const std::string deck = (dir.path() / "deck.k").string();
    std::ofstream(deck) << "*SET_NODE\n\"first\"\n\"second\"\n7\n1, 2\n*END\n";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd =
            ::open((dir.path() / "parser.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        program_exit_intercept([](int code) {
            std::fflush(nullptr);
            _exit(code);
        });
        new_parser_enabled = 1;
        check_mask = 1;
        std::int32_t level = 2;
        new_parser_run({deck}, "", level, 2, 100);
        _exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string console = slurp(dir.path() / "parser.out");
    EXPECT_NE(console.find("A second title line in command *SET_NODE"), std::string::npos)
        << console;
}

} // namespace
