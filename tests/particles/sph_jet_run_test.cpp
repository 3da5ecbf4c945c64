// Whole runs of the jet analysis on a stretching copper rod of SPH particles: the text lines,
// the tip, the curve files, the record read by a function, and the set-up's adjustments and
// its message for a sub-domain that is not there.
#include "output/trv_reader.hpp"
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;
using tervane::testing::slurp;

const std::string kDeck = std::string(TERVANE_TEST_DECKS) + "/particles/sph_jet_rod.k";

// Columns of sph_jet.out.
constexpr std::size_t kImpulse = 1, kTipDisplacement = 2, kTipVelocity = 3, kLength = 4;
constexpr std::size_t kFragments = 5;

TEST(SphJetRun, TipFragmentsAndCurveFilesOfAStretchingRod) {
    DeckRun r;
    run_deck_text(r, slurp(kDeck));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = result_rows(r.file("sph_jet.out"));
    ASSERT_GE(rows.size(), 8u);
    EXPECT_EQ(rows.front()[0], 0.0);
    EXPECT_NEAR(rows.front()[kTipVelocity], 2000.0, 0.02 * 2000.0);
    // Faster than 1000 m/s: the front (2000 - 1000) / 15000 of the rod.
    EXPECT_NEAR(rows.front()[kLength], 1000.0 / 15000.0, 0.05 * 1000.0 / 15000.0);
    for (const auto& row : rows) {
        EXPECT_EQ(row[kImpulse], 0.0) << row[0]; // the correction is off
        EXPECT_EQ(row[kFragments], 1.0) << row[0];
    }
    // The tip reference is the front at the start, so the displacement starts at 0 and grows
    // at the tip speed.
    EXPECT_EQ(rows.front()[kTipDisplacement], 0.0);
    const auto& last = rows.back();
    EXPECT_NEAR(last[kTipDisplacement] / last[0], 2000.0, 0.02 * 2000.0);

    // The tip velocity through functions of the record, at the same text times (the line at
    // the start is written before the first particle step): sph_jet of the jet's sub-domain
    // and of another one (0), and sc_jet.
    const auto user = result_rows(r.file("jet_1_7.out"));
    ASSERT_EQ(user.size(), rows.size());
    for (std::size_t k = 1; k < rows.size(); ++k) {
        EXPECT_NEAR(user[k][1], rows[k][kTipVelocity], 5.0) << k; // three digits in sph_jet.out
        EXPECT_EQ(user[k][2], user[k][1]) << k;
    }

    // One block per global output (0, 1, 2, 3 and 4 us), stations 0 to nb.
    const auto profile = trv_reader::readBout(r.dir.str() + "/out/sph_jet.bout");
    ASSERT_EQ(profile.attributes.size(), 10u);
    EXPECT_EQ(profile.attributes[0].name, "Axial position");
    EXPECT_EQ(profile.attributes[0].type, 0);
    EXPECT_EQ(profile.attributes[7].name, "Cumulative momentum");
    EXPECT_EQ(profile.attributes[7].unit, "N*s");
    EXPECT_EQ(profile.attributes[9].name, "Cumulative jet length");
    EXPECT_EQ(profile.attributes[9].type, 2);
    ASSERT_EQ(profile.blocks.size(), 5u);
    for (const auto& b : profile.blocks) {
        ASSERT_EQ(b.slots.size(), 1u);
        const auto& st = b.slots[0];
        ASSERT_GE(st.size(), 51u);
        ASSERT_LE(st.size(), 2001u);
        // The occupied length from the tip end: the whole rod at station 0, none at the tip.
        EXPECT_NEAR(st[0][9], 0.1, 0.01);
        EXPECT_EQ(st.back()[9], 0.0);
        // The mass from the tip end grows towards the rear, to the rod's at station 0; the
        // radius is the rod's.
        for (std::size_t s = 1; s < st.size(); ++s)
            EXPECT_LE(st[s][6], st[s - 1][6] * (1 + 1e-12));
        const double rod = 8960.0 * 3.141592653589793 * 0.002 * 0.002 * 0.1;
        EXPECT_NEAR(st[0][6], rod, 0.05 * rod);
        EXPECT_NEAR(st[st.size() / 2][2], 0.002, 0.25 * 0.002);
    }
    EXPECT_NEAR(profile.blocks[0].slots[0].back()[0], 0.0, 1e-6); // the tip station
    const auto mass = trv_reader::readBout(r.dir.str() + "/out/sph_jet_cumulative_mass.bout");
    ASSERT_EQ(mass.attributes.size(), 2u);
    EXPECT_EQ(mass.attributes[1].name, "Mass");
    ASSERT_EQ(mass.blocks.size(), 5u);
    EXPECT_EQ(mass.blocks[0].slots[0].size(), 1000u);
}

