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

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/feature_phases/";

tervane::testing::ProgramResult run_deck_text(TempDir& dir, const std::string& text) {
    fs::create_directory(dir.path() / "out");
    std::ofstream(dir.path() / "deck.k") << text;
    return run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
}

} // namespace

// Run-wide commands of the feature phases: a second instance (the fourth gravity load) stops the
// run naming the command, as does a forming mode other than 0 and 1.
TEST(FeaturePhasesRun, RunWideCommandsStopWithTheirMessages) {
    const struct {
        const char* deck;
        const char* header; // the second instance (the first for the forming mode)
        const char* message;
    } cases[] = {
        {"springback_twice.k", "Error in command *SPRINGBACK at line 7",
         " Multiple commands not allowed"},
        {"gravity_four.k", "Error in command *LOAD_GRAVITY at line 14",
         " Multiple commands not allowed"},
        // The message table has no name for this command's code.
        {"export_pressure_twice.k", "Error at line 7", " Multiple commands not allowed"},
        {"forming_mode2.k", "Error in command *FORMING at line 5", " Invalid value"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::create_directory(dir.path() / "out");
        const auto res = run_program(TERVANE_EXE, {"-i", kDecks + c.deck, "-o", "out"}, dir.str());
        const std::string all = res.out + res.err;
        EXPECT_EQ(res.exitCode, 1) << c.deck << all;
        EXPECT_NE(all.find(c.message), std::string::npos) << c.deck << "\n" << all;
        EXPECT_NE(all.find(c.header), std::string::npos) << c.deck << "\n" << all;
    }
}

// One instance passes the check and runs, or stops with its own error; a command that only
// switches its feature off lets the run finish. Two stop at the second.
TEST(FeaturePhasesRun, OneInstancePassesTheCheckTwoStop) {
    const struct {
        const char* deck;
        int exit_code;
        const char* text;
    } cases[] = {
        // A springback phase of a model that does not move settles at once.
        {"*TIME\n1.0e-4\n*SPRINGBACK\n1.0\n", 0, " Termination at time "},
        // A gravity load without a direction would do nothing: it is refused.
        {"*TIME\n1.0e-4\n*LOAD_GRAVITY\n\"g\"\n0, 3, 0, 0, -9.81\n", 1,
         " Invalid definition of direction"},
        {"*TIME\n1.0e-4\n*EXPORT_PRESSURE\n1, 0, 0, 0\n", 0, " Termination at time "},
        {"*TIME\n1.0e-4\n*FORMING\n1\n", 0, " Termination at time "},
        {"*TIME\n1.0e-4\n*FORMING\n0\n", 0, " Termination at time "},
        {"*TIME\n1.0e-4\n*SMOOTH_PRESSURE\n\"s\"\n0\n", 0, " Termination at time "},
        {"*TIME\n1.0e-4\n*SMOOTH_PRESSURE\n\"s\"\n1\n*SMOOTH_PRESSURE\n\"s\"\n1\n", 1,
         " Multiple commands not allowed"},
        // Commands whose set-up takes exactly one instance stop at the second.
        {"*TIME\n1.0e-4\n*PARTICLE_SPH_JET\n\"j\"\n1, 2\n0.0\n0.0\n*PARTICLE_SPH_JET\n\"j\"\n1, "
         "2\n0.0\n0.0\n",
         1, "Error in command *PARTICLE_SPH_JET at line 9"},
        {"*TIME\n1.0e-4\n*COUPLING_APOLLO\nfile.txt\n1, 2, 3\n*COUPLING_APOLLO\nfile.txt\n1, 2, "
         "3\n",
         1, "Error at line 7"},
        // Nobody answers the exchange and the time-out is 0.
        {"*TIME\n1.0e-4\n*COUPLING_APOLLO\nfile.txt\n1, 2, 3\n", 1, " Waiting for APOLLO at time "},
        {"*TIME\n1.0e-4\n*OPTIMIZATION_GA\n\"o\"\n1\n1\n0.0\n*OPTIMIZATION_GA\n\"o\"\n1\n1\n0.0\n",
         1, "Error in command *OPTIMIZATION_GA at line 9"},
        {"*TIME\n1.0e-4\n*SPH_WATER_TUNNEL\n\"w\"\n1\n0.0, 0.0\n", 1,
         " All SPH particles are inside parts included in the particle-structure contact"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto res = run_deck_text(dir, c.deck);
        const std::string all = res.out + res.err;
        EXPECT_EQ(res.exitCode, c.exit_code) << c.deck << all;
        EXPECT_NE(all.find(c.text), std::string::npos) << c.deck << "\n" << all;
    }
}

// The model summary of the echo for the first benchmark model, run for one step.
TEST(FeaturePhasesRun, ModelSummaryOfTheFirstBenchmark) {
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/benchmark/t1.k");
    const std::string term = "term = 0.2";
    const std::size_t at = deck.find(term);
    ASSERT_NE(at, std::string::npos);
    deck.replace(at, term.size(), "term = 1.0e-6");
    TempDir dir;
    const auto res = run_deck_text(dir, deck);
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const std::string info = slurp(dir.str() + "/out/tervane.info");
    const std::string summary = "[ NUMBER OF NODES ]\n"
                                "\n"
                                "  4851\n"
                                "\n"
                                "[ NUMBER OF ELEMENTS ]\n"
                                "\n"
                                "  Linear tetrahedra           0\n"
                                "  Linear pentahedra           0\n"
                                "  Linear hexahedra            4000\n"
                                "  Quadratic tetrahedra        0\n"
                                "  Quadratic pentahedra        0\n"
                                "  Quadratic hexahedra         0\n"
                                "  Cubic tetrahedra            0\n"
                                "  Cubic pentahedra            0\n"
                                "  Cubic hexahedra             0\n"
                                "  Shells                      0\n"
                                "  Springs                     0\n"
                                "  Rebar elements              0\n"
                                "\n";
    EXPECT_NE(info.find(summary), std::string::npos) << info;
}

// The path (0,0,0), (1,0,0), (1,1,0) lifted over a plate and projected onto it: the run goes
// through and echoes the projection; naming a path that does not exist stops at the line.
TEST(FeaturePhasesRun, PathProjectionOntoAPlate) {
    const std::string deck = slurp(kDecks + "path_project.k");
    TempDir dir;
    const auto res = run_deck_text(dir, deck);
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const std::string info = slurp(dir.str() + "/out/tervane.info");
    EXPECT_NE(info.find("[ PATH PROJECTION ]\n\n"
                        "  PROJECTION ID               12\n"
                        "  TITLE                       projected onto the plate\n"
                        "  Entity type                 Part\n"
                        "  Entity ID                   1\n"
                        "  Path ID                     3\n"
                        "  Path length                 2.0\n\n"),
              std::string::npos)
        << info;

    std::string unknown = deck;
    unknown.replace(unknown.find("6, 1, 3"), 7, "6, 1, 4");
    TempDir other;
    const auto stop = run_deck_text(other, unknown);
    EXPECT_EQ(stop.exitCode, 1);
    // The message table has no name for this command's code.
    EXPECT_NE(stop.out.find("Error at line 24,3 in file deck.k\n Invalid path ID"),
              std::string::npos)
        << stop.out << stop.err;
}
