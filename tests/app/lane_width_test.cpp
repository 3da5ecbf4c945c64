// Every lane width gives the same result files, byte for byte, on 1, 3 and 8 threads: the
// benchmark decks t1 (Johnson-Cook hexahedra), t8 (metal with damage, contact, a rigid box)
// and the Taylor bar, shortened, and the decks of tests/decks/energy, each run with --lanes 1
// on one thread as the reference. A width this CPU does not run is skipped. Only the clock
// column of dt.out is left out of the comparison.
#include "core/lane_width.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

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

struct Deck {
    std::string name;
    std::string text;
};

// The deck at path with the first line matching `line` replaced by `with` (none: as it is).
Deck deck(const std::string& path, const std::string& line = "", const std::string& with = "") {
    std::string text = slurp(path);
    if (!line.empty())
        text = std::regex_replace(text, std::regex(line), with,
                                  std::regex_constants::format_first_only);
    return {fs::path(path).stem().string(), text};
}

std::vector<Deck> decks() {
    const std::string root = TERVANE_TEST_DECKS;
    std::vector<Deck> all = {
        deck(root + "/benchmark/t1.k", R"(\n\[%term\]\n)", "\n5.0e-4\n"),
        deck(root + "/benchmark/t8.k", R"(term +=.*\n)", "term = 1.0e-7\n"),
        deck(root + "/benchmark/taylor.k", R"(term = .*\n)", "term = 2.0e-6\n"),
    };
    for (const auto& entry : fs::directory_iterator(root + "/energy")) {
        if (entry.path().extension() != ".k") continue;
        const std::string name = entry.path().stem().string();
        // Decks that stop on purpose have no results to compare.
        if (name.rfind("cluster_", 0) == 0 || name == "sms_linear") continue;
        if (name == "bar_pull")
            all.push_back(deck(entry.path().string(), R"(\*TIME\n2\.0e-4\n)", "*TIME\n2.0e-5\n"));
        else
            all.push_back(deck(entry.path().string()));
    }
    return all;
}

// The .out files of a run (dt.out without its clock) by name.
std::map<std::string, std::string> run(const Deck& d, int lanes, int threads) {
    TempDir dir;
    std::string text = d.text;
    const auto end = text.rfind("*END");
    EXPECT_NE(end, std::string::npos) << d.name;
    text.insert(end, "*SMP\n" + std::to_string(threads) + "\n");
    std::ofstream(dir.path() / "deck.k") << text;
    fs::create_directory(dir.path() / "out");
    const auto res = run_program(
        TERVANE_EXE, {"-i", "deck.k", "-o", "out", "--lanes", std::to_string(lanes)}, dir.str());
    EXPECT_EQ(res.exitCode, 0) << d.name << res.out << res.err;
    EXPECT_NE(res.out.find("SIMD lanes:" + std::string(lanes < 10 ? " " : "") +
                           std::to_string(lanes) + "\n"),
              std::string::npos)
        << res.out;
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path() / "out")) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".out") continue;
        const std::string bytes = slurp(entry.path().string());
        files[name] = name == "dt.out" ? dt_without_clock(bytes) : bytes;
    }
    return files;
}

class LaneWidth : public ::testing::TestWithParam<int> {};

TEST_P(LaneWidth, OutFilesAreThoseOfOneLaneOnOneTwoThreeAndEightThreads) {
    const int lanes = GetParam();
    if (!tervane::lane_width_runs(lanes)) GTEST_SKIP() << "this CPU does not run " << lanes;
    for (const Deck& d : decks()) {
        SCOPED_TRACE(d.name);
        const auto reference = run(d, 1, 1);
        ASSERT_FALSE(reference.empty());
        for (const int threads : {1, 3, 8}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const auto files = run(d, lanes, threads);
            EXPECT_EQ(files.size(), reference.size());
            for (const auto& [name, bytes] : reference) {
                const auto it = files.find(name);
                ASSERT_NE(it, files.end()) << name;
                EXPECT_TRUE(it->second == bytes) << name << " differs";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, LaneWidth, ::testing::Values(1, 2, 4, 8));

} // namespace
