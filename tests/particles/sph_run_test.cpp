// Whole runs of SPH particles on the host: a water column hitting a wall, on one and on eight
// threads, half a column at a symmetry plane against the whole one, a metal liner driven by
// explosive gas (also until it thins), a metal bar below its yield stress, a high-strength-steel
// column squeezed between two plates, the run-time clean-ups, and a column continued from its
// dump.
#include "support/deck_edit.hpp"
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

using tervane::testing::DeckRun;
using tervane::testing::replaced;
using tervane::testing::run_deck_in;
using tervane::testing::run_deck_text;
using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::with_before_end;

const std::string kDecks = TERVANE_TEST_DECKS;

// Columns of particle_domain.out.
constexpr std::size_t kWksph = 10, kWesph = 11, kWdsph = 12, kWpsph = 13, kWcont = 15;
constexpr std::size_t kIxsph = 25;
// Kinetic energy column of particle_sub_domain.out.
constexpr std::size_t kSubWk = 9;

double sph_energy(const std::vector<double>& r) {
    return r[kWksph] + r[kWesph] + r[kWdsph] + r[kWpsph] + r[kWcont];
}

// 0.2 m of water moving at 10 m/s onto the closed face x = 0: behind the pressure wave the
// water stands, so its momentum rises at rho c v0 A; the energy moves into compression, and
// the particles held at the faces carry no kinetic energy along their held axes. The layers at
// the side walls, whose kernel sums lack the far side, store only the work the forces do on
// them, so the energy sum holds within 1 % (it rose by 1.5 % when they stored more).
TEST(SphRun, WaterColumnStopsAtTheWallAlikeOnAnyThreadCount) {
    const std::string deck = slurp(kDecks + "/particles/water_column.k");
    DeckRun one, eight;
    run_deck_text(one, with_before_end(deck, "*SMP\n1\n"));
    run_deck_text(eight, with_before_end(deck, "*SMP\n8\n"));
    ASSERT_EQ(one.res.exitCode, 0) << one.res.out << one.res.err;
    ASSERT_EQ(eight.res.exitCode, 0) << eight.res.err;
    const std::string text = one.file("particle_domain.out");
    EXPECT_TRUE(text == eight.file("particle_domain.out"));
    const auto rows = result_rows(text);
    ASSERT_GT(rows.size(), 15u);
    // From the fifth line on, past the start-up of the wave.
    const auto& a = rows[4];
    const auto& b = rows.back();
    ASSERT_GT(b[0] - a[0], 8e-6);
    const double force = (b[kIxsph] - a[kIxsph]) / (b[0] - a[0]);
    const double rho_c_v_A = 1000.0 * 1500.0 * 10.0 * 0.02 * 0.02;
    // At this coarse spacing (eight particles across) the front runs a little slow.
    EXPECT_NEAR(force, rho_c_v_A, 0.1 * rho_c_v_A);
    EXPECT_LT(rows.front()[kIxsph], -0.75);
    const double e0 = sph_energy(rows.front());
    for (const auto& r : rows)
        EXPECT_NEAR(sph_energy(r), e0, 0.01 * e0) << r[0];
    EXPECT_GT(b[kWesph], 0.05 * e0); // compression stored
    // The layers held at the faces are put back every cycle: the kinetic energy of the domain
    // line is that of the velocities the particles keep, as the sub-domain line sums them
    // (both printed to five digits).
    const auto sub = result_rows(one.file("particle_sub_domain.out"));
    ASSERT_EQ(sub.size(), rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        ASSERT_EQ(sub[k][0], rows[k][0]);
        EXPECT_NEAR(rows[k][kWksph], sub[k][kSubWk], 1.5e-4 * sub[k][kSubWk]) << rows[k][0];
    }
}

