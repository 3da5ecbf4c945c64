// The specimen set-up in runs of a steel cube of eight hexahedra whose first time step is
// 1e-8 (1 + specimen(1, s)/1000): the step shows the table's value at s, the fit files appear in
// the working folder, and an unknown part or curve stops the run.

#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace {

using tervane::testing::data_lines;
using tervane::testing::DeckRun;
using tervane::testing::run_deck_with;
using tervane::testing::slurp;

const std::string kCube = std::string(TERVANE_TEST_DECKS) + "/functions/cube.k";

// Curve 5: F = 100 + 1000 x.
const std::string kCurve = "*CURVE\n5\n0, 100\n10, 10100\n";

std::string specimen_deck(const std::string& line2, const std::string& line3,
                          const std::string& strain) {
    return kCurve + "*SPECIMEN\n1\n" + line2 + "\n" + line3 +
           "\n*FUNCTION\n7\n1e-8*(1 + specimen(1, " + strain + ")/1000)\n";
}

double first_step(const DeckRun& r) {
    const auto lines = data_lines(r.file("dt.out"));
    if (lines.empty()) return -1.0;
    std::istringstream in(lines.front());
    double t = 0.0, dt = -1.0;
    in >> t >> dt;
    return dt;
}

TEST(SpecimenRun, TableValuesFromTheGivenOrTheMeasuredSlope) {
    const struct {
        const char* what;
        std::string line2, line3, strain;
        double value;
    } cases[] = {
        // sigma_y 200, slope 1000, no slope search: entries 200, 210, 220, ...
        {"given slope, between entries", "1, 5, 0, 0, 200, 1000, 0, 1", "0, 0", "0.015", 215.0},
        {"given slope, last filled entry", "1, 5, 0, 0, 200, 1000, 0, 1", "0, 0", "4.99", 5190.0},
        {"given slope, below the table", "1, 5, 0, 0, 200, 1000, 0, 1", "0, 0", "-1", 200.0},
        // The stress (1 + e) F first exceeds 200 at e = 0.09; with the interval 0.02 the slope is
        // (1.11 * 210 - 1.1 * 200)/0.01 = 1310.
        {"measured slope", "1, 5, 0, 0, 200, 1000, 1, 1", "0.02, 0", "0.01", 213.1},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_with(r, kCube, specimen_deck(c.line2, c.line3, c.strain));
        ASSERT_EQ(r.res.exitCode, 0) << c.what << "\n" << r.res.out;
        EXPECT_NEAR(first_step(r), 1e-8 * (1.0 + c.value / 1000.0), 1e-15) << c.what;
        EXPECT_EQ(slurp(r.dir.str() + "/specimen_slope.out"), "#.time\n#!slope\n") << c.what;
        EXPECT_EQ(slurp(r.dir.str() + "/specimen_voce.out"),
                  "#.time\n#!sigy\n#!Q1\n#!Q2\n#!C1\n#!C2\n#!H\n")
            << c.what;
    }
}

TEST(SpecimenRun, UnknownPartOrCurveStops) {
    const struct {
        const char* line2;
        const char* message;
        const char* header; // the command's second line in the deck, with the field
    } cases[] = {
        {"9, 5, 0, 0, 200, 1000, 0, 1", " Invalid part ID (9)",
         "Error at line 21,1 in file deck.k"},
        {"1, 8, 0, 0, 200, 1000, 0, 1", " Invalid curve/function ID (8)",
         "Error at line 21,2 in file deck.k"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_with(r, kCube, specimen_deck(c.line2, "0, 0", "0.015"));
        EXPECT_EQ(r.res.exitCode, 1) << r.res.out;
        const std::string all = r.res.out + r.res.err;
        EXPECT_NE(all.find(c.message), std::string::npos) << all;
        EXPECT_NE(all.find(c.header), std::string::npos) << all;
    }
}

TEST(SpecimenRun, FitFileThatCannotBeMadeStops) {
    // A folder in the file's place: the fit cannot be written, and the run says so.
    DeckRun r;
    std::filesystem::create_directories(r.dir.path() / "specimen_voce.out");
    run_deck_with(r, kCube, specimen_deck("1, 5, 0, 0, 200, 1000, 0, 1", "0, 0", "0.015"));
    EXPECT_EQ(r.res.exitCode, 1) << r.res.out;
    EXPECT_NE((r.res.out + r.res.err).find("Error: cannot open specimen_voce.out"),
              std::string::npos)
        << r.res.out << r.res.err;
}

} // namespace
