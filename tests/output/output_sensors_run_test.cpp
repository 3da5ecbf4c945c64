// Output sensors in whole runs: a copper block of 4 x 4 x 4 hexahedra moving at 10 m/s along
// x with one finite-element sensor, the sensor text files it writes, the values the function
// evaluator reads, part and thickness sensors, and the input errors.

#include "support/deck_edit.hpp"
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tervane::testing::data_lines;
using tervane::testing::DeckRun;
using tervane::testing::replaced;
using tervane::testing::run_deck_with;

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/output/";
const std::string kBlock = kDecks + "sensor_block.k";

// Runs a deck given as text (a tests/decks deck edited by the test).
void run_text(DeckRun& r, const std::string& deck) {
    const std::filesystem::path path = r.dir.path() / "edited.k";
    std::ofstream(path) << deck;
    run_deck_with(r, path.string(), "");
}

std::vector<std::string> all_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(OutputSensorRun, BlockSensorFollowsTheMaterialPoint) {
    DeckRun r;
    run_deck_with(r, kBlock, "");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("[ OUTPUT SENSOR ]"), std::string::npos);
    EXPECT_NE(info.find("finite element"), std::string::npos);

    const std::string text = r.file("sensor.out");
    const auto lines = all_lines(text);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0].rfind("# UNIT SYSTEM: m/kg/s/K", 0), 0u);
    // The unit-system line, then the title table.
    const std::string rule =
        "#--------------------------------------------------------------|--------|";
    std::size_t k = 1;
    while (k < lines.size() && lines[k] != rule)
        ++k;
    ASSERT_LT(k + 4, lines.size());
    EXPECT_EQ(lines[k + 1],
              "#                            title                             |   id   |");
    EXPECT_EQ(lines[k + 2], rule);
    EXPECT_EQ(lines[k + 3], "#%" + std::string(60, ' ') + "         5");
    EXPECT_EQ(lines[k + 4], "#");

    const auto raw = data_lines(text);
    ASSERT_GT(raw.size(), 10u);
    for (const std::string& line : raw)
        EXPECT_EQ(line.size(), 543u);
    const auto rows = result_rows(text);
    // The material point is where the hexahedron's inverse map put it (its iteration stops at a
    // step of 1e-4 in natural coordinates, 1.25e-5 m in these elements).
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 42u);
        const double t = row[0];
        EXPECT_EQ(row[1], 5.0);
        EXPECT_NEAR(row[2], 0.6 + 10.0 * t, 2.0e-5) << t;
        EXPECT_NEAR(row[3], 0.55, 2.0e-5);
        EXPECT_NEAR(row[4], 0.45, 2.0e-5);
        EXPECT_NEAR(row[5], 10.0 * t, 1.0e-4 * 10.0 * t + 1.0e-9) << t;
        EXPECT_NEAR(row[6], 0.0, 1.0e-9);
        EXPECT_NEAR(row[8], 10.0, 1.0e-4);
        for (int c = 13; c <= 18; ++c)
            EXPECT_LT(std::abs(row[static_cast<std::size_t>(c)]), 1.0) << "stress column " << c + 1;
        EXPECT_NEAR(row[36], 293.0, 1.0e-9) << "temperature";
    }
    EXPECT_GT(rows.back()[0], 9.0e-4) << "lines up to the end";
}

