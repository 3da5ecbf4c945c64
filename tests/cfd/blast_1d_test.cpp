// The one-dimensional blast: set-up of the charge on the radial grid, the HLL flux, the step
// size and burn, the air-blast detection on small arrays; whole runs for the air-blast figures
// of a 2 kg TNT surface burst, the files and their schedules, bad input, and the mapping of a
// profile into a CFD grid.
#include "cfd/blast_1d.hpp"
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane;
using namespace tervane::testing;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/cfd/";

std::string deck_text(const std::string& name) {
    std::ifstream in(kDecks + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::vector<std::vector<double>> rows(const std::string& text) {
    std::vector<std::vector<double>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line[0] == '*' || line[0] == '"') continue;
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream f(line);
        std::vector<double> v;
        double x = 0;
        while (f >> x)
            v.push_back(x);
        out.push_back(v);
    }
    return out;
}

std::size_t line_count(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A run on arrays of its own: TNT in air, SI.
struct Arrays {
    std::vector<double> r, P, U, Q, F, vol, pos, neg, dur, peak, imp, shock;
    Blast1dRun run;
    explicit Arrays(std::int32_t n, double mass = 0.0, std::int32_t type = 0) {
        r.assign(n + 1, 0);
        P.assign(n + 2, 0);
        U.assign(4 * n + 8, 0);
        Q.assign(4 * n, 0);
        F.assign(4 * n + 4, 0);
        for (auto* a : {&vol, &dur, &peak, &imp, &shock})
            a->assign(n, 0);
        pos.assign(2 * n, 0);
        neg.assign(2 * n, 0);
        run.c.cell_count = n;
        run.c.simulation_type = type;
        run.c.explosive_mass = mass;
        run.c.outer_radius = 1.0;
        run.c.termination_radius = 0.9;
        run.c.switch_density = 10.0;
        run.m = Blast1dMaterial{1630, 3.712e11, 3.23e9, 4.15, 0.95,        0.3,    7.0e9,
                                6930, 711.14,   1.2,    1.4,  2.5e5 / 1.2, 711.14, 0};
        run.r = r.data();
        run.P = P.data();
        run.U = U.data();
        run.Q = Q.data();
        run.F = F.data();
        run.vol = vol.data();
        run.pos = pos.data();
        run.neg = neg.data();
        run.duration = dur.data();
        run.peak = peak.data();
        run.impulse = imp.data();
        run.shock = shock.data();
        run.t_end = 1.0;
    }
    double q(std::int32_t k, int j) const { return Q[4 * (k - 1) + j - 1]; }
};

} // namespace

TEST(Blast1dSetup, ChargeFractionsLightingAndDoubling) {
    // Type 1 doubles the mass: the same charge as type 0 with twice the mass.
    Arrays a(100, 10.0, 1), b(100, 20.0, 0);
    a.run.c.courant_number = 0.0;
    blast_1d_setup(a.run);
    blast_1d_setup(b.run);
    EXPECT_DOUBLE_EQ(a.run.r_c, b.run.r_c);
    EXPECT_DOUBLE_EQ(a.run.courant, 0.5);
    // r_c = (3 M / (4 pi rho_e))^(1/3) = 0.1430 for 20 kg: cells 1..14 full, cell 15 partial.
    EXPECT_NEAR(a.run.r_c, std::cbrt(3 * 20.0 / (4 * M_PI * 1630)), 1e-6);
    EXPECT_EQ(a.run.charge_cell, 14);
    for (std::int32_t k = 1; k <= 14; ++k)
        EXPECT_EQ(a.q(k, 1), 1.0) << k;
    const double ra = 0.14, rb = 0.15, rc = a.run.r_c;
    EXPECT_NEAR(a.q(15, 1), (rc * rc * rc - ra * ra * ra) / (rb * rb * rb - ra * ra * ra), 1e-12);
    EXPECT_EQ(a.q(16, 1), 0.0);
    // Initiation at the centre: cell k lights at (k - 1) dr / D, cell 1 at the detonation time.
    EXPECT_EQ(a.q(1, 2), 0.0);
    EXPECT_NEAR(a.q(11, 2), 0.1 / 6930, 1e-15);
    // The echo's mass: the charge's cells hold 20 kg of explosive.
    double he = 0;
    for (std::int32_t k = 1; k <= 100; ++k)
        he += a.vol[k - 1] * 1630 * a.q(k, 1);
    EXPECT_NEAR(he, 20.0, 1e-5);
    EXPECT_EQ(a.run.termination_cell, 90);

    // A hollow charge whose inner radius lies inside cell 3 gets the length fraction there, and
    // an initiation radius inside a cell leaves that cell lit at 0.
    Arrays h(100, 1.0);
    h.run.c.charge_inner_radius = 0.025;
    h.run.c.initiation_radius = 0.035;
    h.run.c.detonation_time = 1e-3;
    blast_1d_setup(h.run);
    EXPECT_EQ(h.q(2, 1), 0.0);
    EXPECT_NEAR(h.q(3, 1), 0.5, 1e-12);
    EXPECT_EQ(h.q(4, 1), 1.0);
    EXPECT_EQ(h.q(4, 2), 0.0); // 0.035 lies inside cell 4
    EXPECT_NEAR(h.q(3, 2), 1e-3 + 0.005 / 6930, 1e-15);
    EXPECT_NEAR(h.q(6, 2), 1e-3 + 0.015 / 6930, 1e-15);
}

