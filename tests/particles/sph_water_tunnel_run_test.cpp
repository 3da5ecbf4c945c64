// The SPH water tunnel on a small channel of water (4 x 4 particles across, open at both x
// ends, 10 m/s): the stream keeps its speed and, layer by layer, its particles.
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

std::string tunnel_deck() {
    return slurp(kDecks + "/particles/water_tunnel.k");
}

std::string replaced(std::string deck, const std::string& from, const std::string& to) {
    deck.replace(deck.find(from), from.size(), to);
    return deck;
}

TEST(SphWaterTunnel, TheStreamKeepsItsSpeedAndItsParticles) {
    DeckRun tunnel, plain;
    run_deck_text(tunnel, tunnel_deck());
    // The same water let go at the same speed without the tunnel drains out of the open end.
    run_deck_text(plain, replaced(tunnel_deck(), "*SPH_WATER_TUNNEL\n1\n10.0\n",
                                  "*INITIAL_VELOCITY\n-9, 1, 10.0\n"));
    ASSERT_EQ(tunnel.res.exitCode, 0) << tunnel.res.out << tunnel.res.err;
    ASSERT_EQ(plain.res.exitCode, 0) << plain.res.err;
    EXPECT_NE(tunnel.file("tervane.info").find("[ SPH WATER TUNNEL ]"), std::string::npos);
    const auto with = result_rows(tunnel.file("particle_sub_domain.out"));
    const auto without = result_rows(plain.file("particle_sub_domain.out"));
    ASSERT_GT(with.size(), 10u);
    ASSERT_EQ(with.size(), without.size());
    const double layer = 16.0, start = with.front().back();
    for (const auto& r : with) {
        EXPECT_NEAR(r[kVx], 10.0, 1e-3) << r[0];
        // At most one layer is out between its leaving and the next insertion.
        EXPECT_GE(r.back(), start - layer) << r[0];
        EXPECT_LE(r.back(), start) << r[0];
    }
    // Without the tunnel the channel has lost more than the tunnel ever lacks.
    EXPECT_LE(without.back().back(), start - 2 * layer);
}

TEST(SphWaterTunnel, AFlowFunctionMovesTheWholeStream) {
    DeckRun r;
    run_deck_text(r, replaced(tunnel_deck(), "*SPH_WATER_TUNNEL\n1\n10.0\n",
                              "*FUNCTION\n3\n10.0 + 1.0e4*t\n*SPH_WATER_TUNNEL\n1\nfcn(3)\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_NE(r.file("tervane.info").find("Flow velocity function ID"), std::string::npos);
    const auto rows = result_rows(r.file("particle_sub_domain.out"));
    ASSERT_GT(rows.size(), 10u);
    // Every particle takes each change, so the mean follows the function (to within what the
    // pressure of the speeding stream moves, well below the rise of 10 m/s).
    for (const auto& row : rows)
        EXPECT_NEAR(row[kVx], 10.0 + 1.0e4 * row[0], 0.5) << row[0];
}

TEST(SphWaterTunnel, StopsWithItsMessages) {
    const struct {
        std::string deck, message;
    } cases[] = {
        // Nothing leaves a long domain, so no slot is free when the first layer is due.
        {replaced(tunnel_deck(), "0, 0, 0, 0.051, 0.01, 0.01", "0, 0, 0, 0.2, 0.01, 0.01"),
         " Total number of particles is too small"},
        {replaced(tunnel_deck(), "*SPH_WATER_TUNNEL\n1\n", "*SPH_WATER_TUNNEL\n3\n"),
         " Invalid sub-domain ID"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_text(r, c.deck);
        const std::string all = r.res.out + r.res.err;
        EXPECT_NE(r.res.exitCode, 0) << c.message;
        EXPECT_NE(all.find(c.message), std::string::npos) << all;
        EXPECT_NE(all.find("SPH_WATER_TUNNEL"), std::string::npos) << all;
    }
}

} // namespace
