// Whole runs of the closed-box charge with GPU particles, which run the device step on a host
// device: the energy account, the burn, the thread count, the host dynamics as reference, and
// runs continued from their dumps.
#include "support/deck_edit.hpp"
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using tervane::testing::DeckRun;
using tervane::testing::replaced;
using tervane::testing::run_deck_in;
using tervane::testing::run_deck_text;
using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::with_before_end;

const std::string kBlastBox = std::string(TERVANE_TEST_DECKS) + "/particles/blast_box.k";
constexpr std::size_t kWche = 5, kCollisions = 28;

double energy_sum(const std::vector<double>& row) {
    double s = 0.0;
    for (std::size_t k = 1; k <= 15; ++k)
        s += row[k];
    return s;
}

std::string on_device(std::string deck) {
    return "*GPU\n0, 0, 1\n" + deck;
}

std::string shortened(std::string deck, const char* end, const char* count) {
    deck.replace(deck.find("\n1.0e-3\n"), 8, std::string("\n") + end + "\n");
    deck.replace(deck.find("0, 0, 20000"), 11, std::string("0, 0, ") + count);
    return deck;
}

struct Account {
    double worst = 0.0; // largest relative drift of the energy sum
    bool burnt = false; // Wche below 1 % of its start by 2.0e-5
    double air = 0.0;   // energy in the air at the end (Wka + Wia)
    double collisions = 0.0;
};

Account account(const std::string& text) {
    Account a;
    const auto rows = result_rows(text);
    if (rows.empty()) return a;
    const double e0 = energy_sum(rows.front()), wche0 = rows.front()[kWche];
    for (const auto& row : rows) {
        a.worst = std::max(a.worst, std::abs(energy_sum(row) - e0) / e0);
        if (row[0] <= 2.0e-5 && row[kWche] < 0.01 * wche0) a.burnt = true;
    }
    a.air = rows.back()[1] + rows.back()[2];
    a.collisions = rows.back()[kCollisions];
    return a;
}

// The charge in a smaller box of 4000 particles to 5.0e-5 (the whole deck is out of reach of
// a host device: the dense charge puts thousands of particles in a cell of the air's size).
TEST(ParticleDeviceRun, ClosedBoxKeepsItsEnergyAndBurnsLikeTheHostStep) {
    const std::string deck = shortened(slurp(kBlastBox), "5.0e-5", "4000");
    DeckRun one, eight, host;
    run_deck_text(one, on_device(with_before_end(deck, "*SMP\n1\n")));
    ASSERT_EQ(one.res.exitCode, 0) << one.res.out << one.res.err;
    EXPECT_NE(one.res.out.find("the GPU phases run on host devices"), std::string::npos);
    const std::string text = one.file("particle_domain.out");
    const Account d = account(text);
    EXPECT_LT(d.worst, 0.005);
    EXPECT_TRUE(d.burnt);
    EXPECT_GT(d.collisions, 0.0);

    run_deck_text(eight, on_device(with_before_end(deck, "*SMP\n8\n")));
    ASSERT_EQ(eight.res.exitCode, 0) << eight.res.err;
    EXPECT_TRUE(text == eight.file("particle_domain.out"));

    // The two steps are different algorithms (and their flow estimates differ); they agree on
    // how much of the charge's energy has reached the air.
    run_deck_text(host, with_before_end(deck, "*SMP\n1\n"));
    ASSERT_EQ(host.res.exitCode, 0) << host.res.err;
    const Account h = account(host.file("particle_domain.out"));
    EXPECT_NEAR(d.air, h.air, 0.25 * h.air);
}

