// Witness plates in whole runs on a 4 x 4 x 1 plate whose half x < 0.5 is eroded before the
// first cycle: the perforated area, centre and enclosing radius, the outline file, a plate
// without holes and a plate with one hole.

#include "support/deck_edit.hpp"
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::testing;
namespace fs = std::filesystem;

namespace {

const std::string kDeck = std::string(TERVANE_TEST_DECKS) + "/output/witness_plate.k";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(WitnessPlateRun, HalfPlatePerforated) {
    DeckRun r;
    run_deck_text(r, slurp(kDeck));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string text = r.file("witness.out");
    const auto lines = data_lines(text);
    ASSERT_GE(lines.size(), 5u) << text;
    for (const std::string& line : lines) {
        ASSERT_EQ(line.size(), 23u + 6 * 13u) << line;
        EXPECT_EQ(line.substr(13, 10), "         3");
        EXPECT_EQ(line.substr(36, 13), "  0.50000E+00") << line;
        EXPECT_EQ(line.substr(49, 13), "  0.25000E+00") << line;
        EXPECT_EQ(line.substr(62, 13), "  0.50000E+00") << line;
        EXPECT_EQ(line.substr(75, 13), "  0.50000E-01") << line;
        EXPECT_EQ(line.substr(88, 13), "  0.39528E+00") << line;
    }
    // The outline runs round the eight holes and closes on its start.
    const auto path = lines_of(slurp(r.dir.str() + "/witness_path.k"));
    ASSERT_GE(path.size(), 6u);
    EXPECT_EQ(path[0].rfind("# t=", 0), 0u);
    EXPECT_EQ(path[1], "*NODE");
    std::size_t springs = 2;
    while (springs < path.size() && path[springs] != "*CONNECTOR_SPRING")
        ++springs;
    ASSERT_LT(springs, path.size());
    const std::size_t nodes = springs - 2;
    EXPECT_GE(nodes, 3u);
    EXPECT_EQ(path[2].substr(5), path[springs - 1].substr(5)); // start = end
    EXPECT_EQ(path.size(), springs + nodes + 1);
    EXPECT_EQ(path.back(), "*END");
    EXPECT_FALSE(fs::exists(r.dir.path() / "witness_path.k.tmp"));
    // The enclosed area is positive and within the plate.
    const auto rows = result_rows(text);
    EXPECT_GT(rows.back()[2], 0.0);
    EXPECT_LE(rows.back()[2], 1.0);
}

TEST(WitnessPlateRun, NoHoleAndOneHole) {
    {
        DeckRun r;
        run_deck_text(
            r, replaced(slurp(kDeck), "0, 0, 0, 0.5, 1, 0.1, 0\n", "0, 0, 0, 0.1, 0.1, 0.1, 0\n"));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
        // Erosion needs the cell to cover the element centre: none here.
        for (const auto& row : result_rows(r.file("witness.out")))
            for (std::size_t k = 2; k < row.size(); ++k)
                EXPECT_EQ(row[k], 0.0) << k;
        const auto path = lines_of(slurp(r.dir.str() + "/witness_path.k"));
        ASSERT_EQ(path.size(), 4u);
        EXPECT_EQ(path[1], "*NODE");
        EXPECT_EQ(path[2], "*CONNECTOR_SPRING");
    }
    {
        DeckRun r;
        run_deck_text(r, replaced(slurp(kDeck), "0, 0, 0, 0.5, 1, 0.1, 0\n",
                                  "0, 0, 0, 0.25, 0.25, 0.1, 0\n"));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
        const auto rows = result_rows(r.file("witness.out"));
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back()[2], 0.0);            // enclosed
        EXPECT_NEAR(rows.back()[3], 0.0625, 2e-6); // its largest external face
        EXPECT_NEAR(rows.back()[4], 0.125, 1e-6);
        EXPECT_NEAR(rows.back()[5], 0.125, 1e-6);
        EXPECT_EQ(rows.back()[7], 0.0); // radius
    }
    DeckRun bad;
    run_deck_text(bad, replaced(slurp(kDeck), "3, 1, 0, 0, 1, 1\n", "3, 2, 0, 0, 1, 1\n"));
    EXPECT_EQ(bad.res.exitCode, 1);
    EXPECT_NE(bad.res.out.find("Invalid part ID"), std::string::npos) << bad.res.out;
}
