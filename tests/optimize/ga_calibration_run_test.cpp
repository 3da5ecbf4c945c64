// The calibration in runs of a cube of eight hexahedra that fit the line D1 + D2*X1 to four
// points made by D1 = 2 and D2 = 3: the grid start finds them at once, the random start gets
// near them, and bad settings stop the run with their console line.

#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tervane::testing::data_lines;
using tervane::testing::DeckRun;
using tervane::testing::run_deck_with;

const std::string kLineFit = std::string(TERVANE_TEST_DECKS) + "/optimize/line_fit.k";

// *OPTIMIZATION_GA with line 1, the target line and the design-variable lines.
std::string ga(const std::string& line1, const std::string& targets = "3",
               const std::string& variables = "0.0, 4.0\n0.0, 6.0\n") {
    return "*OPTIMIZATION_GA\n\"fit\"\n" + line1 + "\n" + targets + "\n" + variables;
}

std::vector<std::string> all_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// The echo line that starts with label, or empty.
std::string echo_line(const DeckRun& r, const std::string& label) {
    for (const auto& l : all_lines(r.file("tervane.info")))
        if (l.rfind(label, 0) == 0) return l;
    return "";
}

std::vector<double> optima(const DeckRun& r) {
    std::vector<double> v;
    for (const auto& l : all_lines(r.file("tervane.info")))
        if (l.rfind("    Optimum", 0) == 0) v.push_back(std::stod(l.substr(30)));
    return v;
}

