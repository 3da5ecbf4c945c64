// A run gives the same result files, byte for byte, whatever the *SMP thread count: a spun
// copper bar that erodes beside two elastic tetrahedra, run with 1, 2, 3 and 8 threads. Only
// what tells the clock or the thread count is left out of the comparison: the clock column of
// dt.out, the dates and the timing block of the echo, the time stamps of tervane.attn and of
// the result database's header.
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Lines of text with those dropped that match `drop`; from a line matching `from` up to the
// next empty line when from is given.
std::string lines_without(const std::string& text, const std::regex& drop,
                          const std::regex* from = nullptr) {
    std::istringstream in(text);
    std::string out;
    bool skipping = false;
    for (std::string line; std::getline(in, line);) {
        if (from != nullptr && std::regex_search(line, *from)) skipping = true;
        if (skipping) {
            if (line.empty()) skipping = false;
            continue;
        }
        if (!std::regex_search(line, drop)) out += line + '\n';
    }
    return out;
}

// The data lines of dt.out without their last column, the clock.
std::string dt_without_clock(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') {
            const auto end = line.find_last_not_of(' ');
            const auto gap = line.find_last_of(' ', end);
            line = gap == std::string::npos ? std::string() : line.substr(0, gap);
        }
        out += line + '\n';
    }
    return out;
}

// The database header's creation time (bytes 16..19) and the run's date text zeroed.
std::string database_without_dates(std::string bytes) {
    if (bytes.size() >= 20) std::fill(bytes.begin() + 16, bytes.begin() + 20, '\0');
    const std::string tag = "Simulation Date";
    const auto at = bytes.find(tag);
    if (at != std::string::npos) {
        const auto first = at + tag.size();
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                  bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), first + 22)),
                  '\0');
    }
    return bytes;
}

std::string comparable(const std::string& name, const std::string& bytes) {
    if (name == "dt.out") return dt_without_clock(bytes);
    if (name == "tervane.attn") return lines_without(bytes, std::regex("^timestamp = "));
    if (name == "tervane.info") {
        static const std::regex timing("^ TIMING INFORMATION");
        return lines_without(bytes, std::regex(R"(\|\d\d/\d\d/\d{4} |^  Threads used:)"),
                             &timing);
    }
    if (name == "tervane.trv") return database_without_dates(bytes);
    return bytes;
}

struct ThreadRun {
    TempDir dir;
    std::string console;
    std::map<std::string, std::string> files; // comparable contents by file name
};

void run_with_threads(int threads, ThreadRun& run) {
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/app/threads.k");
    const auto end = deck.rfind("*END");
    ASSERT_NE(end, std::string::npos);
    deck.insert(end, "*SMP\n" + std::to_string(threads) + "\n");
    std::ofstream(run.dir.path() / "deck.k") << deck;
    fs::create_directory(run.dir.path() / "out");
    const auto res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, run.dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    run.console = res.out;
    for (const auto& entry : fs::directory_iterator(run.dir.path() / "out")) {
        const std::string name = entry.path().filename().string();
        run.files[name] = comparable(name, slurp(entry.path().string()));
    }
}

TEST(SmpThreads, ResultFilesAreTheSameForOneTwoThreeAndEightThreads) {
    ThreadRun one;
    run_with_threads(1, one);
    ASSERT_FALSE(HasFailure());
    EXPECT_NE(one.console.find(" Threads used:        1   SIMD lanes:"), std::string::npos) << one.console;
    // The run has to reach what the threads share: erosion marked in the loops, several
    // states in the database.
    ASSERT_TRUE(one.files.count("eroded_elements.info"));
    std::istringstream eroded(one.files["eroded_elements.info"]);
    int records = 0;
    for (std::string l; std::getline(eroded, l);) records += !l.empty() && l[0] != '#';
    EXPECT_GT(records, 40);
    ASSERT_TRUE(one.files.count("tervane_0004.trv"));
    for (const int threads : {2, 3, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        ThreadRun many;
        run_with_threads(threads, many);
        if (HasFailure()) return;
        const std::string line = " Threads used:" + std::string(9 - 1, ' ') +
                                 std::to_string(threads) + "   SIMD lanes:";
        EXPECT_NE(many.console.find(line), std::string::npos) << many.console;
        EXPECT_EQ(many.files.size(), one.files.size());
        for (const auto& [name, bytes] : one.files) {
            const auto it = many.files.find(name);
            ASSERT_NE(it, many.files.end()) << name;
            EXPECT_TRUE(it->second == bytes) << name << " differs";
        }
    }
}

} // namespace