// A charge that is never detonated lights only where colliding air heats it above its ignition
// temperature: well below the air's temperature the struck particles light and the burn runs on
// into the charge; with none (0), or one above what the air brings (250 K at the charge's face,
// where the measure mixes air and resting charge), the charge stays whole. A small dense box,
// so that the air reaches the charge within the run.
TEST(ParticleDeviceRun, AnUnlitChargeLightsOnlyWhereCollisionsHeatItAboveItsIgnition) {
    struct Case {
        const char* ignition;
        bool lights;
    };
    const Case cases[] = {{"50.0", true}, {"0.0", false}, {"250.0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ignition);
        const std::string deck = std::string("*UNIT_SYSTEM\nSI\n*TIME\n2.0e-5\n*OUTPUT\n") +
                                 "1.0e-3, 2.0e-6, 1.0\n*PARTICLE_DOMAIN\n0, 0, 4000\n" +
                                 "0.35, 0.35, 0.35, 0.65, 0.65, 0.65\n1, 1, 1, 1, 1, 1\n" +
                                 "*PARTICLE_AIR\n1, 3000\nAIR\n*PARTICLE_HE\n2, 1000\n" +
                                 "TNT, 1, 0.0, 0.0, " + c.ignition + "\n*GEOMETRY_BOX\n1\n" +
                                 "0.45, 0.45, 0.45, 0.55, 0.55, 0.55\n*END\n";
        DeckRun run;
        run_deck_text(run, on_device(deck));
        ASSERT_EQ(run.res.exitCode, 0) << run.res.err;
        const auto rows = result_rows(run.file("particle_domain.out"));
        ASSERT_GE(rows.size(), 2u);
        const double start = rows.front()[kWche], end = rows.back()[kWche];
        ASSERT_GT(start, 0.0);
        EXPECT_GT(rows.back()[kCollisions], 0.0);
        if (c.lights)
            EXPECT_LT(end, 0.1 * start);
        else
            EXPECT_EQ(end, start);
    }
}

// A run of GPU particles dumped half-way and continued from the dump is the uninterrupted run:
// the continued particles step on the device again, with what the module carries from step to
// step (the collision search's sweep signs follow its step count), so every result file is the
// uninterrupted run's. The charge on one and on three threads; an SPH column, whose module
// takes its stresses and history up from the dump.
TEST(ParticleDeviceRun, ARunContinuedFromItsDumpGivesTheUninterruptedResults) {
    const std::string blast = replaced(shortened(slurp(kBlastBox), "2.0e-5", "2000"),
                                       "1.0e-3, 2.0e-6, 1.0\n", "1.0e-6, 1.0e-6, 1.0e-5\n");
    struct Case {
        const char* name;
        std::string deck;
    };
    const Case cases[] = {{"charge, 1 thread", on_device(with_before_end(blast, "*SMP\n1\n"))},
                          {"charge, 3 threads", on_device(with_before_end(blast, "*SMP\n3\n"))},
                          {"SPH column", on_device(slurp(std::string(TERVANE_TEST_DECKS) +
                                                         "/particles/sph_column_dump.k"))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tervane::testing::TempDir dir;
        const auto a = run_deck_in(dir.path() / "A", c.deck);
        ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
        std::filesystem::create_directories(dir.path() / "B");
        const auto b =
            run_program(TERVANE_EXE, {"-d", "A/out/tervane_database01.bin", "-o", "B"}, dir.str());
        ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
        // The module's rows: the continued particles stepped on the device.
        EXPECT_NE(slurp((dir.path() / "B" / "gpu.info").string()).find("   collision"),
                  std::string::npos);
        for (const char* name : {"particle_domain.out", "particle_sub_domain.out", "energy.out",
                                 "part.out", "tervane.trv"}) {
            const std::string first = slurp((dir.path() / "A" / "out" / name).string());
            EXPECT_FALSE(first.empty()) << name;
            EXPECT_TRUE(first == slurp((dir.path() / "B" / name).string())) << name << " differs";
        }
    }
}

// What a step leaves to the next one per particle goes across a dump too: the flow velocity of
// the gas once so few gas particles remain that the flow is no longer followed (the rest still
// collide with the soil grains in it), the impulse records of water particles struck by air
// particles, which the next step applies, and the deviatoric strain a water with an artificial
// shear stiffness accumulates, on the device and on the host. Each case is dumped in that state
// and continued; the host step of the water block, which applies those impulses at once, as
// reference.
TEST(ParticleDeviceRun, AContinuedRunKeepsTheFrozenFlowAndThePendingPairImpulses) {
    const std::string decks = std::string(TERVANE_TEST_DECKS) + "/particles/";
    const std::string gas = slurp(decks + "gas_leaving_soil_dump.k");
    const std::string water = slurp(decks + "sph_block_in_air_dump.k");
    const std::string stiff =
        replaced(water, "1, 1000, 2.25e9\n", "1, 1000, 2.25e9, 0, -1e20, 0, 0\n2e8\n");
    struct Case {
        const char* name;
        std::string deck;
        double dump; // time of the dump
        bool frozen; // the gas has left by then
    };
    const Case cases[] = {
        {"gas over soil, 1 thread", on_device(with_before_end(gas, "*SMP\n1\n")), 2.8e-4, true},
        {"gas over soil, 4 threads", on_device(with_before_end(gas, "*SMP\n4\n")), 2.8e-4, true},
        {"water in air, 1 thread", on_device(with_before_end(water, "*SMP\n1\n")), 2.0e-6, false},
        {"water in air, 4 threads", on_device(with_before_end(water, "*SMP\n4\n")), 2.0e-6, false},
        {"water in air, host", with_before_end(water, "*SMP\n4\n"), 2.0e-6, false},
        {"shear-stiff water in air, 1 thread", on_device(with_before_end(stiff, "*SMP\n1\n")),
         2.0e-6, false},
        {"shear-stiff water in air, 4 threads", on_device(with_before_end(stiff, "*SMP\n4\n")),
         2.0e-6, false},
        {"shear-stiff water in air, host, 1 thread", with_before_end(stiff, "*SMP\n1\n"), 2.0e-6,
         false},
        {"shear-stiff water in air, host, 4 threads", with_before_end(stiff, "*SMP\n4\n"), 2.0e-6,
         false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tervane::testing::TempDir dir;
        const auto a = run_deck_in(dir.path() / "A", c.deck);
        ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
        if (c.frozen) {
            // Air and explosive in play (sub-domains 1 and 2) at the start and at the last line
            // before the dump: fewer than one in twenty are left.
            std::map<double, double> gas_in_play;
            for (const auto& row : result_rows(
                     slurp((dir.path() / "A" / "out" / "particle_sub_domain.out").string())))
                if (row.size() > 2 && row[1] <= 2.0) gas_in_play[row[0]] += row.back();
            ASSERT_FALSE(gas_in_play.empty());
            const double start = gas_in_play.begin()->second;
            const double before = std::prev(gas_in_play.upper_bound(c.dump))->second;
            EXPECT_GT(start, 1000.0);
            EXPECT_LT(20.0 * before, start);
            EXPECT_GT(before, 0.0);
        }
        std::filesystem::create_directories(dir.path() / "B");
        const auto b =
            run_program(TERVANE_EXE, {"-d", "A/out/tervane_database01.bin", "-o", "B"}, dir.str());
        ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
        for (const char* name :
             {"particle_domain.out", "particle_sub_domain.out", "energy.out", "part.out"}) {
            const std::string first = slurp((dir.path() / "A" / "out" / name).string());
            EXPECT_FALSE(first.empty()) << name;
            EXPECT_TRUE(first == slurp((dir.path() / "B" / name).string())) << name << " differs";
        }
    }
}

} // namespace
