// *REMAP in a run: a coarse cube in flight (part 1) hands its velocity to a finer cube in the
// same place (part 2); a source part with no element is skipped with a note, an unknown part
// stops the run.
#include "energy_columns.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using energytest::part_col;
using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

TEST(StateRemapRun, VelocityReachesTheTargetPart) {
    const struct {
        const char* command;
        int exit_code;
        const char* console;         // a text the console shows, if any
        const char* echo;            // a text the echo shows, if any
        double x_velocity_of_part_2; // < 0: the run stops before any result
    } cases[] = {
        {"1\n1, 2, 1, 0, 0, 0, 0, 0\n", 0, nullptr, nullptr, 10.0},
        {"1\n3, 2, 1, 1, 1, 1, 0, 0\n", 0, nullptr, "source part 3 has no solid elements", 0.0},
        {"1\n9, 2, 1, 0, 0, 0, 0, 0\n", 1, " Invalid part ID", nullptr, -1.0},
        {"1\n1, 9, 1, 0, 0, 0, 0, 0\n", 1, " Invalid part ID", nullptr, -1.0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::ofstream(dir.path() / "deck.k")
            << slurp(std::string(TERVANE_TEST_DECKS) + "/solver/remap_cubes.k") << "*REMAP\n"
            << c.command << "*END\n";
        fs::create_directory(dir.path() / "out");
        const auto res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
        ASSERT_EQ(res.exitCode, c.exit_code) << c.command << res.out << res.err;
        if (c.console) {
            EXPECT_NE(res.out.find(c.console), std::string::npos) << res.out;
            EXPECT_NE(res.out.find("REMAP"), std::string::npos) << res.out;
        }
        if (c.echo) {
            const std::string echo = slurp((dir.path() / "out" / "tervane.info").string());
            EXPECT_NE(echo.find(c.echo), std::string::npos) << c.command;
        }
        if (c.x_velocity_of_part_2 < 0.0) continue;
        std::istringstream part(slurp((dir.path() / "out" / "part.out").string()));
        int lines = 0;
        for (std::string l; std::getline(part, l);) {
            if (l.empty() || l[0] == '#' || l.substr(13, 10) != "         2") continue;
            EXPECT_NEAR(std::stod(part_col(l, 13)), c.x_velocity_of_part_2, 1e-6) << c.command << l;
            ++lines;
        }
        EXPECT_GE(lines, 3) << c.command;
    }
}

} // namespace
