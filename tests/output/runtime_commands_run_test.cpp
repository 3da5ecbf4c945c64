// The small box run steered from its command file, with its summary and a cleaned folder.

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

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

const std::string kDeck = std::string(TERVANE_TEST_DECKS) + "/output/small_box.k";

std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(slurp(path.string()));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Times of the data lines of a text result file.
std::vector<double> times_of(const fs::path& path) {
    // stod stops at the first character that is not part of a number, so each entry is the first
    // column of its line. A line of plain text without a leading '#' would throw.
    std::vector<double> t;
    for (const std::string& l : lines_of(path))
        if (!l.empty() && l[0] != '#') t.push_back(std::stod(l));
    return t;
}

// One run of the small box in a temporary folder. dir must stay declared before out, whose
// initializer uses it. The constructor makes the output folder at once, so that a test can put
// command files or old results there before run().
struct SmallBoxRun {
    TempDir dir;
    fs::path out = dir.path() / "out";
    SmallBoxRun() { fs::create_directory(out); }
    void file(const std::string& name, const std::string& text) {
        std::ofstream(out / name) << text;
    }
    std::string run() {
        // "out" is relative to the folder passed as the last argument, which makes it the same
        // folder as the member out. The exit code is checked with EXPECT because gtest's ASSERT
        // macros need a function returning void; a test therefore goes on after a failed run.
        const auto res = run_program(TERVANE_EXE, {"-i", kDeck, "-o", "out"}, dir.str());
        EXPECT_EQ(res.exitCode, 0) << res.out << res.err;
        return res.out;
    }
};

TEST(RuntimeCommandsRun, GatedTerminationTimeEndsTheRunThere) {
    SmallBoxRun r;
    r.file("tervane_interact.txt", "time 1.0e-3, set term 1.5e-3\n");
    r.run();
    EXPECT_NE(slurp((r.out / "tervane.info").string())
                  .find(" Termination at time    1.5000000000000000E-003"),
              std::string::npos);
    // The last text line comes from the last cycle before the new end.
    const double last = times_of(r.out / "energy.out").back();
    EXPECT_LE(last, 1.5e-3);
    EXPECT_GT(last, 1.4e-3);
    // A line that brings its own time gate is logged as it stands; one without a gate gets the
    // current time put in front, as in the next test.
    EXPECT_EQ(lines_of(r.out / "tervane_interact.log"),
              (std::vector<std::string>{"----------------------------------------",
                                        "time 1.0e-3, set term 1.5e-3"}));
}

TEST(RuntimeCommandsRun, TextIntervalChangedAtTheStart) {
    SmallBoxRun r;
    r.file("tervane_interact.txt", "set dt_out 1.0e-4\n");
    r.run();
    EXPECT_EQ(lines_of(r.out / "tervane_interact.log"),
              (std::vector<std::string>{"----------------------------------------",
                                        "time, 0, set dt_out 1.0e-4"}));
    // Lines come one interval apart, to within the step that reaches it (about 4.7e-5 here),
    // where the deck's interval gives 2.0e-5.
    const std::vector<double> t = times_of(r.out / "energy.out");
    // The run ends at 2.0e-3, so intervals of exactly 1.0e-4 would give 20 gaps and 21 lines.
    // Overshoot by part of a step makes the gaps longer and the lines fewer.
    ASSERT_GE(t.size(), 15u);
    ASSERT_LE(t.size(), 21u);
    // The last gap is left out, since the end of the run need not fall on an interval.
    for (std::size_t k = 1; k + 1 < t.size(); ++k) {
        EXPECT_GE(t[k] - t[k - 1], 0.9e-4) << k;
        EXPECT_LE(t[k] - t[k - 1], 1.5e-4) << k;
    }
}

