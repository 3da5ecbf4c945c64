// Trim-line commands through the program: the seed check and the echo.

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

TEST(TrimLinesRun, SeedOnLinearHexahedraOnlyIsAnInvalidElementType) {
    TempDir dir;
    const auto res = run_deck(dir, trim_deck());
    EXPECT_EQ(res.exitCode, 1);
    EXPECT_NE(res.out.find("Error in command *TRIM at line 9,3 in file deck.k\n Invalid element "
                           "type"),
              std::string::npos)
        << res.out << res.err;
}

TEST(TrimLinesRun, CubicBoxEchoesTheLineWithItsPointsInInputOrder) {
    TempDir dir;
    std::string deck = trim_deck();
    deck.insert(deck.find("*MAT_"), "*CHANGE_P-ORDER\nP, 1, 3\n");
    const auto res = run_deck(dir, deck);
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
                              "      0.5000     -1.0000      0.0000\n"
                              "      0.5000      1.0000      0.0000\n\n";
    EXPECT_NE(info.find(block), std::string::npos) << info;
    // The cut itself is not built: the run stops at the set-up instead of running uncut.
    EXPECT_EQ(res.exitCode, 1);
    EXPECT_NE(res.err.find("*TRIM is not available yet"), std::string::npos) << res.err;
}

} // namespace
