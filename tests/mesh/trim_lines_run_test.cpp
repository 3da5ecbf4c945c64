// Trim lines through the program: the seed check, the echo and cuts of a cubic box.

#include "support/result_rows.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::string trim_deck() {
    return slurp(std::string(TERVANE_TEST_DECKS) + "/mesh/trim_line.k");
}

tervane::testing::ProgramResult run_deck(const TempDir& dir, const std::string& deck) {
    fs::create_directory(dir.path() / "out");
    std::ofstream(dir.path() / "deck.k") << deck;
    return run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
}

// Volume and mass of part 1 in part.out before the trim time and at the end.
struct PartRows {
    double volume_before = 0, volume_after = 0, mass_before = 0, mass_after = 0;
};
PartRows part_rows(const TempDir& dir) {
    PartRows r;
    for (const auto& row : result_rows(slurp(dir.str() + "/out/part.out"))) {
        if (row.size() < 4 || row[1] != 1.0) continue;
        if (row[0] < 1.0e-4) {
            r.volume_before = row[2];
            r.mass_before = row[3];
        } else {
            r.volume_after = row[2];
            r.mass_after = row[3];
        }
    }
    return r;
}

TEST(TrimLinesRun, SeedOnLinearHexahedraOnlyIsAnInvalidElementType) {
    TempDir dir;
    std::string deck = trim_deck();
    deck.erase(deck.find("*CHANGE_P-ORDER"), std::string("*CHANGE_P-ORDER\nP, 1, 3\n").size());
    const auto res = run_deck(dir, deck);
    EXPECT_EQ(res.exitCode, 1);
    EXPECT_NE(res.out.find("Error in command *TRIM at line 9,3 in file deck.k\n Invalid element "
                           "type"),
              std::string::npos)
        << res.out << res.err;
}

TEST(TrimLinesRun, CubicBoxIsCutAlongThePlaneSweptByTheLine) {
    // The line x = 0.7 swept along z through a cubic box [0, 1] x [0, 0.5]^2 of 4 x 2 x 2.
    struct Case {
        std::string seed;
        double volume, mass; // fractions kept after the cut
    };
    const Case cases[] = {
        // The seed's side kept: the column [0.5, 0.75] ends at 0.7, [0.75, 1] goes.
        {"1", 0.7, 0.75},
        // Without a seed the cut column goes and both neighbours stretch onto the cut, so
        // the volume stays.
        {"0", 1.0, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        TempDir dir;
        std::string deck = trim_deck();
        const std::string head = "6, 1, 1,";
        deck.replace(deck.find(head), head.size(), "6, 1, " + c.seed + ",");
        const auto res = run_deck(dir, deck);
        ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
        const PartRows r = part_rows(dir);
        // part.out holds six digits.
        EXPECT_NEAR(r.volume_after, c.volume * r.volume_before, 1e-5 * r.volume_before);
        EXPECT_NEAR(r.mass_after, c.mass * r.mass_before, 1e-5 * r.mass_before);
        if (c.seed != "1") continue;
        const std::string info = slurp(dir.str() + "/out/tervane.info");
        const std::string block = "[ TRIM LINES ]\n\n"
                                  "  COMMAND ID                  1\n"
                                  "  Entity type                 Part\n"
                                  "  Entity ID                   1\n"
                                  "  Seed node ID                1\n"
                                  "  Trim time                   0.0001\n"
                                  "  xn                          0.0\n"
                                  "  yn                          0.0\n"
                                  "  zn                          1.0\n\n"
                                  "  Trim line points:           \n"
                                  "      0.7000     -1.0000      0.0000\n"
                                  "      0.7000      1.0000      0.0000\n\n";
        EXPECT_NE(info.find(block), std::string::npos) << info;
    }
}

TEST(TrimLinesRun, SeedInAnIncludeWithANodeOffsetIsTheIncludesOwnNode) {
    // The include shifts node ids by 1000: its seed 1 is node 1001 of the model.
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    const auto res = run_program(
        TERVANE_EXE, {"-i", std::string(TERVANE_TEST_DECKS) + "/mesh/trim_include.k", "-o", "out"},
        dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const PartRows r = part_rows(dir);
    EXPECT_NEAR(r.volume_after, 0.7 * r.volume_before, 1e-5 * r.volume_before);
    EXPECT_NEAR(r.mass_after, r.mass_before, 1e-5 * r.mass_before);
}

TEST(TrimLinesRun, TrimTimeBeyondTheEndNeverCuts) {
    TempDir dir;
    std::string deck = trim_deck();
    deck.replace(deck.find("1.0e-4"), 6, "1.0e-3");
    const auto res = run_deck(dir, deck);
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const PartRows r = part_rows(dir);
    EXPECT_EQ(r.volume_after, r.volume_before);
    EXPECT_EQ(r.mass_after, r.mass_before);
}

} // namespace
