// Whole runs of the particle step: a charge of TNT in a box of air, closed and open, on one
// and on eight threads, and the set-up stops for what the cycle cannot do yet.
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;
using tervane::testing::slurp;

const std::string kBlastBox = std::string(TERVANE_TEST_DECKS) + "/particles/blast_box.k";

// Columns of particle_domain.out: time, Wka .. Wcont (1 .. 15), Wflux at 14, the twelve
// momenta, ncoll.
constexpr std::size_t kWche = 5, kWflux = 14, kColumns = 29;

double energy_sum(const std::vector<double>& row) {
    double s = 0.0;
    for (std::size_t k = 1; k <= 15; ++k)
        s += row[k];
    return s;
}

// The deck with other face codes, end time and particle count (the whole deck takes about a
// minute on one loaded core; the open box and the thread check need less).
std::string edited(std::string deck, const char* faces, const char* end, const char* count) {
    deck.replace(deck.find("\n1, 1, 1, 1, 1, 1\n"), 18, std::string("\n") + faces + "\n");
    deck.replace(deck.find("\n1.0e-3\n"), 8, std::string("\n") + end + "\n");
    deck.replace(deck.find("0, 0, 20000"), 11, std::string("0, 0, ") + count);
    return deck;
}

// Sub-domain lines per time: the masses of sub-domains 1 and 2 and the particle counts.
struct SubLine {
    double t, mass;
    long count;
};
std::vector<std::vector<SubLine>> sub_domain_rows(const std::string& text) {
    std::vector<std::vector<SubLine>> out;
    for (const auto& row : result_rows(text)) {
        if (row.size() != 13) continue;
        if (out.empty() || out.back().front().t != row[0]) out.emplace_back();
        out.back().push_back({row[0], row[2], std::lround(row[12])});
    }
    return out;
}

TEST(ParticleStepRun, ClosedBoxKeepsItsEnergyAndBurnsTheCharge) {
    DeckRun r;
    run_deck_text(r, slurp(kBlastBox));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = result_rows(r.file("particle_domain.out"));
    ASSERT_GT(rows.size(), 100u);
    for (const auto& row : rows)
        ASSERT_EQ(row.size(), kColumns);
    EXPECT_NEAR(rows.back()[0], 1.0e-3, 1e-5);
    const double e0 = energy_sum(rows.front());
    const double wche0 = rows.front()[kWche];
    ASSERT_GT(wche0, 0.0);
    double worst = 0.0;
    bool burnt = false;
    for (const auto& row : rows) {
        worst = std::max(worst, std::abs(energy_sum(row) - e0) / e0);
        EXPECT_EQ(row[kWflux], 0.0) << row[0];
        if (row[0] <= 2.0e-5 && row[kWche] < 0.01 * wche0) burnt = true;
    }
    EXPECT_LT(worst, 0.005);
    EXPECT_TRUE(burnt);
    EXPECT_GT(rows.back()[28], 0.0); // gas collisions

    const auto subs = sub_domain_rows(r.file("particle_sub_domain.out"));
    ASSERT_EQ(subs.size(), rows.size());
    ASSERT_EQ(subs.front().size(), 2u);
    for (const auto& at : subs)
        for (std::size_t k = 0; k < 2; ++k)
            EXPECT_NEAR(at[k].mass, subs.front()[k].mass, 1e-6 * subs.front()[k].mass) << at[k].t;
}

