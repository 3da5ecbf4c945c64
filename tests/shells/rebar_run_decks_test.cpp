// Rebar runs: two rigid cubes tied by one elastic bar (rebar_link.k) swing about the bar's free
// length, and a bar end hit by a block under *CONTACT_REBAR takes exactly the momentum the
// block loses.

#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::testing;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/rebar/";

// Column k (0 = time) of every data line.
std::vector<double> column(const std::string& text, int k) {
    std::vector<double> values;
    for (const std::string& line : data_lines(text)) {
        std::istringstream in(line);
        double v = 0.0;
        for (int j = 0; j <= k; ++j)
            in >> v;
        values.push_back(v);
    }
    return values;
}

// Times at which v changes sign, linearly interpolated between samples.
std::vector<double> crossings(const std::vector<double>& t, const std::vector<double>& v) {
    std::vector<double> at;
    for (std::size_t i = 1; i < v.size(); ++i)
        if ((v[i - 1] > 0.0) != (v[i] > 0.0))
            at.push_back(t[i - 1] + (t[i] - t[i - 1]) * v[i - 1] / (v[i - 1] - v[i]));
    return at;
}

TEST(RebarRuns, LinkedRigidCubesSwingWithTheBarsStiffnessAndKeepTheirEnergy) {
    DeckRun r;
    run_deck_text(r, slurp(kDecks + "rebar_link.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string rebar = r.file("rebar.out");
    const std::vector<double> t = column(rebar, 0), we = column(rebar, 4);
    ASSERT_GT(t.size(), 400u);

    // Two 7.8 kg cubes on a spring EA / L: reduced mass 3.9.
    const double area = 0.785398e-6;
    const double period = 2.0 * std::numbers::pi * std::sqrt(3.9 / (2.0e11 * area / 0.3));
    EXPECT_NEAR(period, 0.01715, 1e-5);
    double peak = 0.0;
    for (double w : we)
        peak = std::max(peak, w);
    EXPECT_NEAR(peak, 0.078, 0.02 * 0.078);

    // The bar's energy is 0 (tension and compression alike) each half period: the zero
    // crossings of the rigid velocity of cube 2 come a half period apart.
    std::vector<double> rt, rv;
    for (const std::string& line : data_lines(r.file("rigid.out"))) {
        std::istringstream in(line);
        double time = 0.0, x = 0.0, y = 0.0, z = 0.0, vx = 0.0;
        int id = 0;
        in >> time >> id >> x >> y >> z >> vx;
        if (id != 2) continue;
        rt.push_back(time);
        rv.push_back(vx);
    }
    const std::vector<double> zero = crossings(rt, rv);
    ASSERT_GE(zero.size(), 4u);
    EXPECT_NEAR(zero[0], 0.25 * period, 0.01 * period);
    EXPECT_NEAR(zero[2] - zero[0], period, 0.01 * period);
    EXPECT_NEAR(zero[3] - zero[1], period, 0.01 * period);
    // The bar's energy peaks where the cubes stand still.
    std::size_t first_peak = 0;
    for (std::size_t i = 0; i < t.size() && t[i] < 0.5 * period; ++i)
        if (we[i] > we[first_peak]) first_peak = i;
    EXPECT_NEAR(t[first_peak], 0.25 * period, 0.01 * period);

    // Rigid kinetic energy plus the bar's: the 0.078 J the cubes start with.
    const std::vector<double> rigid = column(r.file("energy.out"), 6);
    ASSERT_EQ(rigid.size(), we.size());
    for (std::size_t i = 0; i < we.size(); ++i)
        ASSERT_NEAR(rigid[i] + we[i], 0.078, 0.01 * 0.078) << "t = " << t[i];
}

TEST(RebarRuns, BarYieldingOnAFlatCurveStaysAtItsYieldStressAndBooksItsWork) {
    // The link of rebar_link.k with a yield stress of 2e8 (the elastic swing would reach
    // 3.6e8) and a sensor on the bar end in cube 2.
    std::string deck = slurp(kDecks + "rebar_link.k");
    deck.replace(deck.find("0, 1.0e9\n1, 1.0e9\n"), 18, "0, 2.0e8\n1, 2.0e8\n");
    DeckRun r;
    run_deck_text(r, with_before_end(deck, "*OUTPUT_SENSOR\n5, -8, 0.15, 0, 0\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto sensor = data_lines(r.file("sensor_rebar.out"));
    const auto parts = data_lines(r.file("rebar.out"));
    const std::vector<double> rigid = column(r.file("energy.out"), 6);
    ASSERT_EQ(sensor.size(), parts.size());
    ASSERT_EQ(rigid.size(), parts.size());
    const double a0 = 0.785398e-6, l0 = 0.3, young = 2.0e11;
    std::vector<double> stresses, strains;
    for (std::size_t i = 0; i < sensor.size(); ++i) {
        ASSERT_EQ(sensor[i].size(), 23u + 14 * 13) << sensor[i];
        EXPECT_EQ(sensor[i].substr(13, 10), "         5");
        std::istringstream in(sensor[i].substr(23)), bar(parts[i].substr(23));
        double v[14], p[5];
        for (double& x : v)
            in >> x;
        for (double& x : p)
            bar >> x;
        const double stress = v[6], force = v[8], eps = v[10], slip = v[13];
        // A bonded node that never left its host: no slip at all, and its bond force S tau
        // is the whole bar force of the step.
        EXPECT_EQ(slip, 0.0);
        EXPECT_NEAR(v[9], std::abs(force), 1e-4 * std::abs(force)) << sensor[i];
        stresses.push_back(stress);
        strains.push_back(eps);
        // Elastic energy 0.5 N^2 L / (E A) with the constant-volume section A = A0 L0 / L.
        const double length = 2.0 * v[0];
        const double elastic = 0.5 * force * force * length * length / (young * a0 * l0);
        EXPECT_NEAR(p[2], elastic, 2e-4 * elastic + 1e-9) << sensor[i];
        // What the cubes lose the bar holds or has dissipated.
        EXPECT_NEAR(rigid[i] + p[2] + p[3], 0.078, 0.01 * 0.078) << parts[i];
    }
    // While the plastic strain grows the stress is back on the flat curve, exactly; the bar
    // unloads elastically from there.
    int yielding = 0;
    for (std::size_t i = 1; i + 1 < strains.size(); ++i) {
        if (!(strains[i - 1] < strains[i] && strains[i] < strains[i + 1])) continue;
        ++yielding;
        EXPECT_EQ(stresses[i], 2.0e8) << sensor[i];
    }
    EXPECT_GT(yielding, 10);
    EXPECT_LT(stresses.back(), 2.0e8);
    EXPECT_GT(strains.back(), 1.0e-4);
}

TEST(RebarRuns, TrussBelowItsPartsErosionStepIsErodedAndListed) {
    // The bar's part erodes elements whose step falls below 1 s: the truss goes at once.
    std::string deck = slurp(kDecks + "rebar_link.k");
    deck.replace(deck.find("3, 2, 0, 0.001\n"), 15, "3, 2, 0, 0.001, 0, 1.0\n");
    DeckRun r;
    run_deck_text(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto eroded = data_lines(r.file("eroded_elements.info"));
    ASSERT_EQ(eroded.size(), 1u) << r.file("eroded_elements.info");
    std::istringstream in(eroded[0]);
    int element = 0, part = 0, code = 0;
    double time = -1.0;
    in >> element >> part >> time >> code;
    EXPECT_EQ(element, 1);
    EXPECT_EQ(part, 3);
    EXPECT_EQ(time, 0.0);
    EXPECT_EQ(code, 1);
    // From then on the bar holds nothing and the cubes fly apart freely.
    const std::vector<double> mass = column(r.file("rebar.out"), 2),
                              we = column(r.file("rebar.out"), 4);
    const std::vector<double> rigid = column(r.file("energy.out"), 6);
    ASSERT_GT(mass.size(), 10u);
    for (std::size_t i = 1; i < mass.size(); ++i) {
        EXPECT_EQ(mass[i], 0.0);
        EXPECT_EQ(we[i], 0.0);
        EXPECT_NEAR(rigid[i], 0.078, 1e-6);
    }
}

// x-momentum (part.out) of parts 1 (the block) and 3 (the bar) at each output time.
struct Momenta {
    std::vector<double> block, bar;
};
Momenta momenta(const std::string& part_out) {
    Momenta m;
    for (const std::string& line : data_lines(part_out)) {
        std::istringstream in(line);
        double v[17] = {};
        for (double& x : v)
            in >> x;
        if (v[1] == 1.0) m.block.push_back(v[15]);
        if (v[1] == 3.0) m.bar.push_back(v[15]);
    }
    return m;
}

TEST(RebarRuns, BarEndHitByABlockTakesTheMomentumTheBlockLoses) {
    DeckRun r;
    run_deck_text(r, slurp(kDecks + "bar_hit.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const Momenta m = momenta(r.file("part.out"));
    ASSERT_EQ(m.block.size(), m.bar.size());
    ASSERT_GT(m.block.size(), 100u);
    // The 0.78 kg block at -1 m/s: -0.78 in all, whatever the bar has taken (five digits
    // in each column).
    for (std::size_t i = 0; i < m.block.size(); ++i)
        ASSERT_NEAR(m.block[i] + m.bar[i], -0.78, 1.0e-5) << i;
    EXPECT_EQ(m.bar.front(), 0.0);
    EXPECT_LT(m.bar.back(), -0.1);

    // Without rebar contact the block passes the bar's end untouched.
    DeckRun off;
    std::string deck = slurp(kDecks + "bar_hit.k");
    deck.replace(deck.find("*CONTACT_REBAR\n1\n"), 17, "*CONTACT_REBAR\n0\n");
    run_deck_text(off, deck);
    ASSERT_EQ(off.res.exitCode, 0) << off.res.out << off.res.err;
    const Momenta still = momenta(off.file("part.out"));
    EXPECT_EQ(still.bar.back(), 0.0);
    EXPECT_EQ(still.block.back(), -0.78);
}

TEST(RebarRuns, SlippingBarContinuedFromADumpGivesTheUninterruptedResults) {
    // The continued run needs the rebar node count and the run's rebar energies from the
    // database, and the slip history, bond stresses and contact clearances in the records.
    DeckRun r;
    run_deck_text(r, slurp(kDecks + "slip_dump.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::vector<double> slip = column(r.file("sensor_rebar.out"), 15);
    ASSERT_FALSE(slip.empty());
    EXPECT_GT(*std::max_element(slip.begin(), slip.end()), 1.0e-3); // it did slip
    std::filesystem::create_directory(r.dir.path() / "more");
    const ProgramResult c = run_program(
        TERVANE_EXE, {"-d", "out/tervane_database02.bin", "-o", "more"}, r.dir.str());
    ASSERT_EQ(c.exitCode, 0) << c.out << c.err;
    for (const char* name :
         {"sensor_rebar.out", "rebar.out", "energy.out", "part.out", "contact.out"}) {
        const std::string whole = r.file(name);
        EXPECT_FALSE(whole.empty()) << name;
        EXPECT_TRUE(whole == slurp(r.dir.str() + "/more/" + name)) << name << " differs";
    }
}

} // namespace
