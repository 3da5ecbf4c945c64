// Prescribed particle states on a cube of air (about 4,000 particles, 1 atm) whose central
// eighth is held at a pressure curve from the first cycle on, every 1e-5 s.
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;
using tervane::testing::slurp;

const std::string kDecks = TERVANE_TEST_DECKS;

// Columns of particle_sub_domain.out.
constexpr std::size_t kVx = 3;

std::string deck_with(const std::string& pressure, const std::string& direction = "0, 0, 0") {
    std::string deck = slurp(kDecks + "/particles/prescribed_air.k");
    const auto swap = [&](const std::string& from, const std::string& to) {
        deck.replace(deck.find(from), from.size(), to);
    };
    swap("0, 5.0e5\n1, 5.0e5\n", "0, " + pressure + "\n1, " + pressure + "\n");
    swap("2, 5, 0, 0, 0,", "2, 5, " + direction + ",");
    return deck;
}

TEST(PrescribedParticleState, TheBoxTakesThePressureOfItsCurve) {
    // The held region holds about an eighth of the air: a count change relative to that.
    const double box = 4036.0 / 8.0;
    const struct {
        const char* pressure;
        double low, high; // change of the particles in play after the first event, per box
    } cases[] = {
        {"101300", -0.1, 0.1}, // already there: the count barely moves
        {"2.0e4", -0.9, -0.3}, // removed at random
        {"5.0e5", 0.5, 3.0},   // copied into free slots
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_text(r, deck_with(c.pressure));
        ASSERT_EQ(r.res.exitCode, 0) << c.pressure << r.res.out << r.res.err;
        const auto rows = result_rows(r.file("particle_sub_domain.out"));
        ASSERT_GE(rows.size(), 3u) << c.pressure;
        const double change = (rows[1].back() - rows[0].back()) / box;
        EXPECT_GT(change, c.low) << c.pressure;
        EXPECT_LT(change, c.high) << c.pressure;
        // No flow without a direction.
        EXPECT_NEAR(rows[1][kVx], 0.0, 5.0) << c.pressure;
    }
}

TEST(PrescribedParticleState, ADirectionDrivesTheFlowBehindTheShock) {
    DeckRun r;
    run_deck_text(r, deck_with("5.0e5", "2, 0, 0"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = result_rows(r.file("particle_sub_domain.out"));
    ASSERT_GE(rows.size(), 2u);
    // The held air (more than half the domain's mass after the event) flows along +x.
    EXPECT_GT(rows[1][kVx], 20.0);
}

TEST(PrescribedParticleState, SetUpErrorsStopTheRun) {
    const struct {
        std::string deck, message;
    } cases[] = {
        {[] {
             std::string d = deck_with("5.0e5");
             d.replace(d.find("2, 5, 0"), 7, "2, 7, 0");
             return d;
         }(),
         " Invalid curve/function ID"},
        {[] {
             std::string d = deck_with("5.0e5");
             d.replace(d.find("2, 5, 0"), 7, "9, 5, 0");
             return d;
         }(),
         " Invalid geometry ID (9)"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_text(r, c.deck);
        const std::string all = r.res.out + r.res.err;
        EXPECT_NE(r.res.exitCode, 0) << c.message;
        EXPECT_NE(all.find(c.message), std::string::npos) << all;
        EXPECT_NE(all.find("Error in command *PARTICLE_PRESCRIBE_STATE"), std::string::npos);
    }
}

} // namespace