// Half a column against the symmetry plane y = 0 (walls on its other faces) is the whole
// mirrored column: doubled, its momentum rise, compression energy and energy sum follow the
// whole one's line by line. Both keep their energy sums (five particles across: most of them
// lie in the wall layers).
TEST(SphRun, HalfColumnAtASymmetryPlaneActsAsTheWholeColumn) {
    const std::string half = slurp(kDecks + "/particles/water_column_half.k");
    std::string whole = replaced(half, "0, 0, 1250\n", "0, 0, 2500\n");
    whole = replaced(whole, "0, 0, 0, 0.2, 0.01, 0.01\n", "0, -0.01, 0, 0.2, 0.01, 0.01\n");
    whole = replaced(whole, "0, 0, 0, 0.1, 0.01, 0.01\n", "0, -0.01, 0, 0.1, 0.01, 0.01\n");
    whole = replaced(whole, "*BC_SYMMETRY\nY, 0, 0, 0, 0.0\n", "");
    DeckRun h, w;
    run_deck_text(h, half);
    run_deck_text(w, whole);
    ASSERT_EQ(h.res.exitCode, 0) << h.res.err;
    ASSERT_EQ(w.res.exitCode, 0) << w.res.err;
    const auto hr = result_rows(h.file("particle_domain.out"));
    const auto wr = result_rows(w.file("particle_domain.out"));
    ASSERT_EQ(hr.size(), wr.size());
    ASSERT_GT(hr.size(), 10u);
    const double rise = wr.back()[kIxsph] - wr.front()[kIxsph];
    // The wave has stored a good share of the energy by the end.
    ASSERT_GT(wr.back()[kWesph], 0.1 * sph_energy(wr.front()));
    const double rho_c_v_A = 1000.0 * 1500.0 * 10.0 * 0.02 * 0.01;
    ASSERT_GT(rise, 0.5 * rho_c_v_A * (wr.back()[0] - wr.front()[0]));
    for (std::size_t k = 0; k < hr.size(); ++k) {
        const auto &a = hr[k], &b = wr[k];
        ASSERT_EQ(a[0], b[0]);
        EXPECT_NEAR(2.0 * (a[kIxsph] - hr.front()[kIxsph]), b[kIxsph] - wr.front()[kIxsph],
                    0.02 * rise)
            << a[0];
        EXPECT_NEAR(2.0 * a[kWesph], b[kWesph], 0.02 * wr.back()[kWesph]) << a[0];
        EXPECT_NEAR(2.0 * sph_energy(a), sph_energy(b), 0.01 * sph_energy(b)) << a[0];
        EXPECT_NEAR(sph_energy(a), sph_energy(hr.front()), 0.01 * sph_energy(hr.front())) << a[0];
        EXPECT_NEAR(sph_energy(b), sph_energy(wr.front()), 0.01 * sph_energy(wr.front())) << b[0];
    }
}

// Particle counts of the sub-domain line (the last column) after the clean-up time.
std::vector<double> counts_after(const std::string& text, double t) {
    std::vector<double> out;
    for (const auto& r : result_rows(text))
        if (r[0] > t) out.push_back(r.back());
    return out;
}

TEST(SphRun, CleanupsTakeParticlesOutOfPlay) {
    struct Case {
        const char* name;
        const char* commands;
        double left;
    };
    const Case cases[] = {
        // The half of the column nearer the wall lies inside geometry 2.
        {"geometry",
         "*PARTICLE_DOMAIN_CLEANUP\n1, 5.0e-6, 2, 0\n*GEOMETRY_BOX\n2\n0, 0, 0, 0.1, 0.02, 0.02\n",
         5000.0},
        // The column moves against +x: its one fragment is too slow in that direction.
        {"direction", "*PARTICLE_DOMAIN_CLEANUP\n1, 5.0e-6, 0, 0, 0, 0, 1.0e-3\n1, 0, 0\n", 0.0},
        // Without thresholds the largest fragment, the whole column, stays.
        {"largest", "*PARTICLE_DOMAIN_CLEANUP\n1, 5.0e-6, 0, 0\n", 10000.0},
    };
    const std::string deck = slurp(kDecks + "/particles/water_column.k");
    for (const Case& c : cases) {
        DeckRun r;
        run_deck_text(r, with_before_end(deck, c.commands));
        ASSERT_EQ(r.res.exitCode, 0) << c.name << r.res.err;
        const auto n = counts_after(r.file("particle_sub_domain.out"), 5.0e-6);
        ASSERT_FALSE(n.empty()) << c.name;
        for (double k : n)
            EXPECT_EQ(k, c.left) << c.name;
    }
}

