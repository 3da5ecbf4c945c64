/*
 * These tests run the whole program on small decks in temporary folders and judge it by exit
 * status, console text and the tervane.info echo. Decks kept as files go through run_program with
 * an output folder made beforehand, while short ones are written inline and go through
 * run_deck_text. Tables of cases share one loop, with a new DeckRun for each row so that no output
 * carries over.
 */
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;
using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The closing slash is needed, since deck names are appended directly.
const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/model_build/";

} // namespace

TEST(ModelBuildRun, FullDeckEchoesEveryFeatureInBuildOrder) {
    TempDir dir;
    // The option "-o out" is relative to the run's working folder, the last argument of
    // run_program, so the folder is made there.
    fs::create_directory(dir.path() / "out");
    const auto res = run_program(TERVANE_EXE, {"-i", kDecks + "full.k", "-o", "out"}, dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    EXPECT_NE(res.out.find(" Termination at time "), std::string::npos) << res.out;
    // Nodes without elements: six element phases, a step of 14 percent.
    for (const char* line : {" 14%", "Element connectivity", " 28%", "Faces and edges",
                             "Element properties - pass 3", " 84%"})
        EXPECT_NE(res.out.find(line), std::string::npos) << line << "\n" << res.out;

    const std::string info = slurp(dir.str() + "/out/tervane.info");
    std::size_t at = 0;
    for (const char* block :
         {"[ ANALYSIS TYPE ]", "[ TABLES ]", "[ CURVES ]", "[ ANALYTICALLY DEFINED FUNCTIONS ]",
          "[ TIME ]", "[ OUTPUT ]", "[ NODE SETS ]", "[ PART DATA ]", "[ PART SETS ]"}) {
        // Each search starts at the heading found before, so a heading that comes too early is not
        // found and fails the test. The assertion also keeps npos from becoming the next start.
        const std::size_t found = info.find(block, at);
        ASSERT_NE(found, std::string::npos) << block << " missing or out of order\n" << info;
        at = found;
    }
    EXPECT_NE(info.find("Load curve"), std::string::npos);
    EXPECT_NE(info.find("Plate"), std::string::npos);
}

// Decks that stop the build (the settings checks have their own test): the console text and
// exit status 1.
TEST(ModelBuildRun, ErrorDecksStopWithTheirMessages) {
    // In the selection lines the third number is the entity type and the fourth its id: 6 is a
    // part, 7 a part set, and 3 is refused. No deck here defines a part or set, so id 5 cannot be
    // found.
    const struct {
        const char* deck;
        const char* text;
    } cases[] = {
        {"*END\n", "Error: There are no input commands"},
        {"", "Error: There are no input commands"},
        {"*UNIT_SYSTEM\nSI\n*UNIT_SYSTEM\nSI\n", "Maximum one unit system command is allowed"},
        {"*TIME\n1.0\n*OUTPUT\n0.1\n0, 0, 6, 5\n", "Invalid part ID"},
        {"*TIME\n1.0\n*OUTPUT\n0.1\n0, 0, 7, 5\n", "Invalid part set ID"},
        {"*TIME\n1.0\n*OUTPUT\n0.1\n0, 0, 3, 5\n", "Invalid entity type"},
        {"*TIME\n1.0\n*POWDER_BURN_IGNITE\n1\n", "*POWDER_BURN_IGNITE is not available yet"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_text(r, c.deck);
        EXPECT_EQ(r.res.exitCode, 1) << c.deck << r.res.out << r.res.err;
        // Both streams are joined because the message may come on either one.
        EXPECT_NE((r.res.out + r.res.err).find(c.text), std::string::npos)
            << c.deck << "\n"
            << r.res.out << r.res.err;
    }
}

// Selections that name existing parts pass both passes of the restart part list.
TEST(ModelBuildRun, RestartSelectionsOfExistingParts) {
    const struct {
        const char* selection;
        const char* echo;
    } cases[] = {
        {"0, 0, 6, 3", "Part ID in restart file"},
        {"0, 0, 7, 8", "Part set in restart file"},
        {"0, 0, 100, 0", "All parts in restart file"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        // The selection stands ahead of the part 3 and set 8 it names, so a check made while
        // reading that line would not know them yet. Type 100 selects all parts and goes with id
        // 0.
        run_deck_text(r, std::string("*TIME\n1.0e-4\n*OUTPUT\n1.0e-5, 0, 1.0\n") + c.selection +
                             "\n*PART\n\"P\"\n3, 0, 0\n*SET_PART\n8\n3\n");
        // A failed run ends the whole test here, before its echo is read.
        ASSERT_EQ(r.res.exitCode, 0) << c.selection << r.res.out << r.res.err;
        EXPECT_NE(r.file("tervane.info").find(c.echo), std::string::npos) << c.selection;
    }
}

// A material and a part given twice word for word build one of each; the first title stays.
TEST(ModelBuildRun, RepeatedMaterialAndPartCommandsBuildOnce) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    const auto res =
        run_program(TERVANE_EXE, {"-i", kDecks + "duplicate_commands.k", "-o", "out"}, dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const std::string info = slurp(dir.str() + "/out/tervane.info");
    const std::size_t parts = info.find("[ PART DATA ]");
    ASSERT_NE(parts, std::string::npos) << info;
    EXPECT_NE(info.find("  PART ID                     1\n", parts), std::string::npos);
    // The inner search finds the first part and the + 1 steps past its start; without it the same
    // entry would be found again and taken for a second part.
    EXPECT_EQ(info.find("  PART ID", info.find("  PART ID", parts) + 1), std::string::npos)
        << info.substr(parts);
    // This title would show up in the echo if the later command replaced the first or built a
    // second material.
    EXPECT_EQ(info.find("the same steel under another title"), std::string::npos);
}
