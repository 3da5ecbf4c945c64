// Pressure loads on the free surface of an SPH water sphere (R 0.05 m, about 3,700 particles),
// and the fastest particle of a moving SPH block read by a function.
#include "loads/sph_pressure_loads.hpp"

#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

using tervane::testing::data_lines;
using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;
using tervane::testing::slurp;

const std::string kDecks = TERVANE_TEST_DECKS;

// Columns of load_pressure_sph.out.
constexpr std::size_t kTime = 0, kFx = 2, kFy = 3, kFz = 4, kPres = 5, kDistance = 9;
constexpr std::size_t kArea = 10, kVolume = 11, kWork = 12;

std::string bubble_with(const std::string& function) {
    std::string deck = slurp(kDecks + "/particles/sph_bubble.k");
    const std::string from = "*FUNCTION\n1\n1.0e6\n";
    deck.replace(deck.find(from), from.size(), "*FUNCTION\n1\n" + function + "\n");
    return deck;
}

TEST(SphPressureLoads, ConstantPressureOnAWaterSphere) {
    DeckRun r;
    run_deck_text(r, bubble_with("1.0e6"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = result_rows(r.file("load_pressure_sph.out"));
    ASSERT_GE(rows.size(), 5u);
    const double R = 0.05, P = 1.0e6, area = 4.0 * M_PI * R * R;
    // No load at time 0: the first line is the first text time after it.
    EXPECT_GT(rows.front()[kTime], 0.0);
    for (const auto& row : rows) {
        EXPECT_NEAR(row[kPres], P, 1e-6 * P) << row[kTime];
        EXPECT_NEAR(row[kVolume], 4.0 / 3.0 * M_PI * R * R * R, 0.1 * 5.236e-4) << row[kTime];
        EXPECT_NEAR(row[kDistance], R, 0.05 * R) << row[kTime];
        EXPECT_NEAR(row[kArea], area, 0.1 * area) << row[kTime];
        // The pressure closes on itself: no net force.
        EXPECT_LT(std::hypot(row[kFx], row[kFy], row[kFz]), 0.01 * P * area) << row[kTime];
    }
    // The water is pressed in: the load does positive work.
    EXPECT_GT(rows.back()[kWork], rows[1][kWork]);
    EXPECT_GT(rows[1][kWork], 0.0);
}

TEST(SphPressureLoads, PerParticleFunctionsReadTheParticleAndTheLoad) {
    const double R = 0.05, V = 4.0 / 3.0 * M_PI * R * R * R;
    const struct {
        const char* function;
        double pressure; // mean pressure of the first line
        double fx;       // the load's total x force, the sum of F n over the surface
    } cases[] = {
        // A gradient along x: the integral of grad p over V (the water is pushed towards -x).
        {"1.0e6*(1 + x/0.05)", 1.0e6, 1.0e6 / 0.05 * V},
        {"5.0e5*(1 + vol/vol0)", 1.0e6, 0.0},
        {"1.0e6*R/R_bubble", 1.0e6, 0.0},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_text(r, bubble_with(c.function));
        ASSERT_EQ(r.res.exitCode, 0) << c.function << r.res.out << r.res.err;
        const auto rows = result_rows(r.file("load_pressure_sph.out"));
        ASSERT_FALSE(rows.empty()) << c.function;
        const auto& row = rows.front();
        EXPECT_NEAR(row[kPres], c.pressure, 0.05 * c.pressure) << c.function;
        EXPECT_NEAR(row[kFx], c.fx, 0.1 * std::fabs(1.0e6 / 0.05 * V)) << c.function;
    }
}

TEST(SphPressureLoads, UnknownSubdomainStopsTheRun) {
    std::string deck = slurp(kDecks + "/particles/sph_bubble.k");
    deck.replace(deck.find("-9, 1, 1"), 8, "-9, 5, 1");
    DeckRun r;
    run_deck_text(r, deck);
    const std::string all = r.res.out + r.res.err;
    EXPECT_NE(r.res.exitCode, 0);
    EXPECT_NE(all.find("Invalid sub-domain ID"), std::string::npos) << all;
}

TEST(SphPressureLoads, LineFormat) {
    const double v[12] = {1.5, -2.0, 0.0, 1.0e6, 0.1, 0.2, 0.3, 0.05, 0.0314, 5.2e-4, 7.0, 1.0};
    const std::string line = tervane::sph_load_line(2.5e-6, 12, v);
    EXPECT_EQ(line.size(), 13u + 10u + 12u * 13u);
    EXPECT_EQ(line.substr(0, 23), " 0.250000E-05        12");
    EXPECT_EQ(line.substr(23, 13), "  0.15000E+01");
}

// vmax_dp(1, 0) of a block moving at 3 m/s bounds the step at 1e-8 (1 + 3); another component
// and an unknown sub-domain add 0.
TEST(SubdomainQueriesRun, FastestParticleOfAMovingBlock) {
    DeckRun r;
    run_deck_text(r, slurp(kDecks + "/particles/sph_moving_block.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto lines = data_lines(r.file("dt.out"));
    ASSERT_FALSE(lines.empty());
    std::istringstream in(lines.front());
    double t = -1.0, dt = 0.0;
    in >> t >> dt;
    EXPECT_NEAR(dt, 4.0e-8, 1e-15);
}

} // namespace
