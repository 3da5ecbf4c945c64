// Damping: the mass-damping force each node kind and velocity list gives, and a run of the
// moving cube (with as much again added) whose speed decays at the curve's rate while the energy
// that the damping removes closes the balance; the stiffness-damping stresses with and without
// decay, the step they lower, and the particle damping factor.
#include "solver/damping.hpp"

#include "energy_columns.hpp"
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using tervane::DampingLists;
using tervane::testing::data_lines;
using tervane::testing::DeckRun;
using tervane::testing::run_deck_with;
using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Three nodes of mass 2 (added 1, carried 0.5), velocities along x 1, 2, 3.
TEST(MassDamping, ForceByKindListAndMass) {
    const std::vector<double> mass{2.0, 2.0, 2.0}, added{1.0, 1.0, 1.0}, carried{0.5, 0.5, 0.5};
    const std::vector<double> v{1.0, 0.0, 0.0, 2.0, 0.0, 0.0, 3.0, 0.0, 0.0};
    const struct {
        const char* what;
        std::vector<std::int32_t> kinds;
        bool lists;
        std::vector<double> fx;
    } cases[] = {
        // c (m + added + carried) v with c = 10: 35, 70, 105.
        {"linear nodes", {1, 1, 1}, false, {-35.0, -70.0, -105.0}},
        {"kinds 4, 5 and 6", {4, 5, 6}, false, {0.0, 0.0, -105.0 * 13.648}},
        // Node 1 moves with the mean of nodes 2 and 3, node 2 with itself, node 3 with nothing.
        {"velocity lists", {1, 1, 1}, true, {-35.0 * 2.5, -70.0, 0.0}},
    };
    const std::vector<std::int32_t> icon1{1, 3, 4, 4}, icon2{2, 3, 2};
    const std::vector<double> rcon2{0.5, 0.5, 1.0};
    const DampingLists lists{icon1.data(), icon2.data(), rcon2.data()};
    const std::vector<std::int32_t> nodes{3, 2, 1};
    for (const auto& c : cases) {
        std::vector<double> f(9, 0.0);
        tervane::mass_damping_nodes(nodes, 10.0, mass.data(), added.data(), carried.data(),
                                    c.kinds.data(), v.data(), c.lists ? &lists : nullptr, f.data());
        for (int n = 0; n < 3; ++n) {
            EXPECT_NEAR(f[3 * n], c.fx[n], 1e-9 * std::abs(c.fx[n])) << c.what << " node " << n;
            EXPECT_EQ(f[3 * n + 1], 0.0) << c.what;
        }
    }
    EXPECT_EQ(tervane::mass_damping_kind_factor(0), 0.0);
    EXPECT_EQ(tervane::mass_damping_kind_factor(14), 0.0);
}

void run_with(DeckRun& r, const std::string& extra) {
    run_deck_with(r, std::string(TERVANE_TEST_DECKS) + "/energy/cube.k", extra);
}

// The cube at 10 m/s with its mass added again and damped at 1e4 per second: both the cube
// and its added mass slow down as 10 exp(-1e4 t), and what they lose is dissipated.
TEST(MassDampingRun, CubeWithAddedMassDecaysAtTheCurveRate) {
    DeckRun r;
    run_with(r, "*ADD_MASS\n1, 6, 1, 0.0628, 0\n*FUNCTION\n7\n1.0e4\n*LOAD_DAMPING\nP, 1, 7\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto added = data_lines(r.file("add_mass.out"));
    ASSERT_GE(added.size(), 5u);
    for (const std::string& l : added) {
        const double t = std::stod(l.substr(0, 13));
        const double vx = std::stod(l.substr(23 + 4 * 13, 13));
        EXPECT_NEAR(vx, 10.0 * std::exp(-1.0e4 * t), 0.02 * 10.0 * std::exp(-1.0e4 * t)) << l;
    }
    EXPECT_LT(std::stod(added.back().substr(23 + 4 * 13, 13)), 9.5); // it does slow down
    const auto energy = data_lines(r.file("energy.out"));
    ASSERT_GE(energy.size(), 5u);
    const double start = std::stod(energytest::energy_col(energy.front(), 31));
    EXPECT_NEAR(start, 6.28, 1e-6);
    for (const std::string& l : energy)
        EXPECT_NEAR(std::stod(energytest::energy_col(l, 31)), start, 0.02 * start) << l;
    EXPECT_GT(std::stod(energytest::energy_col(energy.back(), 14)), 0.5);
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("  Mass damping curve ID       7\n"), std::string::npos) << info;
}