TEST(RuntimeCommandsRun, ReplayedLogAppliesTheSameLinesInTheSameCycles) {
    SmallBoxRun first;
    // A blank line uses up a cycle like any other, so dt_out is set in the fourth cycle and term
    // in the seventh.
    first.file("tervane_interact.txt", "\n\n\nset dt_out 1.0e-4\n\n\nset term 1.0e-3\n");
    first.run();
    const std::string log = slurp((first.out / "tervane_interact.log").string());
    SmallBoxRun replay;
    // The separator line is dropped: it would take a cycle of its own and delay the lines after
    // it. The rest carry their logged times as gates, which hold them until the same cycles as
    // before.
    replay.file("tervane_interact.txt", log.substr(log.find('\n') + 1));
    replay.run();
    // Equal bytes need the logged times to read back to exactly the same doubles; a gate that came
    // out slightly later would miss its cycle.
    EXPECT_EQ(slurp((replay.out / "energy.out").string()),
              slurp((first.out / "energy.out").string()));
}

TEST(RuntimeCommandsRun, DeleteAllErodesEverySolid) {
    SmallBoxRun r;
    r.file("tervane_interact.txt", "delete ALL\ndelete ALL 0\n");
    r.run();
    const std::vector<std::string> eroded = lines_of(r.out / "eroded_elements.info");
    std::size_t code6 = 0;
    // The length test comes first because size() - 3 would wrap around on a shorter line.
    for (const std::string& l : eroded)
        if (l.size() > 3 && l.substr(l.size() - 3) == "  6") ++code6;
    // One entry for each of the 32 solids, although the command file holds two delete lines.
    EXPECT_EQ(code6, 32u);
}

TEST(RunFilesRun, SummaryAndCleanedFolder) {
    SmallBoxRun r;
    r.file("energy.out", "old\n");
    r.file("glue_surface.out", "old\n");
    r.run();
    // The old energy.out held just "old", so a header on the first line shows that the run
    // replaced it.
    EXPECT_EQ(lines_of(r.out / "energy.out").front(), "# UNIT SYSTEM: m/kg/s/K");
    EXPECT_EQ(slurp((r.out / "glue_surface.out").string()), "old\n");
    const std::vector<std::string> s = lines_of(r.out / "tervane.launcher");
    ASSERT_EQ(s.size(), 10u);
    const std::vector<std::string> expected = {
        "[model_info]",         " nodes  = 75        ", " solids = 32        ",
        " shells = 0         ", " blast  = 0         ", "[memory]    ",
        "",                     " gpu    = 0         ", "[time]      ",
        " tt     =  2.000E-03"};
    for (std::size_t k = 0; k < s.size(); ++k)
        if (k != 6) {
            // Record 6, the cpu figure, is not fixed by the deck, so its width, label and sign are
            // checked below instead of its value.
            EXPECT_EQ(s[k], expected[k]) << k;
        }
    EXPECT_EQ(s[6].size(), 20u);
    EXPECT_EQ(s[6].substr(0, 10), " cpu    = ");
    EXPECT_GT(std::stoi(s[6].substr(10)), 0);
    EXPECT_FALSE(fs::exists(r.out / "tervane_interact.log"));
}

// A continued run goes on after the lines its first part applied: no line twice, no second
// separator, a held line applied when it is due.
TEST(RuntimeCommandsRun, ContinuedRunTakesOverTheAppliedLines) {
    TempDir dir;
    const std::string deck = std::string(TERVANE_TEST_DECKS) + "/output/bar_dump.k";
    const std::string commands = "set dt_out 2.0e-5\ntime 1.5e-3, set term 1.8e-3\n";
    // Both folders get the same commands because each run reads the file in its own output folder.
    for (const char* out : {"A", "B"}) {
        fs::create_directory(dir.path() / out);
        std::ofstream(dir.path() / out / "tervane_interact.txt") << commands;
    }
    auto res = run_program(TERVANE_EXE, {"-i", deck, "-o", "A"}, dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    res = run_program(TERVANE_EXE, {"-d", "A/tervane_database02.bin", "-o", "B"}, dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    EXPECT_NE(res.out.find(" Termination at time    1.8000000000000000E-003"), std::string::npos)
        << res.out;
    // The dt_out line is missing here because the first run had applied it before the dump; the
    // gated line was still held then, so its entry lands in this log.
    EXPECT_EQ(lines_of(dir.path() / "B" / "tervane_interact.log"),
              (std::vector<std::string>{"time 1.5e-3, set term 1.8e-3"}));
    // The summary of the continued run, with the end time in force at its start.
    EXPECT_EQ(lines_of(dir.path() / "B" / "tervane.launcher").back(), " tt     =  2.000E-03");
}

} // namespace
