/*
 * Runs the program on small generated decks that hold one box component and checks what it leaves
 * behind: the echo block in tervane.info for an accepted box, exit code 1 and a record in
 * tervane.err for a refused one. The deck text is written into a fresh temporary directory and run
 * there, and the output is read back while that directory still exists.
 */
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

// A box as the benchmark decks write it, divisions from parameters.
std::string box_deck(const std::string& divisions, const std::string& corners) {
    return "*PARAMETER\ndx = 20\ndy = 20\ndz = 10\n*UNIT_SYSTEM\nSI\n*TIME\n0.2\n"
           "*COMPONENT_BOX\n1, 1, " +
           divisions + "\n" + corners + "\n*PART\n1, 0\n*END\n";
}

tervane::testing::ProgramResult run(const TempDir& dir, const std::string& deck) {
    fs::create_directory(dir.path() / "out");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program opens it.
    std::ofstream(dir.path() / "deck.k") << deck;
    return run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
}

} // namespace

TEST(ComponentsRun, BoxDeckEchoesItsBlock) {
    TempDir dir;
    const auto res = run(dir, box_deck("[%dx], [%dy], [%dz]", "0, 0, 0, 1, 1, 0.5"));
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const std::string info = slurp(dir.str() + "/out/tervane.info");
    EXPECT_NE(info.find("[ COMPONENT DEFINITIONS ]\n"
                        "\n"
                        "  TITLE                       -no title-\n"
                        "  Component ID                1\n"
                        "  Component type              box\n"
                        "  Part ID                     1\n"
                        "  Nx                          20\n"
                        "  Ny                          20\n"
                        "  Nz                          10\n"
                        "  Coordinate system ID        0\n"
                        "  x0                          0.0\n"
                        "  y0                          0.0\n"
                        "  z0                          0.0\n"
                        "  x1                          1.0\n"
                        "  y1                          1.0\n"
                        "  z1                          0.5\n"
                        "\n"),
              std::string::npos)
        << info;
}

// Each refused box ends the run with its message on the console and as a record of the
// message file naming the command, the line and the field.
TEST(ComponentsRun, RefusedBoxesStopWithARecordNamingTheCommand) {
    const struct {
        const char* divisions;
        const char* corners;
        const char* record;
    } cases[] = {
        {"1001, 100, 100", "0, 0, 0, 1, 1, 0.5", "#E#COMPONENT_BOX#deck.k#10,3#Too many elements#"},
        {"-1, 1, 1", "0, 0, 0, 1, 1, 0.5",
         "#E#COMPONENT_BOX#deck.k#10,3#Invalid discretization of component (-1)#"},
        {"1, 1, 1", "0, 0, 0.5, 1, 1, 0.5",
         "#E#COMPONENT_BOX#deck.k#      11#Zero volume of component#"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto res = run(dir, box_deck(c.divisions, c.corners));
        EXPECT_EQ(res.exitCode, 1) << c.divisions << res.out << res.err;
        EXPECT_NE(slurp(dir.str() + "/out/tervane.err").find(c.record), std::string::npos)
            << c.record << "\n"
            << slurp(dir.str() + "/out/tervane.err");
    }
}