TEST(MassDampingRun, BadCommandsStop) {
    const struct {
        const char* commands;
        const char* message;
    } cases[] = {
        {"*LOAD_DAMPING\nP, 1, 9\n", " Invalid curve/function ID"},
        // Discrete particles of a sub-domain that does not exist.
        {"*LOAD_DAMPING\n-7, 3, 0, 0, 0, 0.5\n", " Invalid sub-domain ID"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_with(r, c.commands);
        EXPECT_EQ(r.res.exitCode, 1) << c.commands << r.res.out << r.res.err;
        EXPECT_NE((r.res.out + r.res.err).find(c.message), std::string::npos)
            << c.commands << r.res.out << r.res.err;
    }
}

// Two elements of two points; element 1 damped, element 2 skipped (rigid or failed).
TEST(StiffnessDamping, StressesWorkAndRemoval) {
    const double dt = 1.0e-6, eta = 100.0;
    const struct {
        const char* what;
        double tau;
        double g; // expected memory factor exp(-dt/tau)
    } cases[] = {
        {"no decay time: no memory", 0.0, 0.0},
        {"decay time: the old stress relaxes", 2.0e-6, std::exp(-0.5)},
    };
    for (const auto& c : cases) {
        const std::vector<float> data{static_cast<float>(eta), static_cast<float>(c.tau), 7.0f,
                                      0.0f};
        std::vector<float> sd(24, 0.0f);
        for (int j = 0; j < 12; ++j)
            sd[static_cast<std::size_t>(j)] = 0.5f; // from the previous cycle
        std::vector<double> deps(24), stress(24), volume{2.0, 3.0, 4.0, 5.0};
        for (int j = 0; j < 24; ++j) {
            deps[static_cast<std::size_t>(j)] = 1.0e-9 * (j + 1);
            stress[static_cast<std::size_t>(j)] = 10.0 * j;
        }
        const std::vector<double> stress0 = stress;
        const tervane::DampingFamilyArrays a{
            2, 2, data.data(), sd.data(), deps.data(), stress.data(), volume.data()};
        const auto skip = [](std::int32_t e) { return e == 1; };
        const double work = tervane::stiffness_damping_family(a, 1, dt, skip);
        const double f = (1.0 - c.g) * eta / dt;
        double expect_work = 0.0;
        for (int q = 0; q < 2; ++q) {
            double w = 0.0;
            for (int i = 0; i < 6; ++i) {
                const auto j = static_cast<std::size_t>(6 * q + i);
                const double s = (i < 3 ? f : 0.5 * f) * deps[j] + c.g * 0.5;
                EXPECT_NEAR(sd[j], s, 1e-6 * std::abs(s)) << c.what << " component " << j;
                EXPECT_NEAR(stress[j] - stress0[j], s, 1e-6 * std::abs(s)) << c.what;
                w += s * deps[j];
            }
            expect_work += w * volume[static_cast<std::size_t>(q)];
        }
        EXPECT_NEAR(work, expect_work, 1e-6 * expect_work) << c.what;
        for (std::size_t j = 12; j < 24; ++j) {
            EXPECT_EQ(stress[j], stress0[j]) << c.what << ": skipped element";
            EXPECT_EQ(sd[j], 0.0f) << c.what;
        }
        // Mode 2 leaves exactly the stress the material gave.
        EXPECT_EQ(tervane::stiffness_damping_family(a, 2, dt, skip), 0.0);
        for (std::size_t j = 0; j < 24; ++j)
            EXPECT_EQ(stress[j], stress0[j]) << c.what << " component " << j;
    }
}

TEST(StiffnessDamping, LengthFromTheModuli) {
    // Steel: G and K from E = 2.1e11, nu = 0.3.
    const double e = 2.1e11, g = e / 2.6, k = e / 1.2;
    EXPECT_NEAR(tervane::stiffness_damping_length(4.0e5, 7850.0, g, k), 6.9663e-3, 1e-7);
    EXPECT_EQ(tervane::stiffness_damping_length(4.0e5, 7850.0, 0.0, k), 0.0);
    EXPECT_EQ(tervane::stiffness_damping_length(4.0e5, 7850.0, g, -1.0), 0.0);
    EXPECT_EQ(tervane::stiffness_damping_length(4.0e5, 0.0, g, k), 0.0);
}

TEST(ParticleDamping, VelocitiesAndEnergy) {
    // Particles of command 1 (curve), command 2 (no curve) and none.
    const std::vector<std::int32_t> command{1, 2, 0, 1};
    const std::vector<double> alpha{1.0e4, 5.0e4};
    const std::vector<std::uint8_t> has{1, 0};
    std::vector<float> v{1.0f, 2.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f,
                         1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 0.0f};
    const std::vector<float> mass{2.0f, 2.0f, 2.0f, 1.0f};
    const double dt = 1.0e-5, e = std::exp(-0.1);
    const double taken =
        tervane::particle_damping_apply(command, alpha, has, v.data(), mass.data(), dt);
    EXPECT_NEAR(v[0], e, 1e-6);
    EXPECT_NEAR(v[1], 2.0 * e, 1e-6);
    EXPECT_EQ(v[4], 1.0f); // its command has no curve
    EXPECT_EQ(v[8], 1.0f); // no command
    EXPECT_NEAR(v[14], 3.0 * e, 1e-6);
    const double expect = 0.5 * 2.0 * 5.0 * (1.0 - e * e) + 0.5 * 1.0 * 9.0 * (1.0 - e * e);
    EXPECT_NEAR(taken, expect, 1e-5 * expect);
}

std::vector<std::string> dt_lines(const DeckRun& r) {
    return data_lines(r.file("dt.out"));
}

// The cube with stiffness damping eta = 4e5: its damping length 6.9663e-3 lowers the element
// step in the first line; with a decay time the damping fraction raises the steps again.
TEST(StiffnessDampingRun, CubeStepFollowsTheDampingLength) {
    DeckRun plain;
    run_with(plain, "*LOAD_DAMPING\nP, 1, 0, 4.0e5\n");
    ASSERT_EQ(plain.res.exitCode, 0) << plain.res.out << plain.res.err;
    const auto lines = dt_lines(plain);
    ASSERT_GE(lines.size(), 3u);
    const double dt = std::stod(lines[0].substr(15, 15)), el = std::stod(lines[0].substr(30, 15));
    EXPECT_NEAR(el, 8.15694e-7, 1e-6 * 8.15694e-7) << lines[0];
    EXPECT_NEAR(dt, 7.34125e-7, 1e-6 * 7.34125e-7) << lines[0];
    const double el_last = std::stod(lines.back().substr(30, 15));
    EXPECT_NEAR(el_last, el, 0.01 * el); // no decay: the full damping length throughout
    const auto energy = data_lines(plain.file("energy.out"));
    ASSERT_GE(energy.size(), 3u);
    EXPECT_GT(std::stod(energytest::energy_col(energy.back(), 14)), 0.0);
    const std::string info = plain.file("tervane.info");
    EXPECT_NE(info.find("  Stiffness damping parameter 4.0000E+05\n"), std::string::npos) << info;

    DeckRun decay;
    run_with(decay, "*LOAD_DAMPING\nP, 1, 0, 4.0e5, 1.0e-6\n");
    ASSERT_EQ(decay.res.exitCode, 0) << decay.res.out << decay.res.err;
    const auto later = dt_lines(decay);
    ASSERT_GE(later.size(), 3u);
    // xi = (1 - exp(-dt/tau)) d / h: about half the damping length at dt/tau ~ 0.7.
    EXPECT_GT(std::stod(later.back().substr(30, 15)), 1.2 * el) << later.back();
}

} // namespace
