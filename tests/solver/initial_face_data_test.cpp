// Initial face data on the cube: a record whose nodes are no node stops the run naming it, a
// record whose nodes name no outer face is skipped without a message.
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

TEST(InitialFaceDataRun, UnknownNodeStopsAndUnmatchedFaceIsSkipped) {
    const struct {
        const char* records;
        int exit_code;
        const char* message;
    } cases[] = {
        {"999999, 2, 3, 0, 1.0e5, 1.2, 300.0, 0.0\n", 1, " Invalid node ID"},
        // Nodes 1 and 27 are opposite corners of the cube: no face holds both.
        {"1, 27, 3, 0, 1.0e5, 1.2, 300.0, 0.0\n", 0, nullptr},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/energy/cube.k");
        deck.erase(deck.find("*END"));
        std::ofstream(dir.path() / "deck.k") << deck << "*INITIAL_FACE_DATA\n"
                                             << c.records << "*END\n";
        fs::create_directory(dir.path() / "out");
        const auto res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
        EXPECT_EQ(res.exitCode, c.exit_code) << c.records << res.out << res.err;
        if (c.message) {
            EXPECT_NE(res.out.find(c.message), std::string::npos) << res.out;
            EXPECT_NE(res.out.find("INITIAL_FACE_DATA"), std::string::npos) << res.out;
        }
    }
}

} // namespace
