// Runs of the program whose part.out and energy.out lines are checked against closed forms:
// a 20 mm steel cube in free flight (with and without a velocity cap), a free bar of ten
// hexahedra set vibrating in its first mode, a copper bar pulled apart from both ends (the
// deck `make run` runs) and a beam one element thick left at rest.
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

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> data_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(slurp(path.string()));
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

using energytest::energy_col;
using energytest::part_col;

double value(const std::string& field) {
    return std::stod(field);
}

struct DeckRun {
    TempDir dir;
    std::vector<std::string> part, energy, dt;
    explicit DeckRun(const std::string& deck) {
        fs::create_directory(dir.path() / "out");
        const auto res = run_program(
            TERVANE_EXE, {"-i", std::string(TERVANE_TEST_DECKS) + "/energy/" + deck, "-o", "out"},
            dir.str());
        EXPECT_EQ(res.exitCode, 0) << res.out << res.err;
        part = data_lines(dir.path() / "out" / "part.out");
        energy = data_lines(dir.path() / "out" / "energy.out");
        dt = data_lines(dir.path() / "out" / "dt.out");
    }
};

TEST(EnergyRun, CubeInFreeFlight) {
    DeckRun run("cube.k");
    ASSERT_GE(run.part.size(), 6u);
    ASSERT_EQ(run.part.size(), 2 * run.energy.size()); // a part line and a totals line each
    for (std::size_t i = 0; i < run.part.size(); ++i) {
        const std::string& l = run.part[i];
        EXPECT_EQ(l.substr(13, 10), i % 2 == 0 ? "         1" : "         0");
        EXPECT_EQ(part_col(l, 3), " 0.800000E-05");
        EXPECT_EQ(part_col(l, 4), " 0.628000E-01");
        EXPECT_EQ(part_col(l, 7), "  0.31400E+01");
        EXPECT_EQ(part_col(l, 13), "  0.10000E+02");
        EXPECT_EQ(part_col(l, 16), "  0.62800E+00");
        EXPECT_EQ(part_col(l, 23), "  0.10000E-01");
        EXPECT_EQ(part_col(l, 24), "  0.10000E-01");
        const double t = value(l.substr(0, 13));
        EXPECT_NEAR(value(part_col(l, 22)), 0.01 + 10.0 * t, 1e-6) << l;
        if (i >= 2) {
            EXPECT_EQ(part_col(l, 31), "  0.15997E-05");
        }
    }
    for (const std::string& l : run.energy) {
        EXPECT_EQ(energy_col(l, 8), "  0.31400E+01");
        EXPECT_EQ(energy_col(l, 31), "  0.3140000E+01");
    }
}

// The cap takes the cube from 10 to 5 m/s in the first cycle: the difference is booked as
// artificial damping and the balance holds.
TEST(EnergyRun, VelocityCapBooksTheKineticEnergyItRemoves) {
    DeckRun run("cube_cap.k");
    ASSERT_GE(run.energy.size(), 3u);
    EXPECT_EQ(energy_col(run.energy[0], 8), "  0.31400E+01");
    for (std::size_t i = 1; i < run.energy.size(); ++i) {
        EXPECT_EQ(energy_col(run.energy[i], 8), "  0.78500E+00");
        EXPECT_EQ(energy_col(run.energy[i], 14), "  0.23550E+01");
    }
    for (const std::string& l : run.energy)
        EXPECT_EQ(energy_col(l, 31), "  0.3140000E+01");
}

