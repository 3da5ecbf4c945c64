// A propellant grain burning inside a closed air box: the mass it loses arrives as gas in the
// CFD domain.
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace tervane::testing;

namespace {

std::vector<std::vector<double>> rows(const std::string& text) {
    std::vector<std::vector<double>> out;
    for (const std::string& line : data_lines(text)) {
        std::istringstream in(line);
        std::vector<double> row;
        for (double v; in >> v;)
            row.push_back(v);
        out.push_back(row);
    }
    return out;
}

} // namespace

TEST(PowderBurnCfd, BurntGrainMassArrivesAsGasInTheDomain) {
    DeckRun r;
    run_deck_with(r, std::string(TERVANE_TEST_DECKS) + "/cfd/powder_grain_in_air.k", "");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto burn = rows(r.file("powder_burn.out"));
    const auto gas = rows(r.file("cfd.out"));
    ASSERT_GE(burn.size(), 5u) << r.file("powder_burn.out");
    ASSERT_GE(gas.size(), 5u) << r.file("cfd.out");
    ASSERT_EQ(burn.front().size(), 13u);
    // The grain is ignited by its sphere from the first update on.
    EXPECT_EQ(burn.back()[1], 1.0);
    const double m0 = burn.front()[2], m1 = burn.back()[2];
    const double g0 = gas.front()[12], g1 = gas.back()[12];
    EXPECT_LT(m1, m0);
    for (std::size_t i = 1; i < burn.size(); ++i)
        EXPECT_LE(burn[i][2], burn[i - 1][2]) << "row " << i;
    // Rows of both files stand at the same output times.
    EXPECT_NEAR(burn.back()[0], gas.back()[0], 1e-12);
    EXPECT_NEAR(burn.front()[0], gas.front()[0], 1e-12);
    const double burnt = m0 - m1, gained = g1 - g0;
    EXPECT_NEAR(gained, burnt, 0.01 * burnt) << "burnt " << burnt << " gained " << gained;
}