TEST(GaCalibrationRun, GridStartHoldsTheSolutionAndEndsAtOnce) {
    DeckRun r;
    run_deck_with(r, kLineFit, ga("1, 25, 10, 2, 0.1, 0.001, 1"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    EXPECT_NE(r.res.out.find(" Terminated: Termination criteria met at iteration            1"),
              std::string::npos)
        << r.res.out;
    EXPECT_EQ(r.res.out.find("Progress"), std::string::npos);

    const auto errors = all_lines(r.file("solution_errors.out"));
    ASSERT_EQ(errors.size(), 16u);
    EXPECT_EQ(errors[0], "#. Iteration");
    EXPECT_EQ(errors[1], "#! Error [%] - average of all targets");
    EXPECT_EQ(errors[9], "#! Error [%] - target data 8");
    EXPECT_EQ(errors[10], "#");
    for (int i = 11; i < 16; ++i)
        EXPECT_EQ(errors[static_cast<std::size_t>(i)].size(), 153u) << i;
    EXPECT_EQ(errors[15], "#-----------|-----------|---------------|---------------|--------------"
                          "-|---------------|---------------|---------------|---------------|----"
                          "-----------|");

    const auto design = all_lines(r.file("design_variables.out"));
    ASSERT_EQ(design.size(), 17u + 25u);
    EXPECT_EQ(design[0], "#. Individual");
    EXPECT_EQ(design[1], "#! D1 at final iteration [-]");
    EXPECT_EQ(design[10], "#! D10 at final iteration [-]");
    EXPECT_EQ(design[12].size(), 144u);
    std::string thirteenth = "           13   0.2000E+01   0.3000E+01";
    for (int k = 0; k < 8; ++k)
        thirteenth += "   0.0000E+00";
    EXPECT_EQ(design[17 + 12], thirteenth);
    // The grid with D1 fastest: individual 2 has D1 at its second level, 6 D2 at its second.
    EXPECT_EQ(design[17 + 1].substr(0, 39), "            2   0.1000E+01   0.0000E+00");
    EXPECT_EQ(design[17 + 5].substr(0, 39), "            6   0.0000E+00   0.1500E+01");

    EXPECT_EQ(echo_line(r, "  Termination at iteration"), "  Termination at iteration    1");
    EXPECT_EQ(echo_line(r, "  Initial distribution"),
              "  Initial distribution        1 (deterministic)");
    EXPECT_EQ(echo_line(r, "  Population"), "  Population                  25");
    EXPECT_EQ(echo_line(r, "  Target data 1 ID."), "  Target data 1 ID.          3");
    EXPECT_EQ(echo_line(r, "  Target data 2 ID."), "");
    const auto best = optima(r);
    ASSERT_EQ(best.size(), 2u);
    EXPECT_EQ(best[0], 2.0);
    EXPECT_EQ(best[1], 3.0);
}

TEST(GaCalibrationRun, RandomStartGetsNearTheSolutionTheSameWayTwice) {
    const std::string extra = "*PARAMETER\nseed = 42\n" + ga("1, 40, 200, 2, 0.1, 0.5, 0");
    DeckRun r1, r2;
    run_deck_with(r1, kLineFit, extra);
    run_deck_with(r2, kLineFit, extra);
    ASSERT_EQ(r1.res.exitCode, 0) << r1.res.out;
    ASSERT_NE(r1.res.out.find(" Terminated: Termination criteria met at iteration"),
              std::string::npos)
        << r1.res.out;
    const std::string at = echo_line(r1, "  Termination at iteration");
    ASSERT_FALSE(at.empty());
    EXPECT_LT(std::stoi(at.substr(30)), 200);
    const auto best = optima(r1);
    ASSERT_EQ(best.size(), 2u);
    EXPECT_LE(std::fabs(best[0] - 2.0), 0.04) << best[0];
    EXPECT_LE(std::fabs(best[1] - 3.0), 0.09) << best[1];
    // Every completed iteration has its line, each 152 characters.
    const auto lines = data_lines(r1.file("solution_errors.out"));
    EXPECT_EQ(static_cast<int>(lines.size()), std::stoi(at.substr(30)) - 1);
    for (const auto& l : lines)
        EXPECT_EQ(l.size(), 152u);
    EXPECT_EQ(data_lines(r1.file("design_variables.out")).size(), 40u);
    EXPECT_EQ(r1.file("solution_errors.out"), r2.file("solution_errors.out"));
    EXPECT_EQ(r1.file("design_variables.out"), r2.file("design_variables.out"));
}

// Without mutation and with a criterion of 0 the grid's best survives every generation, in
// individual 1 and unchanged in the n = 2 copies after it; three iterations show progress at the
// second (66) and the third (100) and end without the termination line.
TEST(GaCalibrationRun, CriterionZeroRunsAllIterationsAndKeepsTheBest) {
    DeckRun r;
    run_deck_with(r, kLineFit, ga("1, 25, 3, 2, 0.0, 0.0, 1"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    EXPECT_NE(r.res.out.find(" Progress [%] =           66"), std::string::npos) << r.res.out;
    EXPECT_NE(r.res.out.find(" Progress [%] =          100"), std::string::npos) << r.res.out;
    EXPECT_EQ(r.res.out.find("Terminated"), std::string::npos);
    EXPECT_EQ(echo_line(r, "  Termination at iteration"), "");
    const auto errors = data_lines(r.file("solution_errors.out"));
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[2].substr(0, 24), "           3  0.0000E+00");
    const auto design = data_lines(r.file("design_variables.out"));
    ASSERT_EQ(design.size(), 25u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(design[static_cast<std::size_t>(i)].substr(13, 26), "   0.2000E+01   0.3000E+01")
            << i;
}

// Limits that hold one point give every individual the same error, so all fitness is 0: the
// parents are then drawn uniformly and the generations go on.
TEST(GaCalibrationRun, EqualErrorsLeaveTheWheelUniform) {
    DeckRun r;
    run_deck_with(r, kLineFit, ga("1, 9, 3, 2, 0.1, 0.001, 0", "3", "1.0, 1.0\n1.0, 1.0\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    EXPECT_EQ(data_lines(r.file("solution_errors.out")).size(), 3u);
    const auto design = data_lines(r.file("design_variables.out"));
    ASSERT_EQ(design.size(), 9u);
    for (const auto& l : design)
        EXPECT_EQ(l.substr(13, 26), "   0.1000E+01   0.1000E+01") << l;
}

// No individual below 1000 %: a population of 20 or more stops, a smaller one goes on.
TEST(GaCalibrationRun, ActivityRuleFromAPopulationOfTwenty) {
    const std::string far = "1000.0, 2000.0\n1000.0, 2000.0\n";
    DeckRun big, small;
    run_deck_with(big, kLineFit, ga("1, 25, 3, 2, 0.1, 0.001, 1", "3", far));
    EXPECT_EQ(big.res.exitCode, 1);
    EXPECT_NE(big.res.out.find(" Error: No individual generates error less than 1000%. Redefine "
                               "range of design variables."),
              std::string::npos)
        << big.res.out;
    run_deck_with(small, kLineFit, ga("1, 16, 3, 2, 0.1, 0.001, 1", "3", far));
    EXPECT_EQ(small.res.exitCode, 0) << small.res.out;
    EXPECT_EQ(data_lines(small.file("solution_errors.out")).size(), 3u);
}

TEST(GaCalibrationRun, BadSettingsStopWithTheirLine) {
    const std::string nine = "*TABLE\n4, 9\n1, 2, 3, 4, 5, 6, 7, 8, 9\n";
    const std::string three = "*TABLE\n5, 3\n1, 2, 3\n";
    const struct {
        std::string extra;
        const char* line;
    } cases[] = {
        {ga("1, 3, 10, 2, 0.1, 0.001, 0"), " Error: Increase population"},
        {nine + ga("1, 25, 10, 2, 0.1, 0.001, 1", "4"),
         " Error: Define number of data columns in tables (maximum of 8)"},
        {three + ga("1, 25, 10, 2, 0.1, 0.001, 1", "3, 5"),
         " Error: Inconsitent number of data columns in tables"},
        {ga("1, 25, 10, 2, 0.1, 0.001, 1", "3, 0, 77"), " Error: Invalid table id."},
        {ga("1, 25, 10, 2, 0.1, 0.001, 2"), " Error: Invalid initial distribution"},
        {ga("1, 25, 0, 2, 0.1, 0.001, 1"), " Error: Number of iterations must be at least 1"},
        {ga("1, 25, 10, 2, 0.1, 0.001, 1", "0"), " Error: Define at least one target table"},
        {ga("1, 25, 10, 2, 0.1, 0.001, 1", "3", ""), " Error: Define at least one design variable"},
        {ga("7, 25, 10, 2, 0.1, 0.001, 1"), " Error: Invalid optimization type"},
        {ga("1, 2000000, 10, 2, 0.1, 0.001, 0"), " Error: Population too large (at most 1000000)"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_with(r, kLineFit, c.extra);
        EXPECT_EQ(r.res.exitCode, 1) << c.line << "\n" << r.res.out;
        EXPECT_NE(r.res.out.find(c.line), std::string::npos) << c.line << "\n" << r.res.out;
        // The result files keep their header lines.
        EXPECT_EQ(all_lines(r.file("solution_errors.out")).size(), 16u) << c.line;
    }
}

} // namespace