TEST(SphJetRun, SetUpAdjustsItsFieldsAndStopsForAnUnknownSubDomain) {
    const std::string base = slurp(kDeck);
    const std::string jet = "1, 1\n0, 0, 0, 0.2, 0, 0, 0.005, 0\n1000, 0, 0, 1, 0, 0\n";
    struct Case {
        const char* name;
        std::string cards;
        std::string extra; // commands before *END
        int exit_code;
        std::vector<std::string> echo;
    };
    const Case cases[] = {
        {"negative eps",
         "1, 0\n0, 0, 0, 0.2, 0, 0, 0.005, -3\n1000, 0, 0, 0, 0, 0\n",
         "",
         0,
         {"  Update interval             1", "  eps                         0.0",
          "  Jet correction              on"}},
        {"eps 0 with the eccentricity",
         "1, -2\n0, 0, 0, 0.2, 0, 0, 0.005, 0\n1000, 0, 1, 2, 0, 0\n",
         "",
         0,
         {"  Update interval             1", "  eps                         0.01",
          "  Eccentricity correction     off", "  Jet correction              off"}},
        {"unknown sub-domain",
         "7, 1\n0, 0, 0, 0.2, 0, 0, 0.005, 0\n1000, 0, 0, 1, 0, 0\n",
         "",
         1,
         {}},
    };
    for (const Case& c : cases) {
        std::string deck = base;
        deck.replace(deck.find("*TIME\n4.0e-6"), 12, "*TIME\n1.0e-8");
        deck.replace(deck.find(jet), jet.size(), c.cards);
        deck.replace(deck.find("*END"), 4, c.extra + "*END");
        DeckRun r;
        run_deck_text(r, deck);
        ASSERT_EQ(r.res.exitCode, c.exit_code) << c.name << r.res.out;
        if (c.exit_code != 0) {
            EXPECT_NE(r.res.out.find("Invalid sub-domain ID"), std::string::npos) << r.res.out;
            EXPECT_NE(r.res.out.find("*PARTICLE_SPH_JET"), std::string::npos);
            continue;
        }
        const std::string info = r.file("tervane.info");
        for (const std::string& line : c.echo)
            EXPECT_NE(info.find(line + "\n"), std::string::npos) << c.name << ": " << line;
    }
}

// The sheet variant over a slab through the rod: its grid from the particle size, xi 0 taken
// as 1, and the impulse line at every text output.
TEST(SphJetRun, SheetVariantSetsUpItsGridAndWritesItsImpulse) {
    std::string deck = slurp(kDeck);
    const std::string jet = "*PARTICLE_SPH_JET\n\"rod\"\n1, 1\n0, 0, 0, 0.2, 0, 0, 0.005, 0\n"
                            "1000, 0, 0, 1, 0, 0\n";
    deck.replace(deck.find(jet), jet.size(),
                 "*PARTICLE_SPH_JET_LSC\n\"sheet\"\n1, 0\n0, -0.003, 0, 0.003, 0, 0, 0, 0\n"
                 "0.1, -0.003, 0\n0, 0.003, 0\n");
    deck.replace(deck.find("*TIME\n4.0e-6"), 12, "*TIME\n1.0e-6");
    DeckRun r;
    run_deck_text(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("[ PARTICLE SPH JET LSC ]"), std::string::npos);
    EXPECT_NE(info.find("  xi                          1.0\n"), std::string::npos);
    // Particle size about (0.1 pi (2 mm)^2 / 4000)^(1/3) = 0.68 mm: about 147 by 8 nodes.
    const auto count_of = [&](const std::string& label) {
        const std::size_t at = info.find("  " + label + std::string(28 - label.size(), ' '));
        return at == std::string::npos ? -1 : std::stoi(info.substr(at + 30, 12));
    };
    EXPECT_NEAR(count_of("nx"), 147, 5);
    EXPECT_EQ(count_of("ny"), 8);
    const auto rows = result_rows(r.file("particle_sph_jet_lsc.out"));
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows.front()[0], 0.0);
    for (const auto& row : rows)
        EXPECT_GE(row[1], 0.0);
    EXPECT_FALSE(std::filesystem::exists(r.dir.path() / "out" / "sph_jet.out"));
}

} // namespace
