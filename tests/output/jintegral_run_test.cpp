// J-integrals in whole runs on the copper block moving at 10 m/s: the cylinder about the
// vertical axis through the block's centre, whose J is 0 for the motion without strain, the
// echo block and the input errors.

#include "support/deck_edit.hpp"
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tervane::testing;

namespace {

const std::string kDeck = std::string(TERVANE_TEST_DECKS) + "/output/jintegral.k";

} // namespace

TEST(JIntegralRun, CylinderOverTheBlock) {
    DeckRun r;
    run_deck_text(r, slurp(kDeck));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string text = r.file("J_integral.out");
    EXPECT_NE(text.find("Front (2)"), std::string::npos) << text;
    const auto rows = result_rows(text);
    ASSERT_GE(rows.size(), 3u) << text;
    // Area of the cylinder 2 pi R over the block's height, sampled.
    const double area = 2.0 * M_PI * 0.3 * 1.0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 4u);
        EXPECT_EQ(row[1], 2.0);
        EXPECT_NEAR(row[3], area, 0.1 * area) << row[0];
        EXPECT_NEAR(row[2], 0.0, 1.0e-3) << row[0];
    }
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("[ OUTPUT J-INTEGRAL ]"), std::string::npos);
    EXPECT_NE(info.find("  Thickness                   1.0"), std::string::npos) << info;
    EXPECT_NE(info.find("  Number of sampling points"), std::string::npos);
}

TEST(JIntegralRun, InputErrors) {
    struct Case {
        std::string to, text;
    };
    const std::vector<Case> cases = {
        // A cylinder that cuts no element cannot place its points: the refinement gives up.
        {"2, 100, 0, 3, 5.0, 0, 400\n", "Bad convergence"},
        {"2, 100, 0, 4, 0.3, 0, 400\n", "Invalid coordinate system ID"},
        {"2, 100, 0, 3, 0.3, 0, -1\n", "Invalid number"},
    };
    for (const Case& c : cases) {
        DeckRun r;
        run_deck_text(r, replaced(slurp(kDeck), "2, 100, 0, 3, 0.3, 0, 400\n", c.to));
        EXPECT_EQ(r.res.exitCode, 1) << c.to;
        EXPECT_NE(r.res.out.find(c.text), std::string::npos) << c.to << r.res.out;
    }
}
