// Sensor paths in whole runs on the copper block of 4 x 4 x 4 hexahedra moving at 10 m/s along
// x: the curve file, its time blocks and rows, and the input errors.

#include "output/trv_reader.hpp"
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using tervane::testing::data_lines;
using tervane::testing::DeckRun;
using tervane::testing::run_deck_with;
using tervane::testing::run_program;

const std::string kBlock = std::string(TERVANE_TEST_DECKS) + "/output/sensor_block.k";
const std::string kPath = "*PATH\n9\n0, 0.5, 0.5\n1, 0.5, 0.5\n";

TEST(SensorPathRun, RowsFollowTheMaterialAtEveryTextStep) {
    DeckRun r;
    run_deck_with(r, kBlock, kPath + "*OUTPUT_SENSOR_PATH\n1, 1, 9, 5\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const std::string bytes = r.file("sensor_path.bout");
    const std::string start("\x04\0\0\0BOUT\x02\0\0\0\x08\0\0\0m/kg/s/K\x0F\0\0\0", 24);
    EXPECT_EQ(bytes.substr(0, start.size()), start);

    const auto f = trv_reader::readBout(r.dir.str() + "/out/sensor_path.bout");
    EXPECT_EQ(f.idName, "Sensor");
    ASSERT_EQ(f.attributes.size(), 15u);
    EXPECT_EQ(f.attributes[0].name, "Relative position");
    EXPECT_EQ(f.attributes[14].name, "Surface pressure");
    EXPECT_EQ(f.ids, (std::vector<std::int32_t>{1}));
    // One block per line of energy.out, written by the same text-output steps.
    const auto energy = data_lines(r.file("energy.out"));
    ASSERT_EQ(f.blocks.size(), energy.size());
    ASSERT_GT(f.blocks.size(), 2u);
    for (const auto& block : f.blocks) {
        const double t = block.time;
        ASSERT_EQ(block.slots.size(), 1u);
        const auto& rows = block.slots[0];
        ASSERT_EQ(rows.size(), 5u);
        for (std::size_t k = 0; k < 5; ++k) {
            const auto& row = rows[k];
            ASSERT_EQ(row.size(), 15u);
            EXPECT_EQ(row[0], 0.25 * static_cast<double>(k));
            // The inverse map stops at a natural step of 1e-4 (1.25e-5 m here).
            EXPECT_NEAR(row[1], 0.25 * static_cast<double>(k) + 10.0 * t, 2.0e-5) << t;
            EXPECT_NEAR(row[2], 0.5, 2.0e-5);
            EXPECT_NEAR(row[4], 10.0 * t, 1.0e-9);
            EXPECT_NEAR(row[7], 10.0, 1.0e-9);
            EXPECT_NEAR(row[8], 0.0, 1.0e-9);
            // Rigid translation: no stress, no plastic strain, no surface pressure.
            EXPECT_NEAR(row[10], 0.0, 1.0);
            EXPECT_EQ(row[12], 0.0);
            EXPECT_EQ(row[14], 0.0);
        }
    }
}

TEST(SensorPathRun, FourByteFractionsAndTwoPathsInOneFile) {
    DeckRun r;
    run_deck_with(r, kBlock,
                  kPath + "*OUTPUT_SENSOR_PATH\n3, 1, 9, 4\n*OUTPUT_SENSOR_PATH\n4, 1, 9, 2\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const auto f = trv_reader::readBout(r.dir.str() + "/out/sensor_path.bout");
    EXPECT_EQ(f.ids, (std::vector<std::int32_t>{3, 4}));
    ASSERT_FALSE(f.blocks.empty());
    const auto& slots = f.blocks[0].slots;
    ASSERT_EQ(slots.size(), 2u);
    ASSERT_EQ(slots[0].size(), 4u);
    const double third = static_cast<double>(1.0f / 3.0f);
    const double two_thirds = static_cast<double>(2.0f * (1.0f / 3.0f));
    EXPECT_EQ(slots[0][1][0], third);
    EXPECT_NE(slots[0][1][0], 1.0 / 3.0);
    EXPECT_EQ(slots[0][2][0], two_thirds);
    EXPECT_EQ(slots[0][3][0], 1.0);
    ASSERT_EQ(slots[1].size(), 2u);
    EXPECT_EQ(slots[1][0][0], 0.0);
    EXPECT_EQ(slots[1][1][0], 1.0);
    EXPECT_NEAR(slots[1][1][1], 1.0, 2.0e-5);
    // The echo lists the set-up points at their 4-byte arc fractions.
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("     2 0.333E+00 0.500E+00 0.500E+00"), std::string::npos) << info;
}

TEST(SensorPathRun, CfdPathsWithoutDomainWriteNoBlocks) {
    DeckRun r;
    run_deck_with(r, kBlock, kPath + "*OUTPUT_SENSOR_PATH\n2, -10, 9, 3\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    EXPECT_FALSE(std::filesystem::exists(r.dir.path() / "out" / "sensor_path.bout"));
    // The writer puts a file on disk only with its first block.
    EXPECT_FALSE(std::filesystem::exists(r.dir.path() / "out" / "cfd_sensor_path.bout"));
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("  Sensor type                 CFD"), std::string::npos);
    EXPECT_NE(info.find("     2 0.500E+00 0.500E+00 0.500E+00"), std::string::npos);
}

TEST(SensorPathRun, CfdPathsReadTheCellsOfTheDomain) {
    // The Sod tube of 200 cells of 5 mm along x: 10 kg/m3 at 1e6 Pa left of x = 0.5, 1.25 kg/m3
    // at 1e5 Pa right of it, ambient 1e5 Pa. Path 1 runs along the tube axis; path 2 starts
    // less than a cell below the lower corner and ends more than one below it.
    const std::string sod = std::string(TERVANE_TEST_DECKS) + "/cfd/cfd_sod.k";
    DeckRun r;
    run_deck_with(r, sod,
                  "*OUTPUT\n2.0e-5, 2.0e-5, 1.0\n"
                  "*PATH\n1\n0, 0.0025, 0.0025\n1, 0.0025, 0.0025\n"
                  "*PATH\n2\n-0.004, 0.0025, 0.0025\n-0.006, 0.0025, 0.0025\n"
                  "*OUTPUT_SENSOR_PATH\n1, -10, 1, 5\n*OUTPUT_SENSOR_PATH\n2, -10, 2, 2\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    // Only CFD paths: no finite-element curve file.
    EXPECT_FALSE(std::filesystem::exists(r.dir.path() / "out" / "sensor_path.bout"));
    const auto f = trv_reader::readBout(r.dir.str() + "/out/cfd_sensor_path.bout");
    ASSERT_EQ(f.attributes.size(), 10u);
    EXPECT_EQ(f.attributes[4].name, "X-velocity");
    EXPECT_EQ(f.attributes[9].name, "Temperature");
    EXPECT_EQ(f.ids, (std::vector<std::int32_t>{1, 2}));
    ASSERT_GE(f.blocks.size(), 3u);

    const auto& start = f.blocks.front();
    EXPECT_EQ(start.time, 0.0);
    ASSERT_EQ(start.slots.size(), 2u);
    const auto& axis = start.slots[0];
    ASSERT_EQ(axis.size(), 5u);
    for (const auto& row : axis)
        ASSERT_EQ(row.size(), 10u);
    // x = 0 and 0.25 in the left gas, x = 0.5 in the first cell right of the diaphragm.
    const double left[] = {0.0, 0.25}, right = 0.5;
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(axis[k][1], left[k]);
        EXPECT_EQ(axis[k][2], 0.0025);
        EXPECT_EQ(axis[k][4], 0.0);
        EXPECT_NEAR(axis[k][7], 9.0e5, 1.0);
        EXPECT_NEAR(axis[k][8], 10.0, 1.0e-5);
    }
    EXPECT_EQ(axis[2][1], right);
    EXPECT_NEAR(axis[2][7], 0.0, 1.0);
    EXPECT_NEAR(axis[2][8], 1.25, 1.0e-6);
    // Specific energies 2.5e5 and 2e5 J/kg with one heat capacity: temperatures 5 : 4.
    ASSERT_GT(axis[2][9], 0.0);
    EXPECT_NEAR(axis[0][9] / axis[2][9], 1.25, 1.0e-5);
    // x = 1 is the upper corner: outside the grid, so only the relative position.
    EXPECT_EQ(axis[4][0], 1.0);
    for (std::size_t c = 1; c < 10; ++c)
        EXPECT_EQ(axis[4][c], 0.0) << c;
    // Truncation toward zero: 0.8 of a cell below the corner is cell 0, 1.2 cells is outside.
    const auto& below = start.slots[1];
    ASSERT_EQ(below.size(), 2u);
    EXPECT_EQ(below[0][1], -0.004);
    EXPECT_NEAR(below[0][8], 10.0, 1.0e-5);
    for (std::size_t c = 1; c < 10; ++c)
        EXPECT_EQ(below[1][c], 0.0) << c;

    // Later the gas at the diaphragm flows right at a pressure between the two states, and the
    // sample points stay where they were set up.
    const auto& last = f.blocks.back().slots[0];
    EXPECT_GT(f.blocks.back().time, 5.0e-5);
    EXPECT_EQ(last[2][1], right);
    EXPECT_GT(last[2][4], 1.0);
    EXPECT_GT(last[2][7], 1.0e3);
    EXPECT_LT(last[2][7], 8.9e5);
}

TEST(SensorPathRun, ContinuedRunGivesTheUninterruptedCurveFile) {
    // The run to its end with a dump at 5e-4, then runs continued from that dump into a fresh
    // folder and into the first run's own folder: each must give the first run's bytes, the
    // blocks up to the dump once, then the continued ones.
    tervane::testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "A");
    std::filesystem::create_directory(dir.path() / "B");
    std::string deck = tervane::testing::slurp(kBlock);
    deck.erase(deck.find("*END"));
    const std::size_t at = deck.find("1.0e-4, 1.0e-5, 1.0");
    ASSERT_NE(at, std::string::npos);
    deck.replace(at, 19, "1.0e-4, 1.0e-5, 5.0e-4");
    std::ofstream(dir.path() / "deck.k")
        << deck << kPath
        << "*OUTPUT_SENSOR_PATH\n1, 1, 9, 5\n*OUTPUT_SENSOR_PATH\n2, 1, 9, 3\n*END\n";
    const auto a = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "A"}, dir.str());
    ASSERT_EQ(a.exitCode, 0) << a.out;
    const std::string whole = tervane::testing::slurp(dir.str() + "/A/sensor_path.bout");
    const auto blocks = trv_reader::readBout(dir.str() + "/A/sensor_path.bout").blocks;
    ASSERT_GT(blocks.size(), 8u);
    ASSERT_GT(blocks.back().time, 5.0e-4);
    for (const char* folder : {"B", "A"}) {
        SCOPED_TRACE(folder);
        const auto b =
            run_program(TERVANE_EXE, {"-d", "A/tervane_database01.bin", "-o", folder}, dir.str());
        ASSERT_EQ(b.exitCode, 0) << b.out;
        EXPECT_EQ(tervane::testing::slurp(dir.str() + "/" + folder + "/sensor_path.bout"), whole);
    }
}

