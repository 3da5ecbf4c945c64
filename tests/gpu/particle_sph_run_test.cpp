// Whole runs of SPH particles with GPU particles, which run the particle module's SPH stage on a
// host device: the water column against its wall, on one and on eight threads, beside the host
// step's run of the same deck.
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;
using tervane::testing::ScopedEnv;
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

// A rigid sphere into water. The device contact pass pushes the SPH particles out of the
// sphere by its own penalty, not by the host contact's projection, so the run no longer follows
// the host run cycle by cycle (the water column above checks the SPH stage against the host).
// What both keep is the momentum: the water's x-momentum is what the sphere lost, up to the
// last pass's forces, which the particles feel in the next cycle.
TEST(ParticleSphDeviceRun, SphereIntoWaterHandsItsMomentumToTheWater) {
    const std::string deck =
        slurp(std::string(TERVANE_TEST_DECKS) + "/particles/sph_sphere_impact.k");
    DeckRun device;
    run_deck_text(device, "*GPU\n0, 0, 1\n" + deck);
    ASSERT_EQ(device.res.exitCode, 0) << device.res.out << device.res.err;
    std::vector<std::vector<double>> sphere;
    for (const auto& row : result_rows(device.file("part.out")))
        if (row.size() > 17 && row[1] == 1) sphere.push_back(row);
    const auto water = result_rows(device.file("particle_domain.out"));
    ASSERT_GT(sphere.size(), 20u);
    ASSERT_FALSE(water.empty());
    const double lost = sphere.front()[15] - sphere.back()[15];
    // The sphere met the water: it lost more than a twentieth of its momentum.
    EXPECT_GT(lost, 0.05 * sphere.front()[15]);
    EXPECT_NEAR(water.back().at(kIxsph), lost, 0.02 * lost);
}

// The same impact with the particles on the device but the contact kept on the host: the SPH
// stage takes its neighbours from the collision search in the host lists' order, so the run
// is the host run byte for byte. Whatever the sphere does otherwise on the device comes from
// the device contact alone.
TEST(ParticleSphDeviceRun, SphereIntoWaterWithTheHostContactIsTheHostRun) {
    const std::string deck =
        slurp(std::string(TERVANE_TEST_DECKS) + "/particles/sph_sphere_impact.k");
    DeckRun host, device;
    run_deck_text(host, deck);
    ASSERT_EQ(host.res.exitCode, 0) << host.res.err;
    {
        const ScopedEnv hostContact("TERVANE_CPU_PARTICLE_CONTACT", std::string("1"));
        run_deck_text(device, "*GPU\n0, 0, 1, 1\n" + deck);
    }
    ASSERT_EQ(device.res.exitCode, 0) << device.res.out << device.res.err;
    // The particle module ran its SPH stage; the device contact pass never ran.
    const std::string info = device.file("gpu.info");
    const auto at = info.find("[ GPU TIMING INFO ]");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_NE(info.find("\n   sph ", at), std::string::npos) << info;
    EXPECT_EQ(info.find("\n   ps fine ", at), std::string::npos) << info;
    for (const char* file : {"rigid.out", "particle_contact.out", "particle_domain.out"})
        EXPECT_TRUE(device.file(file) == host.file(file)) << file;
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