// Steel bar 1 m x 0.1 m x 0.1 m (7800 kg/m^3, E = 2.0e11, nu = 0) with v = 10 (x - 0.5): the
// lumped kinetic energy is 331.5 J. After the first cycle the bar is strained uniformly by
// 10 t, so its elastic energy is 0.5 E (10 t)^2 V. Its kinetic energy has its first minimum a
// quarter period after the start (c = 5063.7 m/s, T / 4 = 2 L / c / 4 = 9.87e-5 s), found to
// within one time step, and the elastic energy then peaks near the initial kinetic energy.
TEST(EnergyRun, BarInItsFirstMode) {
    DeckRun run("bar.k");
    ASSERT_GE(run.energy.size(), 12u);
    EXPECT_EQ(energy_col(run.energy[0], 31), "  0.3315000E+03");
    EXPECT_EQ(energy_col(run.energy[0], 8), "  0.33150E+03");
    const double t1 = value(run.energy[1].substr(0, 13));
    EXPECT_NEAR(value(energy_col(run.energy[1], 2)), 0.5 * 2.0e11 * std::pow(10.0 * t1, 2) * 0.01,
                0.03);
    std::size_t first_min = 0;
    for (std::size_t i = 1; i + 1 < run.energy.size() && first_min == 0; ++i) {
        const double k = value(energy_col(run.energy[i], 8));
        if (k < value(energy_col(run.energy[i - 1], 8)) &&
            k <= value(energy_col(run.energy[i + 1], 8)))
            first_min = i;
    }
    ASSERT_NE(first_min, 0u);
    const double dt = t1;
    EXPECT_NEAR(value(run.energy[first_min].substr(0, 13)), 2.0 / 5063.7 / 4.0, dt);
    EXPECT_LT(value(energy_col(run.energy[first_min], 8)), 0.02 * 331.5);
    EXPECT_NEAR(value(energy_col(run.energy[first_min], 2)), 331.5, 0.05 * 331.5);
}

TEST(EnergyRun, CopperBarPulledApartTurnsItsMotionIntoPlasticWork) {
    // A 100 x 10 x 10 mm copper bar whose velocity grows linearly from -100 m/s at one end to
    // 100 m/s at the other: 0.5 rho A (2000/s)^2 (2 (0.05 m)^3 / 3) = 149.33 J of kinetic
    // energy, all of it spent in plastic work once the bar has stopped stretching.
    DeckRun run("bar_pull.k");
    ASSERT_GE(run.energy.size(), 150u);
    const double kinetic0 = value(energy_col(run.energy[0], 8));
    EXPECT_NEAR(kinetic0, 149.33, 0.005 * 149.33);
    // The kinetic energy of a text line lags the internal energy by half a step, which moves
    // the balance by a few tenths of a percent while the bar is still fast.
    const double balance0 = value(energy_col(run.energy[0], 31));
    for (const std::string& line : run.energy)
        EXPECT_NEAR(value(energy_col(line, 31)), balance0, 0.005 * balance0) << line;
    const std::string& last = run.energy.back();
    EXPECT_GT(value(energy_col(last, 3)), 0.97 * kinetic0);
    EXPECT_LT(value(energy_col(last, 8)), 0.01 * kinetic0);
    EXPECT_LT(value(energy_col(last, 2)), 0.02 * kinetic0);
}

// A steel beam 1 m x 0.1 m x 0.1 m of 10 x 1 x 1 hexahedra, no load, default step scale: its
// elements are capped to 0.75 of their size (step 0.9 x 0.75 x 0.96 h / c with h = 0.1 m and
// c = sqrt((K + 1.333333 G) / rho)), below the beam's stability limit of 0.81 h / c, and the
// round-off it starts with stays round-off for 0.02 s instead of growing without bound. Two
// elements across (h = 0.05 m) the beam is thick: no cap.
TEST(EnergyRun, BeamOneElementThickStaysAtRest) {
    const double e = 2.1e11, nu = 0.3;
    const double g = e / (2.0 * (1.0 + nu)), k = e / (3.0 * (1.0 - 2.0 * nu));
    const double c = std::sqrt((k + 1.333333 * g) / 7850.0);
    DeckRun run("beam_at_rest.k");
    ASSERT_GE(run.energy.size(), 20u);
    ASSERT_FALSE(run.dt.empty());
    EXPECT_NEAR(value(run.dt[0].substr(15, 15)) / (0.9 * 0.75 * 0.096 / c), 1.0, 1e-6);
    for (const std::string& l : run.energy) {
        EXPECT_LT(std::fabs(value(energy_col(l, 2))), 1e-12) << l;
        EXPECT_LT(value(energy_col(l, 8)), 1e-12) << l;
    }
    EXPECT_GE(value(run.energy.back().substr(0, 13)), 0.0199);

    TempDir dir;
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/energy/beam_at_rest.k");
    deck.replace(deck.find("10, 1, 1"), 8, "10, 2, 2");
    std::ofstream(dir.path() / "deck.k") << deck;
    fs::create_directory(dir.path() / "out");
    const auto res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const std::vector<std::string> thick = data_lines(dir.path() / "out" / "dt.out");
    ASSERT_FALSE(thick.empty());
    EXPECT_NEAR(value(thick[0].substr(15, 15)) / (0.9 * 0.048 / c), 1.0, 1e-6);
}

} // namespace