// A fixed system with origin (1, 0, 0) and axes (0, 1, 0), (-1, 0, 0), (0, 0, 1) holds the
// block's sensor point at local (0.55, 0.4, 0.45); the block moves along -y of the system.
TEST(OutputSensorRun, LocalSystemTurnsPositionAndVelocity) {
    const struct {
        int global_flag;
        double y0; // local y of the point: from the origin, or of the axes alone
    } cases[] = {{0, 0.4}, {1, -0.6}};
    for (const auto& c : cases) {
        DeckRun r;
        run_text(r, replaced(tervane::testing::slurp(kBlock), "5, 1, 0.6, 0.55, 0.45",
                             "5, 1, 0.55, 0.4, 0.45, 0, 11, " + std::to_string(c.global_flag) +
                                 "\n*COORDINATE_SYSTEM_FIXED\n11, 1, 0, 0\n0, 1, 0, -1, 0, 0"));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
        const auto rows = result_rows(r.file("sensor.out"));
        ASSERT_GT(rows.size(), 5u);
        for (const auto& row : rows) {
            const double t = row[0];
            EXPECT_NEAR(row[2], 0.55, 2.0e-5);
            EXPECT_NEAR(row[3], c.y0 - 10.0 * t, 2.0e-5) << c.global_flag << " " << t;
            EXPECT_NEAR(row[6], -10.0 * t, 1.0e-4 * 10.0 * t + 1.0e-9);
            EXPECT_NEAR(row[5], 0.0, 1.0e-9);
            EXPECT_NEAR(row[9], -10.0, 1.0e-4);
            EXPECT_NEAR(row[8], 0.0, 1.0e-6);
        }
        EXPECT_NE(
            r.file("tervane.info")
                .find(c.global_flag == 0 ? "relative local system" : "relative global system"),
            std::string::npos);
    }
}

TEST(OutputSensorRun, InputErrorsStopTheRun) {
    const struct {
        const char* sensor;
        const char* message;
    } cases[] = {
        {"5, 1, 0.6, 0.55, 0.45\n*OUTPUT_SENSOR\n5, 1, 0.2, 0.2, 0.2",
         " Multiply defined sensor ID"},
        {"5, -3, 0.6, 0.55, 0.45", " Invalid entity type"},
        {"5, -11, 0.6, 0.55, 0.45", " Invalid entity type"},
        {"5, 9, 0.6, 0.55, 0.45", " Invalid part ID"},
        {"5, 1, 0.6, 0.55, 0.45, 0, 4", " Invalid coordinate system ID"},
        {"5, -7, 0.6, 0.55, 0.45, 0", " Discrete particle sensors must have a radius larger"},
        {"5, -8, 0.6, 0.55, 0.45", " There is no rebar element in the vicinity of the sensor"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_text(r, replaced(tervane::testing::slurp(kBlock), "5, 1, 0.6, 0.55, 0.45", c.sensor));
        EXPECT_EQ(r.res.exitCode, 1) << c.sensor;
        EXPECT_NE(r.file("tervane.err").find(c.message + 1), std::string::npos)
            << c.sensor << "\n"
            << r.file("tervane.err");
    }
}

// Part 2 of the deck lies against part 1 across x = 1, the two merged into one mesh.
TEST(OutputSensorRun, SearchTakesTheElementOfTheSensorsPart) {
    DeckRun r;
    run_deck_with(r, kDecks + "sensor_two_parts.k", "");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const std::string info = r.file("tervane.info");
    const auto element_of = [&](int id) {
        const std::string key = "  Sensor ID                   " + std::to_string(id) + "\n";
        const std::size_t at = info.find(key);
        const std::size_t e = info.find("  Element ID", at);
        if (at == std::string::npos || e == std::string::npos) return -1;
        return std::stoi(info.substr(e + 30, 10));
    };
    // The point lies in part 1 near the joint: a part-2 sensor gets the part-2 element behind
    // the internal face, a part-1 sensor the element holding the point.
    EXPECT_EQ(element_of(1), 9);
    EXPECT_EQ(element_of(2), 2);
    // A sensor in any part writes to sensor.out; its count still creates sensor_air_blast.out.
    const auto rows = result_rows(r.file("sensor.out"));
    int third = 0;
    for (const auto& row : rows)
        third += row[1] == 3.0;
    EXPECT_GT(third, 0);
    EXPECT_TRUE(std::filesystem::exists(r.dir.path() / "out" / "sensor_air_blast.out"));
    // Sensor 1's point snapped onto its element's face at x = 1.
    EXPECT_NEAR(rows.front()[2], 1.0, 1.0e-12);
}

// The step is function 7 of the model's values at the first cycle: 1e-8 (1 + v).
TEST(OutputSensorRun, EvaluatorReadsTheSensorRecord) {
    const struct {
        const char* value;
        double expected;
    } cases[] = {
        {"T_sensor(5)", 293.0},
        {"hists(5, 3)", 293.0}, // the temperature variable of the model
        {"T_sensor(6) + hists(6, 3) + hists(5, 999)", 0.0},
        {"axs(5) + ays(5) + azs(5)", 0.0},
        {"(xs(5) - xs_old(5)) + (ys(5) - ys_old(5))", 0.0},
        {"vxs(5)", 10.0},
    };
    const std::string deck = replaced(tervane::testing::slurp(kBlock), "*TIME\n1.0e-3\n",
                                      "*TIME\n1.0e-5, 0.9, 0, fcn(7)\n");
    for (const auto& c : cases) {
        DeckRun r;
        run_text(r, replaced(deck, "*END",
                             "*FUNCTION\n7\n1e-8*(1 + " + std::string(c.value) + ")\n*END"));
        ASSERT_EQ(r.res.exitCode, 0) << c.value << "\n" << r.res.out;
        const auto rows = result_rows(r.file("dt.out"));
        ASSERT_FALSE(rows.empty());
        EXPECT_NEAR(rows.front()[1], 1e-8 * (1.0 + c.expected), 1e-14) << c.value;
    }
}

TEST(OutputSensorRun, PartSensorAveragesTheBlock) {
    DeckRun r;
    run_deck_with(r, kBlock, "*OUTPUT_SENSOR_PART\n7, 1\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const std::string text = r.file("sensor_part.out");
    const auto lines = all_lines(text);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2].size(), 113u);
    EXPECT_EQ(lines[5], "#%" + std::string(100, ' ') + "         7");
    const auto raw = data_lines(text);
    ASSERT_FALSE(raw.empty());
    for (const std::string& line : raw)
        EXPECT_EQ(line.size(), 179u);
    for (const auto& row : result_rows(text)) {
        EXPECT_EQ(row[1], 7.0);
        for (std::size_t c = 2; c < 8; ++c)
            EXPECT_LT(std::abs(row[c]), 1.0);
    }
    EXPECT_NE(r.file("tervane.info").find("  SENSOR ID                   7"), std::string::npos);
}

