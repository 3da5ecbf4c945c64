// Sensor paths in whole runs on the copper block of 4 x 4 x 4 hexahedra moving at 10 m/s along
// x: the curve file, its time blocks and rows, and the input errors.

#include "output/trv_reader.hpp"
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using tervane::testing::data_lines;
using tervane::testing::DeckRun;
using tervane::testing::run_deck_with;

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