TEST(ParticleStepRun, OpenFacesLetTheGasOutAndBookItsEnergy) {
    DeckRun r;
    run_deck_text(r, edited(slurp(kBlastBox), "0, 0, 0, 0, 0, 0", "2.0e-4", "5000"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = result_rows(r.file("particle_domain.out"));
    ASSERT_GT(rows.size(), 20u);
    const double e0 = energy_sum(rows.front());
    double worst = 0.0;
    for (const auto& row : rows)
        worst = std::max(worst, std::abs(energy_sum(row) - e0) / e0);
    EXPECT_LT(worst, 0.005);
    EXPECT_EQ(rows.front()[kWflux], 0.0);
    EXPECT_GT(rows.back()[kWflux], 0.1 * e0);
    const auto subs = sub_domain_rows(r.file("particle_sub_domain.out"));
    ASSERT_FALSE(subs.empty());
    const long n0 = subs.front()[0].count + subs.front()[1].count;
    const long n1 = subs.back()[0].count + subs.back()[1].count;
    EXPECT_LT(n1, n0);
}

// Soil grains behind a charge: the soil contact histories are kept per particle, so a run
// with gas before the soil must not write past them into the other particle arrays (which once
// killed every particle in the first cycle and zeroed the chemical energy).
TEST(ParticleStepRun, SoilBehindAChargeKeepsItsParticlesAndEnergy) {
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/benchmark/t4.k");
    deck.replace(deck.find("term = 2.0e-3"), 13, "term = 4.0e-6");
    deck.replace(deck.find("np   = 500000"), 13, "np   = 20000");
    DeckRun r;
    run_deck_text(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = result_rows(r.file("particle_domain.out"));
    ASSERT_GT(rows.size(), 10u);
    const double wche0 = rows.front()[kWche], e0 = energy_sum(rows.front());
    ASSERT_GT(wche0, 0.0);
    for (const auto& row : rows)
        EXPECT_NEAR(energy_sum(row), e0, 0.005 * e0) << row[0];
    EXPECT_LT(rows.back()[kWche], wche0); // the charge has started to burn

    const auto subs = sub_domain_rows(r.file("particle_sub_domain.out"));
    ASSERT_EQ(subs.size(), rows.size());
    ASSERT_EQ(subs.front().size(), 2u);
    for (const auto& first : subs.front())
        ASSERT_GT(first.count, 0);
    for (const auto& at : subs) {
        ASSERT_EQ(at.size(), 2u) << at.front().t;
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(at[k].count, subs.front()[k].count) << at[k].t;
            EXPECT_NEAR(at[k].mass, subs.front()[k].mass, 1e-6 * subs.front()[k].mass) << at[k].t;
        }
    }
}

// A charge inside a soil bed in a closed box: the gas drives the grains into each other and
// the walls. The run's own account (energy.out's particle columns) must see the totals of
// particle_domain.out; it once stayed 0, so the energy balance knew nothing of the particles.
TEST(ParticleStepRun, ChargeInSoilIsSeenByTheRunsEnergyAccount) {
    DeckRun r;
    run_deck_text(r, slurp(std::string(TERVANE_TEST_DECKS) + "/particles/soil_charge_box.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = result_rows(r.file("particle_domain.out"));
    ASSERT_GT(rows.size(), 20u);
    const double e0 = energy_sum(rows.front());
    ASSERT_GT(e0, 0.0);
    constexpr std::size_t kWks = 6, kWes = 7, kWfs = 8;
    EXPECT_GT(rows.back()[kWks], 0.05 * e0); // the grains move, push and rub
    EXPECT_GT(rows.back()[kWes], 0.0);
    EXPECT_GT(rows.back()[kWfs], 0.0);

    // energy.out: internal, kinetic, flux and particle-structure dissipated (columns 18 to 21,
    // from 1). A cycle writes its text lines before its particle step, so energy.out at a time
    // holds the particle totals of the line before it (the deck writes every cycle).
    const auto account = result_rows(r.file("energy.out"));
    ASSERT_GT(account.size(), 20u);
    std::size_t matched = 0;
    for (const auto& a : account) {
        ASSERT_EQ(a.size(), 31u);
        const auto at =
            std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row[0] == a[0]; });
        if (at == rows.end() || at == rows.begin()) continue;
        ++matched;
        const auto& p = *(at - 1);
        EXPECT_GT(a[17], 0.0) << a[0];
        EXPECT_NEAR(a[17] + a[18] + a[19] + a[20], energy_sum(p), 1e-4 * e0) << a[0];
        EXPECT_NEAR(a[18], p[1] + p[3] + p[6] + p[10], 1e-4 * e0) << a[0]; // kinetic
        EXPECT_EQ(a[19], p[kWflux]) << a[0];
    }
    EXPECT_GT(account.back()[18], 0.05 * e0);
    EXPECT_GE(matched, 20u);
}

// A detonation whose time is a function lights the charge only once the function turns
// positive, at 2e-5: the chemical energy stays until then and is spent afterwards.
TEST(ParticleStepRun, TriggerFunctionLightsTheChargeWhenItTurnsPositive) {
    std::string deck = edited(slurp(kBlastBox), "1, 1, 1, 1, 1, 1", "6.0e-5", "4000");
    deck.replace(deck.find("0.5, 0.5, 0.5\n"), 14, "0.5, 0.5, 0.5, fcn(9)\n");
    DeckRun r;
    run_deck_text(r, tervane::testing::with_before_end(deck, "*FUNCTION\n9\nt - 2.0e-5\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = result_rows(r.file("particle_domain.out"));
    ASSERT_GT(rows.size(), 10u);
    const double wche0 = rows.front()[kWche], e0 = energy_sum(rows.front());
    ASSERT_GT(wche0, 0.0);
    for (const auto& row : rows) {
        if (row[0] <= 2.0e-5) {
            EXPECT_NEAR(row[kWche], wche0, 1e-6 * wche0) << row[0];
        }
        EXPECT_NEAR(energy_sum(row), e0, 0.005 * e0) << row[0];
    }
    EXPECT_LT(rows.back()[kWche], 0.01 * wche0);
}

// A detonation point given by three functions: when the trigger fires, the charge lights where
// they point, as it does from the same point given by numbers (off the charge's centre, so a
// point taken from anywhere else burns differently).
TEST(ParticleStepRun, DetonationPointGivenByFunctionsLightsTheChargeThere) {
    std::string deck = edited(slurp(kBlastBox), "1, 1, 1, 1, 1, 1", "6.0e-5", "4000");
    const std::string point = "0.5, 0.5, 0.5\n";
    std::string numbers = deck, functions = deck;
    numbers.replace(numbers.find(point), point.size(), "0.5, 0.5, 0.46, fcn(9)\n");
    functions.replace(functions.find(point), point.size(), "fcn(10), fcn(11), fcn(12), fcn(9)\n");
    const std::string trigger = "*FUNCTION\n9\nt - 2.0e-5\n";
    DeckRun by_numbers, by_functions;
    run_deck_text(by_numbers, tervane::testing::with_before_end(numbers, trigger));
    run_deck_text(by_functions,
                  tervane::testing::with_before_end(
                      functions, trigger + "*FUNCTION\n10\n0.5\n*FUNCTION\n11\n0.5\n"
                                           "*FUNCTION\n12\n0.46\n"));
    ASSERT_EQ(by_numbers.res.exitCode, 0) << by_numbers.res.err;
    ASSERT_EQ(by_functions.res.exitCode, 0) << by_functions.res.err;
    const std::string a = by_numbers.file("particle_domain.out");
    const auto rows = result_rows(a);
    ASSERT_GT(rows.size(), 10u);
    EXPECT_LT(rows.back()[kWche], 0.01 * rows.front()[kWche]);
    EXPECT_TRUE(a == by_functions.file("particle_domain.out"));
}

TEST(ParticleStepRun, OneAndEightThreadsWriteTheSameBytes) {
    const std::string deck = edited(slurp(kBlastBox), "1, 1, 1, 1, 1, 1", "5.0e-5", "4000");
    DeckRun one, eight;
    run_deck_text(one, tervane::testing::with_before_end(deck, "*SMP\n1\n"));
    run_deck_text(eight, tervane::testing::with_before_end(deck, "*SMP\n8\n"));
    ASSERT_EQ(one.res.exitCode, 0) << one.res.err;
    ASSERT_EQ(eight.res.exitCode, 0) << eight.res.err;
    const std::string a = one.file("particle_domain.out");
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == eight.file("particle_domain.out"));
}

// A motion command on the air's geometry holds every air particle: the dynamics of a cycle
// may still push them, the next step takes them back, so the sub-domain ends at rest; free,
// it keeps its thermal drift.
TEST(ParticleStepRun, MotionCommandOnAGeometryHoldsItsParticles) {
    const std::string air = slurp(std::string(TERVANE_TEST_DECKS) + "/particles/air_box.k");
    DeckRun held, free;
    run_deck_text(held, tervane::testing::with_before_end(air, "*BC_MOTION\nG, 1, XYZ, 0\n"));
    run_deck_text(free, air);
    ASSERT_EQ(held.res.exitCode, 0) << held.res.out << held.res.err;
    ASSERT_EQ(free.res.exitCode, 0) << free.res.out << free.res.err;
    const auto h = result_rows(held.file("particle_sub_domain.out"));
    const auto f = result_rows(free.file("particle_sub_domain.out"));
    ASSERT_FALSE(h.empty());
    ASSERT_FALSE(f.empty());
    for (std::size_t k = 3; k <= 8; ++k) {
        EXPECT_EQ(h.back()[k], 0.0) << k;
        EXPECT_NE(f.back()[k], 0.0) << k;
    }
    EXPECT_EQ(h.back()[2], f.back()[2]); // the mass
}

TEST(ParticleStepRun, CeramicAndMirroredSphCubesRun) {
    const std::string cube = slurp(std::string(TERVANE_TEST_DECKS) + "/particles/sph_cube.k");
    std::string ceramic = cube;
    const std::string fluid = "*MAT_FLUID\n1, 1000.0, 2.25e9\n";
    ceramic.replace(ceramic.find(fluid), fluid.size(),
                    "*MAT_JH_CERAMIC\n1, 3215, 1.935e11, 0, 0, 0, 0\n"
                    "0.96, 0.35, 0, 1.0, 0.65, 1.0, 3.7e8, 0\n"
                    "1.17e10, 0, 1.0, 0.48, 0.48, 2.204e11, 3.61e11, 0\n0, 0, 0, 0, 0\n");
    std::string mirrored = cube;
    mirrored.replace(mirrored.find("*END"), 4, "*BC_SYMMETRY\nX, 0, 0, 0, 0.0\n*END");
    // Every SPH material type has its particle model, and SPH particles meet their mirror
    // images at symmetry planes.
    for (const std::string* deck : {&ceramic, &mirrored}) {
        DeckRun r;
        run_deck_text(r, *deck);
        EXPECT_EQ(r.res.exitCode, 0) << r.res.err;
    }
}

} // namespace