TEST(Blast1dFlux, HllFluxMatchesPhysicalFluxAndCarriesProductsUpwind) {
    const double g = 1.4;
    // At rest and uniform: only the pressure term.
    const double rest[4] = {1.2, 0.0, 2.5e5, 0.0};
    double f[4];
    cfd_blast_1d_hll_flux(rest, rest, 1e5, 1e5, g, f);
    EXPECT_DOUBLE_EQ(f[0], 0.0);
    EXPECT_DOUBLE_EQ(f[1], 1e5);
    EXPECT_DOUBLE_EQ(f[2], 0.0);
    // Supersonic to the right: the left state's own flux, products at the left's fraction.
    const double left[4] = {1.0, 2000.0, 2.5e6 + 2.0e6, 0.25};
    const double right[4] = {1.2, 1.2 * 1500.0, 2.5e5 + 0.6 * 1500.0 * 1500.0, 0.0};
    cfd_blast_1d_hll_flux(left, right, 1.0e6, 1.0e5, g, f);
    EXPECT_DOUBLE_EQ(f[0], 2000.0);
    EXPECT_DOUBLE_EQ(f[1], 2000.0 * 2000.0 + 1.0e6);
    EXPECT_DOUBLE_EQ(f[2], (4.5e6 + 1.0e6) * 2000.0);
    EXPECT_DOUBLE_EQ(f[3], 2000.0 * 0.25);
    // Flow to the left through a subsonic face: products come from the right.
    const double l2[4] = {1.2, 0.0, 2.5e5, 0.5};
    const double r2[4] = {1.2, -60.0, 2.5e5 + 1500.0, 0.3};
    cfd_blast_1d_hll_flux(l2, r2, 1e5, 1e5, g, f);
    ASSERT_LT(f[0], 0.0);
    EXPECT_NEAR(f[3], f[0] * 0.3 / 1.2, 1e-12);
}

TEST(Blast1dSolver, GasAtRestStaysAndStepsOnItsSoundSpeed) {
    for (std::int32_t type : {0, 2}) {
        Arrays a(50, 0.0, type);
        blast_1d_setup(a.run);
        const std::vector<double> u0 = a.U;
        for (int s = 0; s < 20; ++s) {
            blast_1d_step_size(a.run);
            blast_1d_advance(a.run);
            blast_1d_detect(a.run);
            a.run.t += a.run.dt;
        }
        const double c = std::sqrt(1.4 * 0.4 * 2.5e5 / 1.2);
        EXPECT_NEAR(a.run.dt, 0.5 * 0.02 / c, 1e-15) << type;
        for (std::size_t j = 4; j < 4 * 51; ++j)
            EXPECT_NEAR(a.U[j], u0[j], 1e-9 * std::max(1.0, std::abs(u0[j]))) << type << " " << j;
        EXPECT_EQ(a.run.front_cell, 0);
        EXPECT_EQ(a.pos[1], 0.0);
        EXPECT_EQ(a.run.steps, 20);
    }
}

