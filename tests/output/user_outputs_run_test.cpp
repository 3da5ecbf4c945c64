// User output files and user collections in whole runs on the small copper box: the file of a
// time function, the faults of titles and columns, a collection's history file and snapshots,
// and the continuation of a dumped run.

#include "support/deck_edit.hpp"
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::testing;
namespace fs = std::filesystem;

namespace {

const std::string kDeck = std::string(TERVANE_TEST_DECKS) + "/output/user_output.k";
const std::string kBox = std::string(TERVANE_TEST_DECKS) + "/output/small_box.k";

// Keeps blank lines, so an index is a position in the file; a newline at the very end adds no
// extra line.
std::vector<std::string> all_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(UserOutputRun, TimeFunctionFile) {
    DeckRun r;
    run_deck_text(r, slurp(kDeck));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string text = r.file("run_1_7.out");
    const auto lines = all_lines(text);
    ASSERT_GE(lines.size(), 3u) << text;
    // rfind with position 0 tests for a prefix, since a match can start nowhere else.
    EXPECT_EQ(lines[0].rfind("#.Time", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("#!Twice the time {Time [s]}", 0), 0u) << lines[1];
    const auto rows = result_rows(text);
    ASSERT_GE(rows.size(), 10u);
    // The first two lines are headings; from index 2 on each line must have the same fixed width
    // of 26 characters.
    for (std::size_t k = 2; k < lines.size(); ++k)
        EXPECT_EQ(lines[k].size(), 26u) << lines[k];
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 2u);
        // Both rounded to five digits: 1.5 units of the fifth digit at most.
        const double unit =
            row[1] > 0.0 ? 1.0e-5 * std::pow(10.0, std::ceil(std::log10(row[1]))) : 0.0;
        EXPECT_NEAR(row[1], 2.0 * row[0], 1.5 * unit + 1e-20) << row[0];
    }
    // The last line belongs to the last text-output step, as in energy.out.
    EXPECT_NEAR(rows.back()[0], result_rows(r.file("energy.out")).back()[0], 1e-7);
}

TEST(UserOutputRun, FaultyTitlesAndColumnsStopAtInput) {
    struct Case {
        std::string command, text;
    };
    // One heading line and 100 column lines; the test shows that this many are refused, not where
    // the limit lies.
    std::string many = "*OUTPUT_USER\nwide\n1, Time, 0, 3\n";
    for (int k = 0; k < 100; ++k)
        many += "c, 1, 3\n";
    const std::vector<Case> cases = {
        {"*OUTPUT_USER\n\"/etc/x\"\n1, Time, 0, 3\n", "may hold no \"/\""},
        {"*OUTPUT_USER\n\"..\\\\x\"\n1, Time, 0, 3\n", "may hold no \"/\""},
        {many, "Invalid number of data columns"},
        {"*OUTPUT_USER\nbad\n1, Time, 0, 3\nc, 9, 3\n", "Invalid curve/function ID"},
        {"*OUTPUT_USER_COLLECTION\n\"../up\"\n1, 1, 1\n6, 1, 0, 1, 0\n", "may hold no \"/\""},
        {"*OUTPUT_USER_COLLECTION\nnone\n1, 1, 1\n6, 1, 0, 9, 0\n", "Invalid function ID"},
    };
    for (const Case& c : cases) {
        DeckRun r;
        // Function 1 is defined ahead of every command, so cases naming 1 fail for their title or
        // column count, while ID 9 refers to nothing.
        run_deck_with(r, kBox, "*FUNCTION\n1\n2*t\n" + c.command);
        // Input faults are expected with exit code 1 and their message on standard output. The
        // first 60 characters of the command identify the case, which keeps the long column list
        // out of the report.
        EXPECT_EQ(r.res.exitCode, 1) << c.command.substr(0, 60);
        EXPECT_NE(r.res.out.find(c.text), std::string::npos)
            << c.command.substr(0, 60) << r.res.out;
    }
    // A path that could not be opened again on continuation.
    TempDir dir;
    // Short enough to be created as one directory name on usual file systems, yet with
    // "/run_1_7.out" added the path has at least 150 + 12 = 162 characters, above the limit of
    // 160.
    const std::string folder(150, 'o');
    fs::create_directories(dir.path() / folder);
    std::ofstream(dir.path() / "deck.k") << slurp(kDeck);
    const ProgramResult p = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", folder}, dir.str());
    EXPECT_EQ(p.exitCode, 1);
    EXPECT_NE(p.out.find("longer than 160 characters"), std::string::npos) << p.out;
}