TEST(SensorPathRun, InputErrorsStopTheRun) {
    struct Case {
        std::string commands, message;
    };
    const std::vector<Case> cases = {
        {"*OUTPUT_SENSOR_PATH\n1, 1, 9, 1\n", " Invalid number"},
        {"*OUTPUT_SENSOR_PATH\n1, 1, 8, 5\n", " Invalid path ID"},
        {"*OUTPUT_SENSOR_PATH\n1, 0, 9, 5\n", " Invalid entity type"},
        {"*OUTPUT_SENSOR_PATH\n1, -9, 9, 5\n", " Invalid entity type"},
        {"*OUTPUT_SENSOR_PATH\n1, 7, 9, 5\n", " Invalid part ID"},
        {"*OUTPUT_SENSOR_PATH\n1, 1, 9, 5\n*OUTPUT_SENSOR_PATH\n1, 1, 9, 3\n",
         " Multiply defined command ID"},
    };
    for (const Case& c : cases) {
        DeckRun r;
        run_deck_with(r, kBlock, kPath + c.commands);
        EXPECT_EQ(r.res.exitCode, 1) << c.commands;
        EXPECT_NE(r.file("tervane.err").find(c.message.substr(1)), std::string::npos)
            << c.commands << r.file("tervane.err");
        EXPECT_NE(r.file("tervane.err").find("#SENSOR_PATH#"), std::string::npos);
    }
}

} // namespace