TEST(OutputSensorRun, ThicknessOfAPlate) {
    DeckRun r;
    run_deck_with(r, kDecks + "sensor_thickness.k", "");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const std::string text = r.file("sensor_thickness.out");
    EXPECT_NE(text.find("#%" + std::string(100, ' ') + "         3\n#\n"), std::string::npos);
    const auto raw = data_lines(text);
    ASSERT_GT(raw.size(), 5u);
    for (const std::string& line : raw) {
        EXPECT_EQ(line.size(), 114u);
        EXPECT_EQ(line.substr(62, 13), "  0.20000E-01") << line;
    }
    for (const auto& row : result_rows(text)) {
        EXPECT_NEAR(row[6], 0.0, 1.0e-12);
        EXPECT_NEAR(row[7], 0.0, 1.0e-12);
        EXPECT_NEAR(std::abs(row[8]), 1.0, 1.0e-12);
    }
    EXPECT_NE(r.file("tervane.info").find("[ OUTPUT SENSOR THICKNESS ]"), std::string::npos);
}

TEST(OutputSensorRun, ThicknessWaitsForItsStartTime) {
    DeckRun r;
    run_text(r, replaced(tervane::testing::slurp(kDecks + "sensor_thickness.k"),
                         "3, 1, 0.5, 0.5, 0.01\n", "3, 1, 0.5, 0.5, 0.01, 1, 5.0e-4\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const auto rows = result_rows(r.file("sensor_thickness.out"));
    ASSERT_FALSE(rows.empty());
    int before = 0, after = 0;
    for (const auto& row : rows) {
        if (row[0] < 5.0e-4) {
            EXPECT_EQ(row[5], 0.0) << row[0];
            ++before;
        } else {
            EXPECT_NEAR(row[5], 0.02, 1.0e-9) << row[0];
            ++after;
        }
        // The fixed point stays where it was given.
        EXPECT_EQ(row[4], 0.01);
    }
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0);
}

} // namespace