TEST(UserCollectionRun, HistoryFileAndSnapshots) {
    // Node collection of x + 1 over part 1 in a history file, element collection of the
    // volume (extensive) and of 1 (average) in snapshots at the text interval.
    DeckRun r;
    run_deck_with(r, kBox,
                  "*FUNCTION\n1\nx + 1\n*FUNCTION\n2\n1.0\n"
                  "*OUTPUT_USER_COLLECTION\n\"nodes\"\n1, 1, 1\n6, 1, 0, 1, 0\n"
                  "*OUTPUT_USER_COLLECTION\n\"volume\"\n2, 1, 0\n6, 1, 4, 2, 1\n"
                  "*OUTPUT_USER_COLLECTION\n\"mean\"\n3, 1, 0\n6, 1, 4, 2, 0\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string history = r.file("nodes_1.out");
    const auto lines = all_lines(history);
    // One time heading and 75 node headings fill indexes 0 to 75, so more than 76 lines means that
    // data follows.
    ASSERT_GT(lines.size(), 76u);
    EXPECT_EQ(lines[0], "#.t");
    EXPECT_EQ(lines[1], "#!node 1            ");
    // 5 x 5 x 3 nodes.
    EXPECT_EQ(lines[75], "#!node 75           ");
    const auto rows = result_rows(history);
    ASSERT_GE(rows.size(), 10u);
    // Time comes first, then one column per node, so column k belongs to node k.
    ASSERT_EQ(rows[0].size(), 76u);
    EXPECT_NEAR(rows[0][1], 1.0, 1e-4); // node 1 at x = 0
    EXPECT_NEAR(rows[0][5], 2.0, 1e-4); // node 5 at x = 1

    const std::string first = r.file("volume_2_0001.txt");
    const auto snap = all_lines(first);
    ASSERT_GE(snap.size(), 5u);
    EXPECT_EQ(snap[0], "#");
    EXPECT_EQ(snap[1].rfind("# Time = ", 0), 0u);
    EXPECT_EQ(snap[3], "# Element ID        Value");
    const auto values = result_rows(first);
    // 5 x 5 x 3 nodes enclose 4 x 4 x 2 = 32 elements, one row each.
    ASSERT_EQ(values.size(), 32u);
    // This collection and "mean" both use function 2, the constant 1.0, and differ in the last
    // number of their command. With 1 the result is the element's volume, 1/64; with 0 it is the
    // average, 1 whatever the volume.
    for (const auto& v : values)
        EXPECT_NEAR(v[1], 1.0 / 64.0, 1e-7) << v[0];
    for (const auto& v : result_rows(r.file("mean_3_0001.txt")))
        EXPECT_NEAR(v[1], 1.0, 1e-12);
    // A second snapshot shows that the number in the file name advances during the run.
    EXPECT_TRUE(fs::exists(r.dir.path() / "out" / "volume_2_0002.txt"));
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("[ OUTPUT USER COLLECTION ]"), std::string::npos);
    EXPECT_NE(info.find("  Number of data points"), std::string::npos);
}

TEST(UserOutputRun, ContinuationAppendsWithoutHeader) {
    TempDir dir;
    std::string deck = slurp(kDeck);
    deck =
        replaced(deck, "[%term/10], [%term/100], [%term*2]", "[%term/10], [%term/100], [%term/2]");
    deck = with_before_end(deck, "*OUTPUT_USER_COLLECTION\n\"n\"\n1, 1, 1\n6, 1, 0, 1, 0\n");
    const ProgramResult a = run_deck_in(dir.path(), deck);
    ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
    // Both files are read before the continuation, which appends to these same files and would
    // leave nothing to compare with.
    const std::string whole = slurp(dir.str() + "/out/run_1_7.out");
    const std::string history = slurp(dir.str() + "/out/n_1.out");
    fs::create_directories(dir.path() / "more");
    // The output folder is now "more", yet the checks below read from "out": user files go on
    // growing where the first run created them.
    const ProgramResult c =
        run_program(TERVANE_EXE, {"-d", "out/tervane_database01.bin", "-o", "more"}, dir.str());
    ASSERT_EQ(c.exitCode, 0) << c.out << c.err;
    const std::string continued = slurp(dir.str() + "/out/run_1_7.out");
    ASSERT_GT(continued.size(), whole.size());
    // The earlier content must survive byte for byte, and the part added after it may hold no
    // heading line.
    EXPECT_EQ(continued.substr(0, whole.size()), whole);
    EXPECT_EQ(continued.substr(whole.size()).find('#'), std::string::npos);
    const auto rows = result_rows(continued);
    // The added rows end at the same time as the first run although the file grew, so the stretch
    // after the dump stands in it twice.
    EXPECT_EQ(rows.back()[0], result_rows(whole).back()[0]);
    EXPECT_GT(slurp(dir.str() + "/out/n_1.out").size(), history.size());

    // A file removed before the continuation stops it naming the file.
    fs::remove(dir.path() / "out" / "run_1_7.out");
    // A new output folder keeps this attempt apart from the one before; only the removed file
    // differs for the continuation.
    fs::create_directories(dir.path() / "again");
    const ProgramResult m =
        run_program(TERVANE_EXE, {"-d", "out/tervane_database01.bin", "-o", "again"}, dir.str());
    EXPECT_EQ(m.exitCode, 1);
    // Here the message is looked for on standard error, unlike the input faults above.
    EXPECT_NE(m.err.find("out/run_1_7.out"), std::string::npos) << m.err;
}
