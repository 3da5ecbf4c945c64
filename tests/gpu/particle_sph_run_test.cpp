// Whole runs of SPH particles with GPU particles, which run the particle module's SPH stage on a
// host device: the water column against its wall, on one and on eight threads, beside the host
// step's run of the same deck.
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
using tervane::testing::with_before_end;

const std::string kColumn = std::string(TERVANE_TEST_DECKS) + "/particles/water_column.k";
constexpr std::size_t kIxsph = 25;

// The rise of the x-momentum of the water from the fifth line on (past the start-up of the
// wave), per second.
double wall_force(const std::string& text) {
    const auto rows = result_rows(text);
    if (rows.size() < 6) return 0.0;
    const auto& a = rows[4];
    const auto& b = rows.back();
    return (b[kIxsph] - a[kIxsph]) / (b[0] - a[0]);
}

// 0.2 m of water at 10 m/s onto the closed face x = 0: behind the pressure wave the water
// stands, so its momentum rises at rho c v0 A.
TEST(ParticleSphDeviceRun, WaterColumnStopsAtTheWallAsOnTheHost) {
    const std::string deck = slurp(kColumn);
    DeckRun one, eight, host;
    run_deck_text(one, "*GPU\n0, 0, 1\n" + with_before_end(deck, "*SMP\n1\n"));
    ASSERT_EQ(one.res.exitCode, 0) << one.res.out << one.res.err;
    EXPECT_NE(one.res.out.find("the GPU phases run on host devices"), std::string::npos);
    run_deck_text(eight, "*GPU\n0, 0, 1\n" + with_before_end(deck, "*SMP\n8\n"));
    ASSERT_EQ(eight.res.exitCode, 0) << eight.res.err;
    const std::string text = one.file("particle_domain.out");
    EXPECT_TRUE(text == eight.file("particle_domain.out"));

    // At this coarse spacing (eight particles across) the front runs a little slow, on the host
    // as here; the two steps differ in the first cycle and the wall plane, which moves the
    // force by far less than that.
    const double rho_c_v_A = 1000.0 * 1500.0 * 10.0 * 0.02 * 0.02;
    const double device = wall_force(text);
    EXPECT_NEAR(device, rho_c_v_A, 0.1 * rho_c_v_A);
    run_deck_text(host, deck);
    ASSERT_EQ(host.res.exitCode, 0) << host.res.err;
    const double cpu = wall_force(host.file("particle_domain.out"));
    EXPECT_NEAR(device, cpu, 0.01 * std::abs(cpu));
}

// A rigid sphere into water: a handful of discrete hits decides how fast it goes on, so the
// smallest difference between the two steps grows to percents within tens of cycles. The
// device step runs the host step's bodies in the host's order (the shift before the forces,
// the SPH velocity and position in double), so every line of the sphere's velocity and of the
// water's kinetic energy and x-momentum agrees with the host run's to 1e-4 of its column's
// largest value.
TEST(ParticleSphDeviceRun, SphereIntoWaterFollowsTheHostCycleByCycle) {
    const std::string deck =
        slurp(std::string(TERVANE_TEST_DECKS) + "/particles/sph_sphere_impact.k");
    DeckRun device, host;
    run_deck_text(device, "*GPU\n0, 0, 1\n" + deck);
    ASSERT_EQ(device.res.exitCode, 0) << device.res.out << device.res.err;
    run_deck_text(host, deck);
    ASSERT_EQ(host.res.exitCode, 0) << host.res.err;
    struct Column {
        const char* file;
        std::size_t column;
    };
    constexpr std::size_t kWksph = 10;
    for (const Column c : {Column{"rigid.out", 5}, Column{"particle_domain.out", kWksph},
                           Column{"particle_domain.out", kIxsph}}) {
        const auto a = result_rows(device.file(c.file));
        const auto b = result_rows(host.file(c.file));
        ASSERT_EQ(a.size(), b.size()) << c.file;
        ASSERT_GT(a.size(), 20u) << c.file;
        double scale = 0.0;
        for (const auto& row : b)
            scale = std::max(scale, std::abs(row.at(c.column)));
        ASSERT_GT(scale, 0.0) << c.file << " column " << c.column;
        for (std::size_t k = 0; k < a.size(); ++k)
            ASSERT_NEAR(a[k].at(c.column), b[k].at(c.column), 1e-4 * scale)
                << c.file << " column " << c.column << " at t = " << b[k][0];
    }
    // The sphere met the water: it lost more than a tenth of its speed.
    EXPECT_LT(result_rows(host.file("rigid.out")).back().at(5), 0.9 * 884.0);
}

} // namespace

// With a solver object on the host devices (the contact phase asks for one), its timing report
// lists the particle module's timers in their order, the SPH stage among them.
TEST(ParticleSphDeviceRun, TimingReportListsTheParticleRows) {
    std::string deck = slurp(kColumn);
    deck.replace(deck.find("\n1.5e-5\n"), 8, "\n1.0e-6\n");
    DeckRun r;
    run_deck_text(r, "*GPU\n0, 0, 1, 1\n" + deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("gpu.info");
    const auto at = info.find("[ GPU TIMING INFO ]");
    ASSERT_NE(at, std::string::npos) << info;
    std::size_t from = info.find("\n  Particles ", at);
    ASSERT_NE(from, std::string::npos) << info;
    for (const char* row :
         {"\n   setup ", "\n   collision ", "\n   sph ", "\n   velocity ", "\n   update "}) {
        const std::size_t next = info.find(row, from);
        ASSERT_NE(next, std::string::npos) << row << info;
        from = next;
    }
    EXPECT_EQ(info.find("\n   structure ", at), std::string::npos) << info;
}
