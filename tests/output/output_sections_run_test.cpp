// Sections in whole runs on the copper block of 4 x 4 x 4 hexahedra moving at 10 m/s along x,
// cut by the plane x = 0.5: the section list and the lines of section.out in sampling and face
// mode, and the input errors.

#include "output/trv_reader.hpp"
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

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
using tervane::testing::run_deck_with;
using tervane::testing::run_program;

const std::string kBlock = std::string(TERVANE_TEST_DECKS) + "/output/sensor_block.k";
// Origin (0.5, 0.5, 0.5), e1 = y, e2 = z, so e3 = x.
const std::string kCsys = "*COORDINATE_SYSTEM\n3, 0.5, 0.5, 0.5\n0, 1, 0, 0, 0, 1\n";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void expect_frame(const std::vector<double>& row) {
    const double frame[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    for (std::size_t k = 0; k < 9; ++k)
        EXPECT_NEAR(row[15 + k], frame[k], 1.0e-9) << k;
}

TEST(OutputSectionRun, SamplingSectionOverTheBlock) {
    DeckRun r;
    run_deck_with(r, kBlock, kCsys + "*OUTPUT_SECTION\n\"Cut\"\n1, 100, 0, 3, 0, 0, 400\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const std::string text = r.file("section.out");
    const auto lines = lines_of(text);
    // The section list comes first, then the column labels.
    ASSERT_GT(lines.size(), 8u);
    EXPECT_EQ(lines[0].rfind("# UNIT SYSTEM: m/kg/s/K", 0), 0u);
    const std::string rule = "#" + std::string(102, '-') + "|--------|";
    std::size_t k = 1;
    while (k < lines.size() && lines[k] != rule)
        ++k;
    ASSERT_LT(k + 4, lines.size());
    EXPECT_EQ(lines[k + 1],
              "#" + std::string(48, ' ') + "title" + std::string(49, ' ') + "|   id   |");
    EXPECT_EQ(lines[k + 3], "#%Cut (1)" + std::string(93, ' ') + "         1");
    EXPECT_NE(text.find("#! Resultant force", k), std::string::npos);

    const auto raw = data_lines(text);
    const auto energy = data_lines(r.file("energy.out"));
    ASSERT_EQ(raw.size(), energy.size());
    for (const std::string& line : raw)
        EXPECT_EQ(line.size(), 309u);
    const auto rows = result_rows(text);
    // Spacing sqrt(1 / 400): 21 x 21 cells of 1/441 each, one point in the middle of each, all
    // in the block: the whole cut. Every point lies on the element boundary x = 0.5 and takes
    // the nearest integration point of the element with the lower user id, 0.125 (1 - 1 / sqrt
    // 3) to the left; it still stands for its place on the cut. So does a point on the boundary
    // y = 0.5 or z = 0.5, though it goes to the elements on one side: 6 rows of 21 there
    // against 5 in the others, which at the integration points would move the centre by
    // 0.0025.
    const auto& first = rows.front();
    EXPECT_EQ(first[1], 1.0);
    EXPECT_NEAR(first[10], 1.0, 1.0e-9);
    for (std::size_t k = 12; k <= 14; ++k)
        EXPECT_NEAR(first[k], 0.5, 1.0e-6) << k;
    expect_frame(first);
    // The cut moves with the block at 10 m/s.
    for (const auto& row : rows) {
        EXPECT_NEAR(row[12], 0.5 + 10.0 * row[0], 1.0e-5) << row[0];
        EXPECT_NEAR(row[13], 0.5, 1.0e-6) << row[0];
        EXPECT_NEAR(row[14], 0.5, 1.0e-6) << row[0];
    }
    // A rigid translation carries no force.
    for (const auto& row : rows)
        EXPECT_LT(std::abs(row[2]), 1.0e-2) << row[0];
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("[ OUTPUT SECTION ]"), std::string::npos);
    EXPECT_NE(info.find("  Number of sampling points   64"), std::string::npos) << info;
}

TEST(OutputSectionRun, SampledAreaIsTheCutsWhateverTheSpacing) {
    // N = 600: spacing 1/24.5, 25 x 25 cells. A grid through both edges of the cut would hold
    // 26 x 26 points of 1/625 each, all inside the block here (the 4-byte 1/25 rounds down),
    // and give the area 1.0816.
    DeckRun r;
    run_deck_with(r, kBlock, kCsys + "*OUTPUT_SECTION\n1, 100, 0, 3, 0, 0, 600\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const auto rows = result_rows(r.file("section.out"));
    ASSERT_FALSE(rows.empty());
    EXPECT_NEAR(rows.front()[10], 1.0, 1.0e-9);
    for (std::size_t k = 12; k <= 14; ++k)
        EXPECT_NEAR(rows.front()[k], 0.5, 1.0e-6) << k;
}

TEST(OutputSectionRun, FaceSectionFollowsTheMaterial) {
    DeckRun r;
    run_deck_with(r, kBlock, kCsys + "*OUTPUT_SECTION\n2, 100, 0, 3, 0, 0, -1\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const auto rows = result_rows(r.file("section.out"));
    ASSERT_GT(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_EQ(row[1], 2.0);
        EXPECT_NEAR(row[10], 1.0, 1.0e-6);
        EXPECT_NEAR(row[12], 0.5 + 10.0 * row[0], 1.0e-5);
        EXPECT_NEAR(row[13], 0.5, 1.0e-6);
        EXPECT_NEAR(row[14], 0.5, 1.0e-6);
        // The frame comes from the coordinate system.
        expect_frame(row);
        EXPECT_LT(std::abs(row[2]), 1.0e-2);
    }
    EXPECT_NE(r.file("tervane.info").find("  Number of faces             16"), std::string::npos);
}

TEST(OutputSectionRun, InputErrorsStopTheRun) {
    struct Case {
        std::string commands, message;
    };
    const std::vector<Case> cases = {
        // No element has its last node within 0.01 of the origin's normal line.
        {"*COORDINATE_SYSTEM\n3, 0.5, 0.6, 0.6\n0, 1, 0, 0, 0, 1\n"
         "*OUTPUT_SECTION\n1, 100, 0, 3, 0.01, 0, 400\n",
         "Too small radius"},
        {kCsys + "*OUTPUT_SECTION\n1, 100, 0, 3, 0, 0, -2\n", "Invalid number"},
        // A plane that only touches the block at a corner holds no sampling point: the
        // refinement gives up instead of shrinking its spacing for ever.
        {"*COORDINATE_SYSTEM\n3, 0, 0, 0\n1, -1, 0, 0, 1, -1\n"
         "*OUTPUT_SECTION\n1, 100, 0, 3, 0, 0, 400\n",
         "Bad convergence in distribution of points"},
        {kCsys + "*OUTPUT_SECTION\n1, 100, 0, 4, 0, 0, 400\n", "Invalid coordinate system ID"},
    };
    for (const Case& c : cases) {
        DeckRun r;
        run_deck_with(r, kBlock, c.commands);
        EXPECT_EQ(r.res.exitCode, 1) << c.commands;
        const std::string err = r.file("tervane.err");
        EXPECT_NE(err.find(c.message), std::string::npos) << c.commands << err;
        EXPECT_NE(err.find("#OUTPUT_SECTION#"), std::string::npos) << err;
    }
}

} // namespace

namespace {

TEST(OutputSectionRun, ContinuedRunKeepsTheListAndGoesOn) {
    // A dump at 5e-4, the run to its end, then a run continued from the dump into the same
    // folder: section.out comes back to the dump and goes on to what the first run wrote, its
    // section list once at the top, the sampled cut's centre still where its points stand; so
    // does the curve file of a sensor path.
    tervane::testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "A");
    std::string deck = tervane::testing::slurp(kBlock);
    deck.erase(deck.find("*END"));
    const std::size_t at = deck.find("1.0e-4, 1.0e-5, 1.0");
    ASSERT_NE(at, std::string::npos);
    deck.replace(at, 19, "1.0e-4, 1.0e-5, 5.0e-4");
    std::ofstream(dir.path() / "deck.k")
        << deck << kCsys << "*OUTPUT_SECTION\n2, 100, 0, 3, 0, 0, -1\n"
        << "*OUTPUT_SECTION\n1, 100, 0, 3, 0, 0, 400\n"
        << "*PATH\n9\n0, 0.5, 0.5\n1, 0.5, 0.5\n*OUTPUT_SENSOR_PATH\n1, 1, 9, 5\n*END\n";
    const auto a = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "A"}, dir.str());
    ASSERT_EQ(a.exitCode, 0) << a.out;
    const std::string first = tervane::testing::slurp(dir.str() + "/A/section.out");
    const auto before = trv_reader::readBout(dir.str() + "/A/sensor_path.bout");
    const auto b =
        run_program(TERVANE_EXE, {"-d", "A/tervane_database01.bin", "-o", "A"}, dir.str());
    ASSERT_EQ(b.exitCode, 0) << b.out;
    const std::string again = tervane::testing::slurp(dir.str() + "/A/section.out");
    EXPECT_EQ(again, first);
    std::size_t rows = 0;
    for (const std::string& line : lines_of(again))
        rows += line.rfind("#%", 0) == 0 ? 1 : 0;
    EXPECT_EQ(rows, 2u);
    // The curve file comes back to the dump too, so the blocks after it appear once.
    const auto f = trv_reader::readBout(dir.str() + "/A/sensor_path.bout");
    EXPECT_EQ(f.ids, (std::vector<std::int32_t>{1}));
    ASSERT_EQ(f.blocks.size(), before.blocks.size());
    EXPECT_EQ(f.blocks.back().time, before.blocks.back().time);
}

} // namespace
