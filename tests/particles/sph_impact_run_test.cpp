// Whole runs of an SPH rod (Johnson-Cook) hitting SPH targets of the ceramic, concrete and soil
// models on the host: the same bits on one and eight threads, and each target model runs.
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;
using tervane::testing::slurp;
using tervane::testing::with_before_end;

const std::string kDecks = TERVANE_TEST_DECKS;

// Zero-based columns of a row in particle_domain.out. Column 14 is left out on purpose of the sum
// below, so the indices are not contiguous.
constexpr std::size_t kWksph = 10, kWesph = 11, kWdsph = 12, kWpsph = 13, kWcont = 15;

// Adds the five energy columns of one row. Indexing is unchecked, so a row needs at least 16
// values.
double sph_energy(const std::vector<double>& r) {
    return r[kWksph] + r[kWesph] + r[kWdsph] + r[kWpsph] + r[kWcont];
}

std::string shortened(std::string deck, const char* end_time) {
    // The 12 characters replaced are "*TIME", the line break and "2.0e-5". If the deck's end time
    // is written in another way, find gives npos and replace throws std::out_of_range, so the test
    // fails instead of running the full time.
    deck.replace(deck.find("*TIME\n2.0e-5"), 12, std::string("*TIME\n") + end_time);
    return deck;
}

// The target block replaced by another material (id 2).
std::string with_target(std::string deck, const std::string& material) {
    // The cut runs from the ceramic keyword up to, but not including, *PARTICLE_DOMAIN. The new
    // text must therefore end with a line break, or that keyword would be joined to its last card.
    const auto a = deck.find("*MAT_JH_CERAMIC");
    const auto b = deck.find("*PARTICLE_DOMAIN");
    return deck.replace(a, b - a, material);
}

TEST(SphImpactRun, CeramicBlockAlikeOnAnyThreadCount) {
    const std::string deck = shortened(slurp(kDecks + "/particles/sph_ceramic_impact.k"), "4.0e-6");
    DeckRun one, eight;
    // The two decks differ only in the *SMP value, so a difference in the output comes from the
    // thread count.
    run_deck_text(one, with_before_end(deck, "*SMP\n1\n"));
    run_deck_text(eight, with_before_end(deck, "*SMP\n8\n"));
    ASSERT_EQ(one.res.exitCode, 0) << one.res.out << one.res.err;
    ASSERT_EQ(eight.res.exitCode, 0) << eight.res.err;
    const std::string text = one.file("particle_domain.out");
    // Compares the whole text; a mismatch is reported without printing both files.
    EXPECT_TRUE(text == eight.file("particle_domain.out"));
    const auto rows = result_rows(text);
    ASSERT_GT(rows.size(), 20u);
    const double e0 = sph_energy(rows.front());
    // The rod has hit: kinetic energy has gone into the particles' work.
    EXPECT_LT(rows.back()[kWksph], 0.9 * rows.front()[kWksph]);
    EXPECT_GT(rows.back()[kWpsph], 0.0);
    // The balance is checked at every row against the first one, so a passing drift cannot hide
    // behind a good final value.
    for (const auto& r : rows)
        EXPECT_NEAR(sph_energy(r), e0, 0.05 * e0) << r[0];
}

TEST(SphImpactRun, ConcreteSoilAndCeramicTargetsRun) {
    const struct {
        const char* name;
        // Holds all that the target needs, including the curves its cards refer to by number, such
        // as 11 and 12 for the granular cap.
        const char* material;
    } cases[] = {
        {"HJC", "*MAT_HJC_CONCRETE\n2, 2440, 1.486e10\n0.79, 1.6, 0.61, 0.007, 48e6, 4e6, 1.0, "
                "0.01\n7.0, 16e6, 0.001, 800e6, 0.1, 0.04, 1.0, 85e9\n-171e9, 208e9, 0, 0, 0, 0, "
                "0, 0\n"},
        {"granular cap", "*CURVE\n11\n0, 1.0e6\n0.1, 2.0e6\n*CURVE\n12\n0, 5.0e4\n1, "
                         "5.0e4\n*MAT_GRANULAR_CAP\n2, 2000, 1.0e8, 0.25\n11, 12, 0.5, 0.8, 1e9, "
                         "0, 0, 0\n"},
        {"MM concrete", "*CURVE\n5\n0, 3e7\n0.1, 5e8\n*MAT_MM_CONCRETE\n2, 2400, 1.2e10\n1.5e10, "
                        "3e10, 5, 3e6, 3e7, 0, 0, 0.5\n0.8, 0.2, 0.002, 0.01, 0.0005, 0.002, 0, "
                        "0\n0, 0, 0, 0, 0, 0, 0, 0\n"},
        {"ceramic ICOCE", "*MAT_CERAMIC_ICOCE\n2, 3800, 1.5e11, 0, 0, 0, 0\n2.0e11, 0, 0, 3.0e9, "
                          "0.3e9, 5.0e9, 0.2, 0\n0, 0, 0, 0, 0, 0\n"},
    };
    const std::string deck = shortened(slurp(kDecks + "/particles/sph_ceramic_impact.k"), "3.0e-6");
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_text(r, with_target(deck, c.material));
        ASSERT_EQ(r.res.exitCode, 0) << c.name << r.res.out << r.res.err;
        const auto rows = result_rows(r.file("particle_domain.out"));
        ASSERT_GT(rows.size(), 10u) << c.name;
        const double e = sph_energy(rows.back());
        // One NaN or infinite term makes the sum non-finite, so this covers all five columns of
        // the last row.
        EXPECT_TRUE(std::isfinite(e)) << c.name;
        EXPECT_LT(rows.back()[kWksph], rows.front()[kWksph]) << c.name;
    }
}

// A JH ceramic formulation other than 0 and 1 stops the run before any particle moves.
TEST(SphImpactRun, UnknownCeramicFormulationStops) {
    std::string deck = slurp(kDecks + "/particles/sph_ceramic_impact.k");
    // Including the next keyword ties the match to the card line just before it; only the last
    // value changes, from 0 to 3.
    const std::string card = "0, 0, 0, 0, 0\n*PARTICLE_DOMAIN";
    deck.replace(deck.find(card), card.size(), "0, 0, 0, 0, 3\n*PARTICLE_DOMAIN");
    DeckRun r;
    run_deck_text(r, deck);
    EXPECT_EQ(r.res.exitCode, 1);
    EXPECT_NE((r.res.out + r.res.err).find("JH_CERAMIC"), std::string::npos) << r.res.err;
    EXPECT_FALSE(std::filesystem::exists(r.dir.str() + "/out/particle_domain.out"));
}

} // namespace
