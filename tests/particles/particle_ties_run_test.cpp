// Whole runs of an SPH layer tied by *MERGE to a moving plate.
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;
using tervane::testing::slurp;

const std::string kDecks = TERVANE_TEST_DECKS;

std::string tied_deck() {
    return slurp(kDecks + "/particles/sph_tied_plate.k");
}

std::string replaced(std::string deck, const std::string& from, const std::string& to) {
    deck.replace(deck.find(from), from.size(), to);
    return deck;
}

TEST(ParticleTiesRun, TiesDragTheParticles) {
    DeckRun r;
    run_deck_text(r, tied_deck());
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = result_rows(r.file("merge.out"));
    ASSERT_FALSE(rows.empty());
    // The plate moves in x and drags the particles along: the ties' x force is not zero.
    double largest = 0.0;
    for (const auto& row : rows)
        largest = std::max(largest, std::abs(row.at(2)));
    EXPECT_GT(largest, 0.0);
}

TEST(ParticleTiesRun, UnknownSlaveSubdomainStops) {
    DeckRun r;
    run_deck_text(r, replaced(tied_deck(), "*MERGE\n-9, 1, P, 1", "*MERGE\n-9, 7, P, 1"));
    EXPECT_NE(r.res.exitCode, 0);
    EXPECT_NE((r.res.out + r.file("tervane.info")).find("Invalid sub-domain ID"),
              std::string::npos);
}

} // namespace
