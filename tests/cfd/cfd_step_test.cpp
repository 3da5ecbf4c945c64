// The CFD advance in whole runs: the Sod shock tube against its exact solution, the energy and
// momentum columns of cfd.out, the state file's records, the same bytes for any thread count,
// deactivation, and a lit explosive releasing its energy; and the cell bodies on small grids.
#include "cfd/cfd_advance.hpp"
#include "cfd/cfd_cells.hpp"
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace tervane;
using namespace tervane::testing;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/cfd/";

// A deck that cannot be opened yields an empty string here rather than an error; the trouble then
// shows up in replaced(), which cannot find its text, or in the run itself.
std::string deck_text(const std::string& name) {
    std::ifstream in(kDecks + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Only the first occurrence is replaced, and edits in a test build on each other, so `from` must
// be long enough to hit the intended deck row first. A missing `from` fails the test but returns
// the text unchanged, and the test carries on.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Reading a line stops at the first token that is not a number, so a row may come out shorter than
// its line. Tests that index columns rely on the row having them.
std::vector<std::vector<double>> rows(const std::string& text) {
    std::vector<std::vector<double>> out;
    for (const std::string& line : data_lines(text)) {
        std::istringstream in(line);
        std::vector<double> v;
        for (double x; in >> x;)
            v.push_back(x);
        out.push_back(v);
    }
    return out;
}

// The framed records of a state file.
std::vector<std::string> records(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // A record is a 4-byte length, the payload and the same length again, so at least 8 bytes must
    // remain. A 4-byte version record takes 12 bytes in the file.
    while (at + 8 <= bytes.size()) {
        std::int32_t n = 0;
        std::memcpy(&n, bytes.data() + at, 4);
        std::int32_t tail = -1;
        // A record that runs past the end stops the walk with `at` short of the file size, which
        // the check after the loop then reports.
        if (at + 8 + static_cast<std::size_t>(n) > bytes.size()) break;
        std::memcpy(&tail, bytes.data() + at + 4 + n, 4);
        EXPECT_EQ(tail, n);
        out.push_back(bytes.substr(at + 4, static_cast<std::size_t>(n)));
        at += 8 + static_cast<std::size_t>(n);
    }
    EXPECT_EQ(at, bytes.size());
    return out;
}

template <class T> std::vector<T> values(const std::string& record) {
    // The count rounds down, so bytes beyond the last whole T are dropped. Copying with memcpy
    // spares the string's buffer from having to be aligned for T.
    std::vector<T> v(record.size() / sizeof(T));
    std::memcpy(v.data(), record.data(), v.size() * sizeof(T));
    return v;
}

// Averages the first of every `stride` values over cells whose centre lies strictly between lo and
// hi: stride 1 for scalars, 4 for the x velocity. With dx = 0.005, the window 0.72 to 0.82 takes
// cells 144 to 163, twenty in all. The window must hold at least one centre, because the sum is
// divided by the count.
double mean_over(const std::vector<float>& a, std::size_t stride, double lo, double hi, double dx) {
    double s = 0.0;
    int n = 0;
    for (std::size_t i = 0; i * stride < a.size(); ++i) {
        const double x = (i + 0.5) * dx;
        if (x > lo && x < hi) {
            s += a[i * stride];
            ++n;
        }
    }
    return s / n;
}

// Columns of cfd.out.
enum { kTime, kDt, kWi, kWk, kWc, kWa, kWf, kMomX, kMomY, kMomZ, kCmax, kVmax, kMass, kN };

} // namespace

TEST(CfdStepRun, SodTubeMatchesTheExactSolution) {
    DeckRun r;
    run_deck_text(r, deck_text("sod.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.err;
    const auto cfd = rows(r.file("cfd.out"));
    ASSERT_GT(cfd.size(), 50u);
    for (const auto& row : cfd) {
        // kN is index 13, so a row needs 14 numbers before the named columns can be read; ASSERT
        // ends the test here instead of indexing past the row.
        ASSERT_EQ(row.size(), 14u);
        SCOPED_TRACE(row[kTime]);
        // The walls push with (p_L - p_R) A = 22.5 N. The gas runs behind the structure by the
        // time gathered since its last advance, less than one CFD step.
        const double lag = std::max(0.0, row[kTime] - row[kDt]);
        // The upper bound uses the full time and the lower one the time less a CFD step, each with
        // 2 % slack. At the end time the full impulse is 22.5 * 6.3246e-4 = 0.01423 N s.
        EXPECT_LE(row[kMomX], 1.02 * 22.5 * row[kTime]);
        EXPECT_GE(row[kMomX], 0.98 * 22.5 * lag);
        // Printed to five digits.
        EXPECT_NEAR(row[kMass], 1.40625e-4, 0.5e-8);
        // Sod's two states at gamma 1.4, 1e6 and 1e5 Pa, each fill half of the 2.5e-5 m^3 tube:
        // (1e6 + 1e5) / 0.4 * 1.25e-5 = 34.375 J. Closed walls keep the sum of internal and
        // kinetic energy, while the split between them changes.
        EXPECT_NEAR(row[kWi] + row[kWk], 34.375, 0.02 * 34.375);
        EXPECT_EQ(row[kWc], 0.0);
        EXPECT_EQ(row[kWf], 0.0);
        EXPECT_EQ(row[kMomY], 0.0);
    }
    EXPECT_NEAR(cfd.back()[kTime], 6.3246e-4, 1e-5);
    EXPECT_GT(cfd.back()[kN], 100.0);

    // The dump at the end time is state 2.
    const auto rec = records(r.file("tervane_state_cfd02.bin"));
    // The indices below depend on the record order: version, grid, box, constants, then the cell
    // arrays, with density at 5, velocity at 8, properties at 9, lighting time at 10 and pressure
    // at 11.
    ASSERT_EQ(rec.size(), 12u);
    EXPECT_EQ(values<std::int32_t>(rec[0]), std::vector<std::int32_t>{105});
    EXPECT_EQ(values<std::int32_t>(rec[1]), (std::vector<std::int32_t>{200, 1, 1, 1, 1, 1}));
    EXPECT_EQ(values<float>(rec[2]), (std::vector<float>{0, 0, 0, 1.0f, 0.005f, 0.005f}));
    const auto rho = values<float>(rec[5]);
    const auto velo = values<float>(rec[8]);
    const auto pres = values<float>(rec[11]);
    ASSERT_EQ(rho.size(), 200u);
    ASSERT_EQ(velo.size(), 800u);
    ASSERT_EQ(values<float>(rec[9]).size(), 13u * 200u);
    const double dx = 0.005;
    std::size_t last = 0;
    double mass = 0.0;
    for (std::size_t i = 0; i < rho.size(); ++i) {
        // 1.953 is midway between the density behind the shock, 2.6557, and the undisturbed 1.25
        // ahead of it. The last cell above it therefore marks the shock front, wherever the other
        // waves are.
        if (rho[i] > 1.953f) last = i;
        mass += static_cast<double>(rho[i]) * dx * 2.5e-5;
    }
    EXPECT_NEAR(mass, 1.40625e-4, 1e-5 * 1.40625e-4);
    // The allowed 0.02 m is four cells, as the scheme spreads the shock over several of them.
    EXPECT_NEAR((last + 0.5) * dx, 0.8504, 0.02);
    EXPECT_NEAR(mean_over(rho, 1, 0.72, 0.82, dx), 2.6557, 0.05 * 2.6557);
    // The density jumps at the contact surface, near 0.5 + 293.3 * 6.3246e-4 = 0.6855 m, so each
    // side gets its own window that stays clear of the jump. Velocity and pressure are continuous
    // there, which is why the next two checks use one window across it.
    EXPECT_NEAR(mean_over(rho, 1, 0.50, 0.66, dx), 4.2632, 0.05 * 4.2632);
    EXPECT_NEAR(mean_over(velo, 4, 0.50, 0.82, dx), 293.3, 0.05 * 293.3);
    EXPECT_NEAR(mean_over(pres, 1, 0.50, 0.82, dx), 3.0313e5, 0.05 * 3.0313e5);

    // The energy report carries the gas energies in columns 26 to 29.
    const auto energy = rows(r.file("energy.out"));
    ASSERT_FALSE(energy.empty());
    EXPECT_NEAR(energy.back()[25] + energy.back()[26], 34.375, 0.02 * 34.375);
    EXPECT_EQ(energy.back()[27], 0.0);
}

// Floating-point sums depend on the order of addition, so equal bytes require the per-layer
// results to be combined in an order that does not change with the number of threads.
TEST(CfdStepRun, ThreadCountsGiveTheSameBytes) {
    // A cube of 8^3 cells with a hot corner, so that the z-layers split between threads.
    std::string deck = deck_text("sod.k");
    // At 0.005 m per cell, 0.04 m gives 8 cells along each axis. The original tube is one cell
    // deep in z and would leave no layers to share out.
    deck = replaced(deck, "0, 0, 0, 1.0, 0.005, 0.005\n1, 1", "0, 0, 0, 0.04, 0.04, 0.04\n0, 1");
    deck = replaced(deck, "0, 0, 0, 0.5, 0.005, 0.005", "0, 0, 0, 0.02, 0.02, 0.02");
    deck = replaced(deck, "0.5, 0, 0, 1.0, 0.005, 0.005", "0.02, 0, 0, 0.04, 0.04, 0.04");
    deck = replaced(deck, "6.3246e-4", "2.0e-5");
    // The third value is the interval between state dumps: 1.0e-5 against an end time of 2.0e-5
    // makes dump 02 the final state, which is the one compared below.
    deck = replaced(deck, "6.3246e-5, 6.3246e-6, 3.1623e-4", "1.0e-5, 1.0e-6, 1.0e-5");
    std::string out[2], state[2];
    for (int k = 0; k < 2; ++k) {
        DeckRun r;
        run_deck_text(r, with_before_end(deck, "*SMP\n" + std::to_string(k == 0 ? 1 : 8) + "\n"));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.err;
        out[k] = r.file("cfd.out");
        state[k] = r.file("tervane_state_cfd02.bin");
    }
    // These three checks keep the comparison from passing on empty output or on a run that hardly
    // advanced.
    EXPECT_GT(rows(out[0]).size(), 10u);
    EXPECT_GT(rows(out[0]).back()[kN], 5.0);
    EXPECT_FALSE(state[0].empty());
    EXPECT_EQ(out[0], out[1]);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary files.
    EXPECT_TRUE(state[0] == state[1]);
}

TEST(CfdStepRun, DeactivationTimeStopsTheAdvanceForGood) {
    std::string deck = deck_text("sod.k");
    deck = replaced(deck, "1, 1, 1, 1, 1, 1\n0\n", "1, 1, 1, 1, 1, 1\n1.0e-4\n");
    DeckRun r;
    run_deck_text(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.err;
    const auto cfd = rows(r.file("cfd.out"));
    ASSERT_GT(cfd.size(), 20u);
    // Step counts are not negative, so -1 means that no row past the deactivation time has been
    // seen yet. The first such row sets the count that the later rows must repeat.
    double steps_at_off = -1.0;
    for (const auto& row : cfd) {
        if (row[kTime] <= 1.0e-4) continue;
        if (steps_at_off < 0.0) steps_at_off = row[kN];
        EXPECT_EQ(row[kN], steps_at_off) << row[kTime];
        EXPECT_EQ(row[kDt], 1.0e20);
    }
    // Also fails if no row lay past 1.0e-4, since the marker is then still -1.
    EXPECT_GT(steps_at_off, 10.0);
}

TEST(CfdStepRun, LitExplosiveReleasesItsEnergyOnce) {
    // One cell of 1 m, half TNT, lit at its centre at time 0.
    std::string deck = deck_text("cfd_sod.k");
    deck = replaced(deck, "0, 0, 0.005, 0, 0, 0, 0, 0", "0, 0, 1.0, 1, 0, 0, 0, 0");
    deck = replaced(deck, "0, 0, 0, 1.0, 0.005, 0.005, 0", "1, 0, 0, 0, 1, 1, 0");
    deck = replaced(deck, "0, 0, 0, 0.5, 0.005, 0.005", "0, 0, 0, 0.5, 1, 1");
    deck = replaced(deck, "*CFD_GAS\n1\n-1, 1, 0", "*CFD_HE\n1\n-2, 1, 0");
    deck = replaced(deck, "0.5, 0, 0, 1.0, 0.005, 0.005", "0.5, 0, 0, 1.0, 1, 1");
    deck = replaced(deck, "*CFD_GAS\n2\n-1, 2, 0", "*CFD_GAS\n0\n-2, 0, 0");
    deck = replaced(deck, "*END",
                    "*OUTPUT\n1.0e-5, 1.0e-6, 1.0e-4\n*CFD_DETONATION\n5\n"
                    "0.5, 0.5, 0.5, 0, 0, 0, 0, 0\n0\n*END");
    DeckRun r;
    run_deck_text(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.err;
    const auto cfd = rows(r.file("cfd.out"));
    ASSERT_GT(cfd.size(), 5u);
    // The first row holds the chemical energy still unreleased, which serves as the reference for
    // both energy checks at the end.
    const double chemical = cfd.front()[kWc];
    EXPECT_GT(chemical, 1.0e9);
    const auto& end = cfd.back();
    // Released in single precision, as set up in double.
    EXPECT_NEAR(end[kWc], 0.0, 1e-6 * chemical);
    // The released energy is now in the gas; the closed cell loses nothing.
    EXPECT_NEAR(end[kWi] + end[kWk], chemical + cfd.front()[kWi], 1e-3 * chemical);
    EXPECT_EQ(end[kWf], 0.0);
    const auto rec = records(r.file("tervane_state_cfd01.bin"));
    ASSERT_EQ(rec.size(), 12u);
    // A released cell has lighting time -1 in memory and 0 in the file.
    EXPECT_EQ(values<float>(rec[10]), std::vector<float>{0.0f});
}

// ---- cell bodies ----------------------------------------------------------------------------

namespace {

// A grid of nx x ny x nz cells of 1 m in still air at 1e5 Pa, with its own arrays.
struct Grid {
    cfd::GridParams g;
    cfd::GasParams gas;
    std::vector<std::int32_t> block;
    std::vector<float> state[13], velo, prop, share[2], work[8], mom, pm, donor;
    std::vector<std::uint16_t> ff;
    std::vector<cfd::LayerSums> layers;
    // Holds raw pointers into the vectors above. Those must not be resized after the constructor,
    // and a copied Grid would still point at the arrays of its source.
    cfd::Cells s;
    Grid(int nx, int ny, int nz, int bc) {
        const std::uint32_t dims[3] = {std::uint32_t(nx), std::uint32_t(ny), std::uint32_t(nz)};
        for (int a = 0; a < 3; ++a) {
            g.dims[a] = dims[a];
            g.box_max[a] = static_cast<float>(dims[a]);
            g.cell_size[a] = 1.0f;
            // One code serves all six faces: 1 closes the box, 0 opens it. In a row one cell wide
            // the sides along y and z get it too.
            g.bc_lower[a] = g.bc_upper[a] = bc;
        }
        const std::size_t n = static_cast<std::size_t>(nx) * ny * nz;
        g.cell_count = static_cast<std::uint32_t>(n);
        gas.air_density = 1.2f;
        gas.air_sound_speed = 340.0f;
        gas.he_density = 1600.0f;
        block.assign(n, 0);
        for (auto& a : state)
            a.assign(n, 0.0f);
        velo.assign(4 * n, 0.0f);
        prop.assign(13 * n, 0.0f);
        ff.assign(18 * n, 0);
        share[0].assign(6 * n, 0.0f);
        share[1].assign(6 * n, 0.0f);
        for (auto& a : work)
            a.assign(n, 0.0f);
        mom.assign(4 * n, 0.0f);
        pm.assign(13 * n, 0.0f);
        donor.assign(cfd::kDonor * n, 0.0f);
        layers.resize(static_cast<std::size_t>(nz));
        s.block = block.data();
        // The k-th pointer is tied to the k-th state vector, so the order is free, but the table
        // must have exactly as many entries as `state`.
        float** f[] = {&s.density,       &s.energy,      &s.pressure,    &s.omega, &s.det_energy,
                       &s.light_time,    &s.eta,         &s.imperm,      &s.dbuf,  &s.ebuf,
                       &s.boundary_term, &s.next_energy, &s.next_density};
        for (int k = 0; k < 13; ++k)
            *f[k] = state[k].data();
        s.velocity = velo.data();
        s.prop = prop.data();
        s.face_factor = ff.data();
        s.density_share = share[0].data();
        s.energy_share = share[1].data();
        float** w[] = {&s.div_v, &s.int_energy_total, &s.kin_energy_total, &s.mass_omega,
                       &s.mass_det_energy};
        for (int k = 0; k < 5; ++k)
            *w[k] = work[k].data();
        s.momentum = mom.data();
        s.prop_mass = pm.data();
        s.donor = donor.data();
        // The values agree with each other: pressure is omega times energy, 0.4 * 2.5e5 = 1.0e5
        // Pa. A test that changes one must change the other to match. The huge lighting time keeps
        // cells unlit.
        for (std::size_t c = 0; c < n; ++c) {
            s.density[c] = 1.2f;
            s.energy[c] = 2.5e5f;
            s.pressure[c] = 1.0e5f;
            s.omega[c] = 0.4f;
            s.light_time[c] = 1.0e20f;
        }
    }
    // The gas state stays in the Grid, so repeated calls continue from one another although `time`
    // is 1 in each. The ambient pressure equals the initial one, so open faces drive a flow only
    // when a test raises the pressure inside.
    CfdAdvanceResult advance(float dt, bool buffers = false) {
        CfdAdvanceInput in;
        in.dt = dt;
        in.time = 1.0f;
        in.ambient_pressure = 1.0e5f;
        in.buffers = buffers;
        return cfd_advance_cells(g, gas, s, layers.data(), in);
    }
};

} // namespace

TEST(CfdCells, FactorsRoundToHalfPrecision) {
    EXPECT_EQ(cfd::round_half(1.0f), 1.0f);
    EXPECT_EQ(cfd::round_half(0.0f), 0.0f);
    EXPECT_EQ(cfd::round_half(2.0f), 2.0f);
    // 1 + 2^-11 lies halfway between two halves and goes to the even one, 1.
    EXPECT_EQ(cfd::round_half(1.0f + 0x1p-11f), 1.0f);
    // Between 1 and 2 halves are 2^-10 apart. 1 + 3 * 2^-11 is the midpoint of 1 + 2^-10 and 1 +
    // 2^-9, and the tie goes to the latter, whose last bit is even.
    EXPECT_EQ(cfd::round_half(1.0f + 3 * 0x1p-11f), 1.0f + 0x1p-9f);
    // Between 0.5 and 1 the spacing is 2^-11: 0.7 * 2048 = 1433.6 rounds to 1434, and 1434 / 2048
    // = 0.7001953125.
    EXPECT_EQ(cfd::round_half(0.7f), 0.7001953125f);
}

TEST(CfdCells, FaceFactorsKeepTheirBitsInSixteen) {
    // Comparing bit patterns lets a NaN match itself, which == would not, and also tells 0 from
    // -0.
    const auto bits = [](float x) {
        std::uint32_t b;
        std::memcpy(&b, &x, 4);
        return b;
    };
    // volatile keeps the division at run time, so the NaN carries the sign and payload the
    // processor gives it.
    volatile float zero = 0.0f;
    const float invalid = zero / zero; // the NaN an invalid operation gives
    // Every value the face factors take: shut, open, the limits, rounded factors on both
    // sides of 1, and the NaN of a cell with no energy beside one with some.
    const float factors[] = {0.0f,
                             1.0f,
                             0.5f,
                             2.0f,
                             cfd::round_half(0.7f),
                             cfd::round_half(1.0f + 3 * 0x1p-11f),
                             cfd::round_half(1.999f),
                             cfd::round_half(0.5009f),
                             invalid};
    for (const float f : factors) {
        SCOPED_TRACE(f);
        EXPECT_EQ(bits(cfd::half_value(cfd::half_bits(f))), bits(f));
    }
    // The half-precision codes: a plain conversion, not a private one.
    EXPECT_EQ(cfd::half_bits(1.0f), cfd::kHalfOne);
    EXPECT_EQ(cfd::half_value(cfd::kHalfOne), 1.0f);
    // The exponent field starts at bit 10 with bias 15: 0x3800 holds 14, giving 2^-1, and 0x4000
    // holds 16, giving 2^1.
    EXPECT_EQ(cfd::half_bits(0.5f), 0x3800u);
    EXPECT_EQ(cfd::half_bits(2.0f), 0x4000u);
}

TEST(CfdCells, StillAirStaysStillAndAClosedBoxKeepsItsMassAndEnergy) {
    Grid still(3, 3, 3, 1);
    const CfdAdvanceResult r = still.advance(1.0e-3f);
    for (float v : still.velo)
        EXPECT_EQ(v, 0.0f);
    // Cell 13 is the centre of the 3 x 3 x 3 box, 1 + 3 * (1 + 3 * 1), the one cell with no outer
    // face.
    EXPECT_FLOAT_EQ(still.s.density[13], 1.2f);
    EXPECT_NEAR(r.internal, 27 * 2.5e5, 1.0);
    EXPECT_EQ(r.kinetic, 0.0);
    // Second bound: no divergence gives 0.5 / 1e-6, so h / (2c) decides.
    EXPECT_NEAR(r.dt, 1.0 / (2.0 * r.max_sound), 1e-9);

    // A pressure step in a closed tube: mass and total energy stay; the gas starts moving.
    Grid tube(6, 1, 1, 1);
    // Energy rises tenfold together with pressure so that p = 0.4 e still holds. The cells are 1
    // m^3, so the energies can be summed directly as joules.
    for (int c = 0; c < 3; ++c) {
        tube.s.energy[c] = 2.5e6f;
        tube.s.pressure[c] = 1.0e6f;
    }
    double e0 = 0.0;
    for (int c = 0; c < 6; ++c)
        e0 += tube.s.energy[c];
    CfdAdvanceResult t;
    // Sound in the hot half starts near sqrt(1.4 * 1e6 / 1.2) = 1080 m/s, so h / (2c) is about
    // 4.6e-4 s and the fixed step of 2.0e-4 s stays below it.
    for (int k = 0; k < 20; ++k)
        t = tube.advance(2.0e-4f);
    double m = 0.0;
    for (int c = 0; c < 6; ++c)
        m += tube.s.density[c];
    EXPECT_NEAR(m, 6 * 1.2, 1e-4);
    EXPECT_NEAR(t.internal + t.kinetic, e0, 5e-3 * e0);
    EXPECT_GT(t.kinetic, 0.0);
    // Velocity has four floats per cell; cell 3 is the first on the low-pressure side, so it must
    // be pushed towards +x.
    EXPECT_GT(tube.velo[4 * 3], 0.0f);
    EXPECT_EQ(t.boundary, 0.0);
}

TEST(CfdCells, OpenFacesLetGasOutAndCountTheFlux) {
    Grid tube(6, 1, 1, 0);
    for (int c = 0; c < 6; ++c) {
        tube.s.energy[c] = 2.5e6f;
        tube.s.pressure[c] = 1.0e6f;
    }
    double flux = 0.0;
    // The result of each call is added up here, since `boundary` covers that advance alone.
    for (int k = 0; k < 20; ++k)
        flux += tube.advance(2.0e-4f).boundary;
    EXPECT_GT(flux, 0.0);
    // Gas leaves at both ends, so the first cell moves towards -x and the last towards +x.
    EXPECT_LT(tube.velo[0], 0.0f);
    EXPECT_GT(tube.velo[4 * 5], 0.0f);
    EXPECT_LT(tube.s.density[0], 1.2f);
}

TEST(CfdCells, BlockedCellPassesItsGasToItsOpenNeighbours) {
    Grid row(3, 1, 1, 1);
    row.block[1] = 2;
    // The `buffers` flag is on here, unlike in the other tests, because this advance has to move
    // the gas out of the blocked cell.
    row.advance(1.0e-4f, true);
    // The middle cell is emptied to the floor density; its mass went to the two sides.
    EXPECT_NEAR(row.s.density[1], 1.0e-5f, 1e-9f);
    // Three cells of 1.2 kg end up in two, about 1.8 kg each; the tolerance covers the floor
    // density left in the middle.
    EXPECT_NEAR(row.s.density[0] + row.s.density[2], 2 * 1.2 + 1.2, 1e-3);
    EXPECT_NEAR(row.s.density[0], row.s.density[2], 1e-5);
}

TEST(CfdCells, WorkArraysAreDisjointZeroedAndStartOnDifferentCacheSets) {
    // With 1 and 7 cells the scalar arrays are shorter than a 64-byte cache line. With 4096 cells
    // a scalar array is 16384 bytes, a multiple of 4096, so arrays packed end to end would all
    // start at the same offset.
    for (const std::size_t n : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        SCOPED_TRACE(n);
        CfdWorkArrays w;
        w.make(n);
        EXPECT_EQ(w.cells(), n);
        cfd::Cells s;
        w.attach(s);
        // Start and length in bytes.
        const auto bytes = [](const void* p) { return static_cast<const unsigned char*>(p); };
        const std::pair<const unsigned char*, std::size_t> arrays[] = {
            {bytes(s.face_factor), 2 * cfd::kFaceFactors * n},
            {bytes(s.boundary_term), 4 * n},
            {bytes(s.density_share), 24 * n},
            {bytes(s.energy_share), 24 * n},
            {bytes(s.next_energy), 4 * n},
            {bytes(s.next_density), 4 * n},
            {bytes(s.div_v), 4 * n},
            {bytes(s.int_energy_total), 4 * n},
            {bytes(s.kin_energy_total), 4 * n},
            {bytes(s.donor), 4 * cfd::kDonor * n}};
        std::vector<std::pair<const unsigned char*, std::size_t>> sorted(std::begin(arrays),
                                                                         std::end(arrays));
        // Sorted by start address, the arrays are disjoint if each one ends no later than the next
        // begins, so checking neighbours is enough.
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t k = 0; k + 1 < sorted.size(); ++k)
            EXPECT_LE(sorted[k].first + sorted[k].second, sorted[k + 1].first) << k;
        std::vector<std::uintptr_t> offsets;
        for (const auto& [p, size] : arrays) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
            // In a cache of 64 sets of 64-byte lines, the address modulo 4096 selects the set. The
            // starts are multiples of 64, so different offsets mean different sets.
            offsets.push_back(reinterpret_cast<std::uintptr_t>(p) % 4096);
            // Counts zero bytes over the whole array, which covers 16-bit and float arrays alike,
            // as +0.0f is all zero bits.
            EXPECT_EQ(std::count(p, p + size, 0), static_cast<std::ptrdiff_t>(size));
        }
        std::sort(offsets.begin(), offsets.end());
        EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end());
    }
}