TEST(Blast1dSolver, BurnStepsOnDetonationVelocityAndConservesMassAndEnergy) {
    Arrays a(200, 1.0);
    a.run.c.outer_radius = 2.0;
    a.run.c.termination_radius = 1.9;
    blast_1d_setup(a.run);
    const auto totals = [&a] {
        double m = 0, e = 0;
        for (std::int32_t k = 1; k <= a.run.n; ++k) {
            m += a.vol[k - 1] * a.U[4 * k];
            e += a.vol[k - 1] * a.U[4 * k + 2];
        }
        return std::pair{m, e};
    };
    const auto [m0, e0] = totals();
    blast_1d_step_size(a.run);
    EXPECT_DOUBLE_EQ(a.run.dt, 0.5 * 0.01 / 6930);
    // Only cell 1 is lit at t = 0; it burns half of its explosive.
    EXPECT_DOUBLE_EQ(a.q(1, 3), 0.5);
    EXPECT_EQ(a.q(2, 3), 0.0);
    double added = 0;
    for (int s = 0; s < 150; ++s) {
        blast_1d_advance(a.run);
        blast_1d_detect(a.run);
        a.run.t += a.run.dt;
        blast_1d_step_size(a.run);
    }
    for (std::int32_t k = 1; k <= a.run.n; ++k) {
        EXPECT_LE(a.q(k, 3), a.q(k, 1));
        added += a.vol[k - 1] * a.q(k, 3) * (7.0e9 - 2.5e5);
        EXPECT_DOUBLE_EQ(a.q(k, 3), a.q(k, 1)) << k; // all burnt by now
    }
    // The whole charge released its energy once (to the single-precision digits of 4 pi in
    // the charge radius and the cell volumes).
    EXPECT_NEAR(added, 1.0 / 1630 * (7.0e9 - 2.5e5), 1e-6 * added);
    // The spherical source terms are not in conservation form, so the totals drift by the
    // scheme's error near the centre while the front is still far from the open boundary.
    ASSERT_LT(a.run.front_cell, 150);
    const auto [m1, e1] = totals();
    EXPECT_NEAR(m1, m0, 0.01 * m0);
    EXPECT_NEAR(e1, e0 + added, 0.1 * (e0 + added));
}

TEST(Blast1dSolver, DetectionThresholdsAndRecordedPeak) {
    Arrays a(4, 0.0);
    blast_1d_setup(a.run);
    const double pa = a.run.p_a;
    ASSERT_NEAR(pa, 1.0e5, 1e-6);
    a.run.dt = 1e-3;
    // Cell 1 exactly at p_a + 50: not arrived; cell 2 at p_a + 100: arrives, peak 100.
    a.P[1] = pa + 50.0;
    a.P[2] = pa + 100.0;
    a.P[3] = pa;
    blast_1d_detect(a.run);
    EXPECT_EQ(a.pos[1], 0.0);
    EXPECT_EQ(a.pos[3], 1.0);
    EXPECT_EQ(a.run.front_cell, 2);
    EXPECT_DOUBLE_EQ(a.peak[1], 100.0);
    EXPECT_NEAR(a.imp[1], 0.1, 1e-12);
    // Cell 2 back at exactly p_a is not in its negative phase; below it, it is.
    a.run.t = 1e-3;
    a.P[2] = pa;
    blast_1d_detect(a.run);
    EXPECT_EQ(a.neg[3], 0.0);
    a.run.t = 2e-3;
    a.P[2] = pa - 10.0;
    blast_1d_detect(a.run);
    EXPECT_EQ(a.neg[3], 1.0);
    EXPECT_EQ(a.run.negative_phase_cell, 2);
    EXPECT_DOUBLE_EQ(a.dur[1], 2e-3);
    EXPECT_DOUBLE_EQ(a.peak[1], 100.0);
    // Equal arrival times give the fallback shock velocity.
    a.run.front_cell = 2;
    a.pos[0] = a.pos[2] = 5e-4;
    blast_1d_finish(a.run);
    EXPECT_EQ(a.shock[0], 1.0);
}

