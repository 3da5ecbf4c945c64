// Element clean-up through the program on a bar of ten hexahedra along x: which elements go,
// when, how often, the restore an activation record grants once, and unknown functions.

#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;
using tervane::testing::slurp;

namespace {

const std::string kDeck = slurp(std::string(TERVANE_TEST_DECKS) + "/fracture/cleanup.k");

// cleanup.k with its clean-up function and the last data line of its command replaced.
std::string deck_with(const std::string& function, const std::string& line,
                      const std::string& extra = "") {
    std::string d = kDeck;
    d.replace(d.find("x - 0.5"), 7, function);
    d.replace(d.find("P, 1, 71, 72, 0"), 15, line);
    d.erase(d.find("*END"));
    return d + extra + "*END\n";
}

// eroded_elements.info rows: element, part, time, code.
std::vector<std::vector<double>> eroded(const DeckRun& r) {
    return result_rows(r.file("eroded_elements.info"));
}

std::size_t count_lines(const std::string& text, const std::string& prefix) {
    std::size_t n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

} // namespace

// One-shot from 2.0e-4, x > 0.5: the five elements beyond the middle, all at the first cycle
// past 2.0e-4, none later.
TEST(ElementCleanupRun, OneShotRemovesTheElementsBeyondTheMiddle) {
    DeckRun r;
    run_deck_text(r, kDeck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = eroded(r);
    ASSERT_EQ(rows.size(), 5u) << r.file("eroded_elements.info");
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k][0], 6.0 + static_cast<double>(k));
        EXPECT_EQ(rows[k][3], 6.0);
        EXPECT_EQ(rows[k][2], rows[0][2]);
    }
    EXPECT_GT(rows[0][2], 2.0e-4);
    EXPECT_LT(rows[0][2], 2.1e-4);
    const std::string echo = r.file("tervane.info");
    const std::size_t block = echo.find("[ ELEMENT CLEANUP CRITERIA ]");
    ASSERT_NE(block, std::string::npos);
    EXPECT_NE(echo.find("  Number of elements          10", block), std::string::npos)
        << echo.substr(block, 600);
}

// A clean-up function whose region grows with time: a one-shot command takes what it finds
// at its trigger, a repeating one follows the region, -1 never acts.
TEST(ElementCleanupRun, RepeatFieldDecidesHowOften) {
    const std::string growing = "x - 0.5 + 2000*(t - 2.0e-4)"; // x > 0.1 at 4.0e-4
    struct Case {
        const char* repeat;
        std::size_t rows;
    } cases[] = {{"0", 5}, {"1", 9}, {"-1", 0}};
    for (const Case& c : cases) {
        DeckRun r;
        run_deck_text(r, deck_with(growing, std::string("P, 1, 71, 72, ") + c.repeat));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const auto rows = eroded(r);
        EXPECT_EQ(rows.size(), c.rows) << "repeat " << c.repeat;
        for (std::size_t k = 1; k < rows.size(); ++k)
            EXPECT_GE(rows[k][2], rows[k - 1][2]);
    }
}

// A clean-up function of the damage: an elastic bar has none, so nothing goes.
TEST(ElementCleanupRun, DamageFunctionSeesTheMeanPointDamage) {
    DeckRun r;
    run_deck_text(r, deck_with("dmg - 0.5", "P, 1, 71, 72, 1"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_TRUE(eroded(r).empty());
    DeckRun all;
    run_deck_text(all, deck_with("0.5 - dmg", "P, 1, 71, 72, 0"));
    ASSERT_EQ(all.res.exitCode, 0);
    EXPECT_EQ(eroded(all).size(), 10u);
}

// An activation record present from the start (its function positive) restores an element
// once after another feature has eroded it; the second erosion is final.
TEST(ElementCleanupRun, ActivationRestoresACleanedElementOnce) {
    DeckRun r;
    run_deck_text(r, "*FUNCTION\n73\n1 + 0*t\n" +
                         deck_with("x - 0.5", "P, 1, 71, 72, 1",
                                   "*ACTIVATE_ELEMENT\n1, P, 1, [fcn(73)], 0, 0\n0, 0\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = eroded(r);
    ASSERT_EQ(rows.size(), 10u) << r.file("eroded_elements.info");
    EXPECT_LT(rows[0][2], rows[5][2]);
    EXPECT_EQ(count_lines(r.res.out, "Activating 5 elements at time "), 1u) << r.res.out;
}

TEST(ElementCleanupRun, UnknownFunctionStops) {
    const struct {
        const char* line;
        const char* where;
    } cases[] = {{"P, 1, 99, 72, 0", "line 25,3 in file deck.k\n Invalid function ID (99)"},
                 {"P, 1, 71, 98, 0", "line 25,4 in file deck.k\n Invalid function ID (98)"}};
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_text(r, deck_with("x - 0.5", c.line));
        EXPECT_EQ(r.res.exitCode, 1);
        const std::string all = r.res.out + r.res.err;
        EXPECT_NE(all.find("*CLEANUP_ELEMENT"), std::string::npos) << all;
        EXPECT_NE(all.find(" Invalid function ID"), std::string::npos) << all;
        EXPECT_NE(all.find(c.where), std::string::npos) << all;
    }
}
