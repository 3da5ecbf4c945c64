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

// A column of four particles standing on the plate: only the lowest one lies within reach
// of the face, so the model holds exactly one tie. It acts: the merge reports its force and
// the tied particle drags the column along (a quarter of the mass at 10 m/s alone gives 2.5).
TEST(ParticleTiesRun, OneTieActs) {
    std::string deck = slurp(kDecks + "/particles/sph_tied_layer.k");
    deck = replaced(deck, "0, 0, 500\n", "0, 0, 3\n");
    deck =
        replaced(deck, "0.0, 0.0, 0.02, 0.1, 0.1, 0.025", "0.045, 0.045, 0.02, 0.055, 0.055, 0.06");
    DeckRun r;
    run_deck_text(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = result_rows(r.file("particle_sub_domain.out"));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().at(12), 4.0);
    EXPECT_GT(rows.back().at(3), 2.5);
    double largest = 0.0;
    for (const auto& row : result_rows(r.file("merge.out")))
        largest = std::max(largest, std::abs(row.at(2)));
    EXPECT_GT(largest, 0.0);
}

// Face ties are computed on the threads and gathered in tie order, pair ties run in pair
// order: one and eight threads write the same result files.
TEST(ParticleTiesRun, SameBitsForAnyThreadCount) {
    for (const std::string name : {"sph_tied_plate.k", "sph_tied_pairs.k"}) {
        const std::string deck = slurp(kDecks + "/particles/" + name);
        DeckRun one, eight;
        run_deck_text(one, with_before_end(deck, "*SMP\n1\n"));
        run_deck_text(eight, with_before_end(deck, "*SMP\n8\n"));
        ASSERT_EQ(one.res.exitCode, 0) << name << one.res.out;
        ASSERT_EQ(eight.res.exitCode, 0) << name << eight.res.out;
        for (const char* file : {"particle_sub_domain.out", "merge.out"}) {
            EXPECT_EQ(one.file(file), eight.file(file)) << name << " " << file;
        }
        EXPECT_FALSE(one.file("particle_sub_domain.out").empty()) << name;
    }
}

// Water tied particle to particle to soil grains given 10 m/s: the pairs act in tension, so
// the water stays on the grains (without them the contact throws it up at over 4 m/s) and is
// carried faster in x; the pairs act equal and opposite, so the x momentum of the two
// sub-domains together stays at its first value.
TEST(ParticleTiesRun, PairTiesHoldTheLayers) {
    const std::string deck = slurp(kDecks + "/particles/sph_tied_pairs.k");
    struct Result {
        double water_vx = 0.0, water_vz = 0.0, momentum_first = 0.0, momentum_last = 0.0;
    };
    auto run = [](const std::string& text) {
        DeckRun r;
        run_deck_text(r, text);
        EXPECT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const auto rows = result_rows(r.file("particle_sub_domain.out"));
        Result out;
        if (rows.size() < 4) {
            ADD_FAILURE() << "too few lines";
            return out;
        }
        // Lines come in pairs (sub-domains 1 and 2) per output time; column 6 the x momentum.
        out.momentum_first = rows[0].at(6) + rows[1].at(6);
        const auto& soil = rows[rows.size() - 2];
        const auto& water = rows.back();
        EXPECT_EQ(soil.at(1), 1.0);
        EXPECT_EQ(water.at(1), 2.0);
        out.momentum_last = soil.at(6) + water.at(6);
        out.water_vx = water.at(3);
        out.water_vz = water.at(5);
        return out;
    };
    const Result tied = run(deck);
    const Result loose = run(replaced(deck, "*MERGE\n-9, 2, -7, 1\n", ""));
    EXPECT_LT(std::abs(tied.water_vz), 1.5);
    EXPECT_GT(std::abs(loose.water_vz), 4.0);
    EXPECT_GT(tied.water_vx, loose.water_vx + 1.0);
    EXPECT_NEAR(tied.momentum_last, tied.momentum_first, 1e-3 * std::abs(tied.momentum_first));
}

} // namespace
