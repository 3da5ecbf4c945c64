/*
 * Runs the program once on a deck with parts and checks the heading lines of the text results
 * energy.out, dt.out and part.out. lines_of splits a file into lines, and the test then compares
 * them by index, so a caption added or dropped moves the checks behind it.
 */
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// getline strips the line ends, so the sizes checked below count characters without them. An empty
// line keeps its place in the list.
std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(slurp(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(ResultFilesRun, ModelWithPartsGetsEnergyStepAndPartFiles) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    const std::string deck = std::string(TERVANE_TEST_DECKS) + "/output/headers.k";
    const auto res = run_program(TERVANE_EXE, {"-i", deck, "-o", "out"}, dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const fs::path out = dir.path() / "out";
    EXPECT_FALSE(fs::exists(out / "contact.out"));

    const std::vector<std::string> energy = lines_of((out / "energy.out").string());
    // Keeps the highest index used, 39, inside the list.
    ASSERT_GE(energy.size(), 40u);
    EXPECT_EQ(energy[0], "# UNIT SYSTEM: m/kg/s/K");
    EXPECT_EQ(energy[1], "#");
    EXPECT_EQ(energy[2], "#. Time {Time [s]}");
    EXPECT_EQ(energy[3], "#! Internal - elastic energy {Energy [J]}");
    EXPECT_EQ(energy[32], "#! Energy balance {Energy [J]}");
    EXPECT_EQ(energy[39].size(), 1u + 30u * 13u + 15u);

    const std::vector<std::string> dt = lines_of((out / "dt.out").string());
    ASSERT_GE(dt.size(), 21u);
    EXPECT_EQ(dt[1], "#");
    EXPECT_EQ(dt[4], "#. Element time step size {Time step size [s]}");
    EXPECT_EQ(dt[14], "#. Id of element with the smallest critical time step size");
    EXPECT_EQ(dt[16], "#! Clock time {Time [s]}");
    // Only the first two columns, 31 characters, are compared.
    EXPECT_EQ(dt[19].substr(0, 31), "#     time     |      dt      |");

    // The part list of the part set-up (eight lines for one part), then the column labels and
    // the caption block.
    const std::vector<std::string> part = lines_of((out / "part.out").string());
    // 8 lines of part list, 32 of labels (indexes 8 to 39) and at least 6 more, the first of which
    // is index 40.
    ASSERT_GE(part.size(), 8u + 32u + 6u);
    EXPECT_EQ(part[0], "# UNIT SYSTEM: m/kg/s/K");
    EXPECT_EQ(part[5].substr(0, 12), "#%Plate (4) ");
    EXPECT_EQ(part[7], "#");
    EXPECT_EQ(part[8], "#. Time {Time [s]}");
    EXPECT_EQ(part[9], "#$ Part id");
    EXPECT_EQ(part[10], "#! Volume {Volume [m^3]}");
    EXPECT_EQ(part[39], "#. Id of element with the smallest critical time step size");
    EXPECT_EQ(part[40], "#" + std::string(39, ' '));
}