TEST(Blast1dRun, SurfaceBurstOfTwoKilogramsTntMatchesEmpiricalAirBlast) {
    DeckRun r;
    run_deck_text(r, deck_text("kb.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("[ CFD BLAST 1D ]"), std::string::npos);
    const auto echo_value = [&info](const std::string& label) {
        const std::size_t at = info.find("  " + label + " ");
        EXPECT_NE(at, std::string::npos) << label;
        return at == std::string::npos ? 0.0 : std::stod(info.substr(at + 49, 20));
    };
    EXPECT_NEAR(echo_value("Explosive mass"), 2.0, 1e-3);
    EXPECT_NEAR(echo_value("Gas spesific internal energy"), 2.0833e5, 10);
    EXPECT_EQ(echo_value("Number of faces"), 4001);
    EXPECT_EQ(echo_value("r0 (r_min)"), 0.0);

    const auto blast = rows(r.file("cfd_blast_1d_coid1_airblast.out"));
    ASSERT_GT(blast.size(), 3000u);
    struct Point {
        double distance, kpa, ms, p_tol;
    };
    for (const Point& p : {Point{2, 283.7, 1.69, 0.25}, Point{3, 115.7, 3.55, 0.25},
                           Point{5, 43.2, 8.24, 0.25}, Point{10, 14.9, 21.7, 0.35}}) {
        const auto row = *std::min_element(blast.begin(), blast.end(), [&p](auto& a, auto& b) {
            return std::abs(a[0] - p.distance) < std::abs(b[0] - p.distance);
        });
        EXPECT_NEAR(row[1] / 1e3, p.kpa, p.p_tol * p.kpa) << p.distance;
        EXPECT_NEAR(row[4] * 1e3, p.ms, 0.15 * p.ms) << p.distance;
    }
    // No row inside the charge: the first row's inner face lies beyond r_c.
    const double r_c = std::cbrt(3 * 2.0 / (4 * M_PI * 1630));
    EXPECT_GT(blast.front()[0] - 0.0015, r_c);
    EXPECT_LT(blast.front()[0] - 0.0045, r_c);
    const std::string mapping = r.file("cfd_blast_1d_coid1_mapping.k");
    EXPECT_EQ(line_count(mapping), 4005u);
    const auto m = rows(mapping);
    ASSERT_EQ(m.size(), 4003u); // the id line, two lines of constants, the rows
    EXPECT_EQ(m[1].size(), 8u);
    EXPECT_EQ(m[2].size(), 3u);
    EXPECT_EQ(m[3].size(), 5u);
    EXPECT_TRUE(std::filesystem::exists(r.dir.path() / "out" / "cfd_blast_1d_coid1_2D.bout"));
    // The cycles start where the one-dimensional run ended: its last logged step (time, step)
    // ends at the time of the first energy line.
    const auto steps = rows(r.file("cfd_blast_1d_coid1_dt.out"));
    const auto energy = rows(r.file("energy.out"));
    ASSERT_FALSE(steps.empty());
    ASSERT_FALSE(energy.empty());
    EXPECT_GT(energy.front()[0], 0.01);
    EXPECT_NEAR(energy.front()[0], steps.back()[0] + steps.back()[1], 2e-7);
}

TEST(Blast1dRun, ProfilesSensorsAndCurveBlocksOnTheirSchedules) {
    std::string deck =
        replaced(deck_text("kb.k"), "1.0, 0, 12.0, 11.0, 4000, 0\n0, 0, 10.0, 0, 0.5",
                 "1.0, 0, 3.0, 2.0, 300, 4\n0, 0, 10.0, 3, 0.5");
    deck = replaced(deck, "*END", "*OUTPUT_SENSOR\n7, -10, 1.0\n*OUTPUT_SENSOR\n8, -6, 0.5\n*END");
    DeckRun r;
    run_deck_text(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const std::filesystem::path out = r.dir.path() / "out";
    EXPECT_TRUE(std::filesystem::exists(out / "cfd_blast_1d_coid1_state0000.out"));
    std::int32_t profiles = 0;
    for (const auto& e : std::filesystem::directory_iterator(out))
        profiles += e.path().filename().string().find("_state") != std::string::npos;
    EXPECT_GE(profiles, 1);
    EXPECT_LE(profiles, 5);
    const auto state = rows(r.file("cfd_blast_1d_coid1_state0000.out"));
    ASSERT_EQ(state.size(), 300u);
    for (const auto& row : state)
        EXPECT_GE(row[11], 1e-12);
    // One data line per step for the type-10 sensor only.
    const auto steps = rows(r.file("cfd_blast_1d_coid1_dt.out"));
    const auto sensor = rows(r.file("cfd_blast_1d_coid1_sensor.out"));
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(sensor.size(), steps.size());
    EXPECT_EQ(sensor.front()[1], 7);
    EXPECT_EQ(line_count(r.file("cfd_blast_1d_coid1_mapping.k")), 305u);
}

TEST(Blast1dRun, NoStepsStillWritesTheEndOfRunFiles) {
    // A termination radius inside the charge runs no step.
    const std::string deck =
        replaced(deck_text("kb.k"), "1.0, 0, 12.0, 11.0, 4000, 0", "1.0, 0, 3.0, 0.05, 300, 0");
    DeckRun r;
    run_deck_text(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    EXPECT_FALSE(std::filesystem::exists(r.dir.path() / "out" / "cfd_blast_1d_coid1_dt.out"));
    EXPECT_EQ(line_count(r.file("cfd_blast_1d_coid1_mapping.k")), 305u);
    EXPECT_NE(r.file("cfd_blast_1d_coid1_airblast.out").find("# UNIT SYSTEM"), std::string::npos);
}

TEST(Blast1dRun, BadInputStopsNamingTheCommand) {
    const std::string kb = deck_text("kb.k");
    struct Case {
        const char *what, *from, *to, *expect;
    };
    const Case cases[] = {
        {"gas id of no gas", "1, 1, 1, 2", "1, 1, 2, 2", " Invalid gas type"},
        {"explosive id of no explosive", "1, 1, 1, 2", "1, 1, 1, 1",
         " Invalid high explosive type"},
        {"no cells", "11.0, 4000, 0", "11.0, 0, 0", " Invalid value"},
        {"outer radius 0", "12.0, 11.0", "0.0, 11.0", " Invalid value"},
        {"10000 profiles", "4000, 0\n", "4000, 10000\n", " Invalid value"},
        {"non-SI units", "SI", "MMKGMS", " Invalid unit system"},
    };
    for (const Case& c : cases) {
        DeckRun r;
        run_deck_text(r, replaced(kb, c.from, c.to));
        EXPECT_EQ(r.res.exitCode, 1) << c.what;
        const std::string all = r.res.out + r.file("tervane.info");
        EXPECT_NE(all.find(c.expect), std::string::npos) << c.what << "\n" << r.res.out;
        EXPECT_NE(all.find("Error at line 1"), std::string::npos) << c.what;
    }
}

TEST(Blast1dMapping, ProfileFillsTheCellsWithinItsRadialRange) {
    // Five rows from 0.1 to 0.5 m at rest-frame values rho 2, u 100, E 3e5, Y 0.5 over the
    // shock tube's row of 5 mm cells: the 80 cells centred in [0.1, 0.5] take them.
    std::string rows_text;
    for (int i = 0; i < 5; ++i)
        rows_text += std::to_string(0.1 + 0.1 * i) + ", 2.0, 100.0, 3.0e5, 0.5\n";
    const std::string head = "*CFD_BLAST_1D_MAPPING\n\"Optional title\"\n1\n1630.00, 3.712e11, "
                             "3.23e9, 4.15, 0.95, 0.30, 7.0e9, 0.00\n0.40, 711.14, 0.00\n";
    DeckRun r;
    run_deck_text(r, replaced(deck_text("sod.k"), "*END", head + rows_text + "*END"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const std::string info = r.file("tervane.info");
    const std::size_t block = info.find("[ CFD BLAST 1D MAPPING ]");
    ASSERT_NE(block, std::string::npos);
    const auto value = [&](const std::string& label) {
        const std::size_t at = info.find("  " + label, block);
        EXPECT_NE(at, std::string::npos) << label;
        return at == std::string::npos ? 0.0 : std::stod(info.substr(at + 30, 20));
    };
    EXPECT_EQ(value("number of cells"), 5);
    // The default heat capacity replaces Cv_he = 0.
    EXPECT_NEAR(value("Cv_he"), 711.14, 1e-9);
    // 1-D: shells k = 2..5 of 4 pi r^2 0.1; 3-D: 80 cells of 1.25e-7 m^3.
    EXPECT_NEAR(value("Kinetic energy (1D)"), 1e4 * 4 * M_PI * 0.54 * 0.1, 1.0);
    EXPECT_NEAR(value("Kinetic energy (3D)"), 1e4 * 80 * 1.25e-7, 1e-3);
    EXPECT_NEAR(value("Internal energy (3D)"), 2.9e5 * 80 * 1.25e-7, 1e-2);

    // A profile of one row, or of rows all at one radius, has no radial span to look rows up
    // in.
    const std::string row = "0.1, 2.0, 100.0, 3.0e5, 0.5\n";
    for (const std::string& rows : {row, row + row}) {
        DeckRun bad;
        run_deck_text(bad, replaced(deck_text("sod.k"), "*END", head + rows + "*END"));
        EXPECT_EQ(bad.res.exitCode, 1) << rows;
        EXPECT_NE((bad.res.out + bad.file("tervane.info")).find(" Invalid value"),
                  std::string::npos)
            << rows;
    }
}
