// Mass damping: the force each node kind and velocity list gives, and a run of the moving cube
// (with as much again added) whose speed decays at the curve's rate while the energy that the
// damping removes closes the balance.
#include "solver/damping.hpp"

#include "energy_columns.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using tervane::DampingLists;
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

std::vector<std::string> data_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

struct DeckRun {
    TempDir dir;
    tervane::testing::ProgramResult res;
    std::string file(const std::string& name) const { return slurp(dir.str() + "/out/" + name); }
};

void run_with(DeckRun& r, const std::string& extra) {
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/energy/cube.k");
    deck.erase(deck.find("*END"));
    std::ofstream(r.dir.path() / "deck.k") << deck << extra << "*END\n";
    fs::create_directory(r.dir.path() / "out");
    r.res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, r.dir.str());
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
        // Stiffness damping is not part of this build yet: the command stops the run.
        {"*LOAD_DAMPING\nP, 1, 0, 4.0e5\n", "LOAD_DAMPING"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_with(r, c.commands);
        EXPECT_EQ(r.res.exitCode, 1) << c.commands << r.res.out << r.res.err;
        EXPECT_NE((r.res.out + r.res.err).find(c.message), std::string::npos)
            << c.commands << r.res.out << r.res.err;
    }
}

} // namespace
