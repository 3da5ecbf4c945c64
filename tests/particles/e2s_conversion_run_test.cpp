// Element-to-SPH conversion in a whole run: a metal hexahedron whose damage fails its points
// (so it fails by the point count, without a line in eroded_elements.info) is refilled with the
// particles of its part's SPH sub-domain, which carry its mass and its drift velocity.
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;
using tervane::testing::slurp;

const std::string kDecks = TERVANE_TEST_DECKS;

// Columns of particle_sub_domain.out.
constexpr std::size_t kMass = 2, kVx = 3, kVy = 4, kVz = 5, kCount = 12;

// The pool's particles each weigh the nominal mass under packing 2; packing 1 scales them by the
// element's mass over the nominal masses of the particles it got, held within [0.9, 1.5].
TEST(E2sConversionRun, AFailedMetalElementBecomesParticlesWithItsMassAndVelocity) {
    const double element_mass = 7800.0 * 1.0e-6;
    struct Last {
        double mass, vx, vy, vz, count;
    };
    const auto run = [](const char* packing) {
        std::string deck = slurp(kDecks + "/particles/e2s_metal_cube.k");
        const std::string line = "1, 5, 200, 0, 0, 1\n";
        deck.replace(deck.find(line), line.size(),
                     std::string("1, 5, 200, 0, 0, ") + packing + "\n");
        DeckRun r;
        run_deck_text(r, deck);
        EXPECT_EQ(r.res.exitCode, 0) << packing << r.res.out << r.res.err;
        EXPECT_NE(r.res.out.find("eroded mass                   7.800E-03   (100%)"),
                  std::string::npos)
            << packing << r.res.out;
        const auto rows = result_rows(r.file("particle_sub_domain.out"));
        EXPECT_FALSE(rows.empty()) << packing;
        if (rows.empty() || rows.back().size() <= kCount) return Last{};
        const auto& l = rows.back();
        // Before the element fails its sub-domain holds nothing.
        EXPECT_EQ(rows.front()[kCount], 0.0) << packing;
        return Last{l[kMass], l[kVx], l[kVy], l[kVz], l[kCount]};
    };
    const Last corrected = run("1"), plain = run("2");
    for (const Last& l : {corrected, plain}) {
        ASSERT_GT(l.count, 0.0) << "no particle took the element over";
        // The drift along z goes on in the particles; the stretch along x and y is symmetric
        // about the cube's centre, so its mean is small.
        EXPECT_NEAR(l.vz, 50.0, 1.0);
        EXPECT_NEAR(l.vx, 0.0, 3.0);
        EXPECT_NEAR(l.vy, 0.0, 3.0);
    }
    const double nominal = plain.mass / plain.count;
    const double per_particle = corrected.mass / corrected.count;
    EXPECT_GE(per_particle, 0.9 * nominal * (1.0 - 1e-5));
    EXPECT_LE(per_particle, 1.5 * nominal * (1.0 + 1e-5));
    const double f = element_mass / (corrected.count * nominal);
    if (f > 0.9 && f < 1.5)
        EXPECT_NEAR(corrected.mass, element_mass, 1e-4 * element_mass);
    else
        EXPECT_NEAR(per_particle, std::clamp(f, 0.9, 1.5) * nominal, 1e-4 * nominal);
}

} // namespace
