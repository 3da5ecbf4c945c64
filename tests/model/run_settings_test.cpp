// The run-wide settings as a run reads them from a deck: defaults, echo blocks, checks.
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;

namespace {

tervane::testing::ProgramResult run_deck(const TempDir& dir, const std::string& body) {
    std::ofstream(dir.path() / "deck.k") << "*UNIT_SYSTEM\nSI\n" << body << "*END\n";
    return run_program(TERVANE_EXE, {"-i", "deck.k"}, dir.str());
}

} // namespace

TEST(RunSettings, BadValuesStopTheRunNamingTheCommand) {
    struct Row {
        const char* body;
        const char* message;
    };
    const Row rows[] = {
        {"*TIME\n1.0, -0.1\n",
         "Error in command *TIME at line 4,2 in file deck.k\n Negative time step scale factor"},
        {"*TIME\n1.0, 0, 0, -1\n", " Negative maximum time step size"},
        {"*TIME\n1.0, 0, -1\n", " Mass scaling time step size can not be negative"},
        {"*TIME\n1.0\n*TIME\n2.0\n", " Multiple commands not allowed"},
        {"*TIME\n1.0\n*OUTPUT\n0, -1\n", " Negative output interval"},
        {"*TIME\n1.0\n*OUTPUT\n0\n0, 3\n", " Invalid value"},
        {"*VELOCITY_CAP\n1\n*VELOCITY_CAP\n2\n", " Maximum one command allowed"},
        {"*TIME\nfcn(7)\n", " Invalid curve/function ID"},
    };
    TempDir dir;
    for (const Row& r : rows) {
        const auto res = run_deck(dir, r.body);
        EXPECT_EQ(res.exitCode, 1) << r.body;
        EXPECT_NE(res.out.find(r.message), std::string::npos) << r.body << res.out;
        EXPECT_EQ(res.out.find("Termination at time"), std::string::npos) << r.body;
    }
    // A command the model build does not handle yet stops the run and names it.
    const auto unbuilt = run_deck(dir, "*TIME\n1.0\n*BETA\n1\n");
    EXPECT_EQ(unbuilt.exitCode, 1);
    EXPECT_EQ(unbuilt.err, "tervane: the command *BETA is not available yet in this build "
                           "(the model build does not handle it)\n");
}

TEST(RunSettings, DefaultsEchoAndSuspiciousValues) {
    TempDir dir;
    const auto res = run_deck(dir, "*TIME\n1.0, 1.5, 0, 0, 0, 0.5\n*OUTPUT\n0, 0, 2.0, 2.6\n"
                                   "0, 0, 0, 0, 150\n*VELOCITY_CAP\n100.0\n");
    // Fragment lists for both kinds (2.6 rounds to 3): a model without elements or particles
    // has no fragment to list, and the run ends normally.
    EXPECT_EQ(res.exitCode, 0) << res.out << res.err;
    const std::string info = slurp(dir.str() + "/tervane.info");
    for (const char* block : {
             "[ VELOCITY CAP ]\n\n  Nodes                       100.0\n"
             "  DP soil / Surface SPH       1.0000E+20\n  DP gas                      1.0000E+20\n"
             "  CFD                         0.0\n\n",
             "[ ANALYSIS TYPE ]\n\n  Transient explicit          \n\n",
             "[ TIME ]\n\n  Termination time            1.0\n  Time step scale factor      1.5\n"
             "  Minimum allowed time step   0.0\n  Maximum allowed time step   1.0000E+10\n"
             "  Maximum mass scaling factor 1.0000E+20\n  Start time                  0.5\n\n",
             // Intervals of 0: 1 % and 0.1 % of the simulated span; 2.6 rounds to 3.
             "[ OUTPUT ]\n\n  Global output interval      0.005\n"
             "  ASCII output interval       0.0005\n  Dump file output interval   2.0\n"
             "  Fragment list output        FE+SPH\n  Part set in restart file    0\n\n",
         })
        EXPECT_NE(info.find(block), std::string::npos) << block << "\n" << info;
    const std::string attn = slurp(dir.str() + "/tervane.attn");
    EXPECT_NE(attn.find("tag = 26\nnote = \"Suspicious time step scale factor\"\ndt_sf = 1.5\n"),
              std::string::npos)
        << attn;

    // Without *TIME the run ends at once at time 0; a termination function decides the end.
    const auto bare = run_deck(dir, "");
    EXPECT_EQ(bare.exitCode, 0) << bare.out << bare.err;
    EXPECT_NE(slurp(dir.str() + "/tervane.info")
                  .find("  Termination time            0.0\n  Time step scale factor      0.9\n"),
              std::string::npos);
    const auto fcn = run_deck(dir, "*CURVE\n5\n0.0, -1.0\n1.0, 1.0\n*TIME\nfcn(5), 0, 0, 0.01\n"
                                   "*OUTPUT\n0.1\n");
    EXPECT_NE(slurp(dir.str() + "/tervane.info").find("  Termination function        5\n"),
              std::string::npos);
    // With a termination function no dump interval lies past the end, so the last cycle
    // writes a database, at the time the function ended the run.
    EXPECT_EQ(fcn.exitCode, 0) << fcn.out << fcn.err;
    const std::string end_line = " Termination at time ";
    const auto end = fcn.out.find(end_line);
    ASSERT_NE(end, std::string::npos) << fcn.out;
    EXPECT_NEAR(std::stod(fcn.out.substr(end + end_line.size())), 0.5, 0.011);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "tervane_database01.bin"));
}
