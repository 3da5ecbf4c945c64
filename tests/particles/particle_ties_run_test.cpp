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
using tervane::testing::with_before_end;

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

// The block's mean vx of the last line of particle_sub_domain.out and that line's time.
struct MeanVx {
    double time = -1.0, vx = 0.0;
};
MeanVx last_mean_vx(const DeckRun& r) {
    const auto rows = result_rows(r.file("particle_sub_domain.out"));
    if (rows.empty()) return {};
    return {rows.back().at(0), rows.back().at(3)};
}

// One layer of water particles on a heavy plate given 10 m/s: every particle lies within
// reach of the plate's top face, so the tied block is carried at the plate's speed. Without
// the tie nothing drags it. (The tie reads the particles' 8-word records: read with another
// stride it pulled neighbours' data and the layer went unstable.)
TEST(ParticleTiesRun, TiedLayerFollowsThePlate) {
    const std::string deck = slurp(kDecks + "/particles/sph_tied_layer.k");
    struct Case {
        const char* name;
        std::string deck;
        double vx, tolerance;
    };
    const Case cases[] = {
        {"tied", deck, 10.0, 0.2},
        {"untied", replaced(deck, "*MERGE\n-9, 1, P, 1\n", ""), 0.0, 0.05},
    };
    for (const Case& c : cases) {
        DeckRun r;
        run_deck_text(r, c.deck);
        ASSERT_EQ(r.res.exitCode, 0) << c.name << r.res.out << r.res.err;
        const MeanVx m = last_mean_vx(r);
        // Twenty tie periods: 20 * 2 pi t_ref / sqrt(0.1) with t_ref = 2.33e-6 s is 0.93 ms.
        EXPECT_GE(m.time, 9.3e-4) << c.name;
        EXPECT_NEAR(m.vx, c.vx, c.tolerance) << c.name;
    }
}

// Ties are computed on the threads and gathered in tie order: one and eight threads write
// the same result files.
TEST(ParticleTiesRun, SameBitsForAnyThreadCount) {
    const std::string deck = tied_deck();
    DeckRun one, eight;
    run_deck_text(one, with_before_end(deck, "*SMP\n1\n"));
    run_deck_text(eight, with_before_end(deck, "*SMP\n8\n"));
    ASSERT_EQ(one.res.exitCode, 0) << one.res.out;
    ASSERT_EQ(eight.res.exitCode, 0) << eight.res.out;
    for (const char* file : {"particle_sub_domain.out", "merge.out"}) {
        EXPECT_FALSE(one.file(file).empty()) << file;
        EXPECT_EQ(one.file(file), eight.file(file)) << file;
    }
}

} // namespace