// A copper liner (metal model, yield from a function of the plastic strain) on an explosive
// core, shortened: the run goes through and the energy sum holds while the charge burns.
TEST(SphRun, ExplosivelyDrivenLinerKeepsItsEnergy) {
    std::string deck = slurp(kDecks + "/benchmark/t5.k");
    deck.replace(deck.find("term = 3.2e-5"), 13, "term = 3.0e-6");
    deck.replace(deck.find("N    = 2.5e5"), 12, "N    = 1.0e4");
    DeckRun r;
    run_deck_text(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = result_rows(r.file("particle_domain.out"));
    ASSERT_GT(rows.size(), 10u);
    const auto sum = [](const std::vector<double>& row) {
        double s = 0.0;
        for (std::size_t k = 1; k <= 15; ++k)
            s += row[k];
        return s;
    };
    const double e0 = sum(rows.front());
    for (const auto& row : rows)
        EXPECT_NEAR(sum(row), e0, 0.02 * e0) << row[0];
    EXPECT_GT(rows.back()[kWksph], 0.0); // the liner moves
    EXPECT_GT(rows.back()[kWpsph], 0.0); // and yields
}

// The liner of the test above, coarser, until it has thinned and yielded: its particles' work
// volumes change by some per cent, and the energies they store change only with the work the
// forces do on them, so the energy sum of the charge and the liner holds within 0.05 % (it fell
// by 0.19 % when the stored energies rescaled with the volumes), on any thread count.
TEST(SphRun, ThinningLinerStoresOnlyTheWorkDoneOnIt) {
    std::string deck = slurp(kDecks + "/benchmark/t5.k");
    deck.replace(deck.find("term = 3.2e-5"), 13, "term = 1.0e-5");
    deck.replace(deck.find("N    = 2.5e5"), 12, "N    = 4.0e3");
    DeckRun one, four;
    run_deck_text(one, with_before_end(deck, "*SMP\n1\n"));
    run_deck_text(four, with_before_end(deck, "*SMP\n4\n"));
    ASSERT_EQ(one.res.exitCode, 0) << one.res.out << one.res.err;
    ASSERT_EQ(four.res.exitCode, 0) << four.res.err;
    const std::string text = one.file("particle_domain.out");
    EXPECT_TRUE(text == four.file("particle_domain.out"));
    const auto rows = result_rows(text);
    ASSERT_GT(rows.size(), 10u);
    const auto sum = [](const std::vector<double>& row) {
        double s = 0.0;
        for (std::size_t k = 1; k <= 15; ++k)
            s += row[k];
        return s;
    };
    const double e0 = sum(rows.front());
    for (const auto& row : rows)
        EXPECT_NEAR(sum(row), e0, 5e-4 * e0) << row[0];
    // Past the start-up, the liner stores a share of the charge's energy and yields.
    EXPECT_GT(rows.back()[kWesph], 0.005 * e0);
    EXPECT_GT(rows.back()[kWpsph], 0.1 * rows.back()[kWesph]);
}

// A metal bar against the wall at about a fifth of its first yield stress: the particles start
// from the flow stress of the curve, so the run is the one of a bar that never yields, while a
// curve that starts near 0 lets the bar yield and store less elastic energy. The elastic bar
// keeps its energy sum: the stored energy of its wall layers is the work done on them.
TEST(SphRun, MetalBarBelowItsYieldStressStaysElastic) {
    const std::string deck = slurp(kDecks + "/particles/sph_metal_bar.k");
    const auto with_curve = [&deck](const char* first, const char* second) {
        std::string d = deck;
        d.replace(d.find("0, 200e6"), 8, first);
        d.replace(d.find("1, 400e6"), 8, second);
        return d;
    };
    DeckRun bar, strong, weak;
    run_deck_text(bar, deck);
    run_deck_text(strong, with_curve("0, 1e12", "1, 2e12"));
    run_deck_text(weak, with_curve("0, 1e3", "1, 2e3"));
    for (const DeckRun* r : {&bar, &strong, &weak})
        ASSERT_EQ(r->res.exitCode, 0) << r->res.out << r->res.err;
    const std::string text = bar.file("particle_domain.out");
    const auto rows = result_rows(text);
    ASSERT_GT(rows.size(), 10u);
    EXPECT_GT(rows.back()[kWesph], 0.1 * rows.front()[kWksph]); // the bar is compressed
    for (const auto& r : rows)
        EXPECT_NEAR(sph_energy(r), sph_energy(rows.front()), 0.01 * sph_energy(rows.front()))
            << r[0];
    EXPECT_TRUE(text == strong.file("particle_domain.out"));
    const auto soft = result_rows(weak.file("particle_domain.out"));
    ASSERT_EQ(soft.size(), rows.size());
    EXPECT_LT(soft.back()[kWesph], 0.97 * rows.back()[kWesph]);
}

// An HSS column tied to a held plate and to one pushed at 2 m/s: the middle particle is in
// uniaxial compression (its pressure a third of its effective stress), so its axial stress, the
// deviator's axial part minus the pressure, follows the hardening law A + B ep^n once it yields.
TEST(SphRun, HssColumnSqueezedBetweenPlatesFlowsAtItsHardeningStress) {
    DeckRun run;
    run_deck_text(run, slurp(kDecks + "/particles/sph_hss_column.k"));
    ASSERT_EQ(run.res.exitCode, 0) << run.res.out << run.res.err;
    constexpr std::size_t kSigEff = 12, kPressure = 13, kPlastic = 14;
    constexpr double kA = 200e6, kB = 400e6, kN = 0.5;
    const auto rows = result_rows(run.file("sph_sensor.out"));
    ASSERT_GT(rows.size(), 10u);
    std::size_t yielded = 0;
    for (const auto& r : rows) {
        const double ep = r[kPlastic];
        if (ep < 5e-4) continue;
        ++yielded;
        const double axial = -(2.0 / 3.0 * r[kSigEff] + r[kPressure]);
        EXPECT_NEAR(3.0 * r[kPressure] / r[kSigEff], 1.0, 0.02) << r[0];
        EXPECT_NEAR(-axial / (kA + kB * std::pow(ep, kN)), 1.0, 0.02) << r[0];
    }
    EXPECT_GE(yielded, 5u);
    EXPECT_GT(rows.back()[kPlastic], 3e-3); // well into the hardening range
}

// A column continued from the dump half-way: the continued run keeps the neighbour capacity and
// the other domain values of the first one, and its results are those of the uninterrupted run.
// With an artificial shear stiffness the water's particles also carry the deviatoric strain they
// accumulated across the dump.
TEST(SphRun, ColumnContinuedFromItsDumpGivesTheUninterruptedResults) {
    const std::string column = slurp(kDecks + "/particles/sph_column_dump.k");
    const std::string stiff =
        replaced(column, "1, 1000, 2.25e9\n", "1, 1000, 2.25e9, 0, -1e20, 0, 0\n2e8\n");
    const struct {
        const char* name;
        std::string deck;
    } cases[] = {{"water", column},
                 {"shear-stiff water, 1 thread", with_before_end(stiff, "*SMP\n1\n")},
                 {"shear-stiff water, 4 threads", with_before_end(stiff, "*SMP\n4\n")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tervane::testing::TempDir dir;
        const auto a = run_deck_in(dir.path() / "A", c.deck);
        ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
        std::filesystem::create_directories(dir.path() / "B");
        const auto b =
            run_program(TERVANE_EXE, {"-d", "A/out/tervane_database01.bin", "-o", "B"}, dir.str());
        ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
        for (const char* name :
             {"particle_domain.out", "particle_sub_domain.out", "energy.out", "tervane.trv"}) {
            const std::string first = slurp((dir.path() / "A" / "out" / name).string());
            EXPECT_FALSE(first.empty()) << name;
            EXPECT_TRUE(first == slurp((dir.path() / "B" / name).string())) << name << " differs";
        }
    }
}

} // namespace
