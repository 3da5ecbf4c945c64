// Added mass: the shares each distribution type gives its nodes, the take-off that restores
// them, the sums of add_mass.out, and runs of the moving cube with the command.
#include "solver/added_mass.hpp"

#include "energy_columns.hpp"
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using tervane::AddMassCommand;
using tervane::AddMassNodes;
using tervane::AddMassSums;
using tervane::testing::data_lines;
using tervane::testing::DeckRun;
using tervane::testing::run_deck_with;
using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Two nodes: masses 1 and 3, areas 4 and 2, the first with normal (0.6, 0, 0.8).
struct TwoNodes {
    std::array<double, 6> eforce{}, normal{0.6, 0.0, 0.8, 0.0, 0.0, 1.0};
    std::array<double, 6> velocity{2.0, 0.0, 0.0, 2.0, 0.0, 0.0};
    std::array<double, 6> coord{0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    std::array<double, 6> acc{0.0, 0.0, 1.0, 0.0, 0.0, 1.0};
    std::array<double, 6> vecmass{};
    std::array<double, 2> mass{1.0, 3.0}, area{4.0, 2.0}, addmass{};
    AddMassNodes view() {
        return {eforce.data(), area.data(),    normal.data(),  velocity.data(), coord.data(),
                mass.data(),   addmass.data(), vecmass.data(), acc.data()};
    }
};

TEST(AddMassApply, EachTypeSharesItsMassAndTheTakeOffRestoresIt) {
    const struct {
        std::int32_t type;
        double value;
        std::array<double, 2> added;
        std::array<double, 6> directional;
    } cases[] = {
        {0, 10.0, {2.5, 7.5}, {}},                            // by nodal mass
        {1, 6.0, {4.0, 2.0}, {}},                             // by nodal area
        {2, 0.5, {2.0, 1.0}, {}},                             // per unit area
        {3, 1.0, {0.0, 0.0}, {2.4, 0.0, 3.2, 0.0, 0.0, 2.0}}, // along the normals only
        {7, 1.0, {0.0, 0.0}, {}},                             // unknown type: nothing
    };
    const std::vector<std::int32_t> list{1, 2};
    for (const auto& c : cases) {
        TwoNodes n;
        AddMassCommand k;
        k.id = 4;
        k.type = c.type;
        k.value = c.value;
        k.first = 1;
        k.last = 2;
        std::vector<AddMassSums> sums(1);
        tervane::add_mass_apply({&k, 1}, list, n.view(), 0.0, 1, false, sums);
        for (int b = 0; b < 2; ++b)
            EXPECT_DOUBLE_EQ(n.addmass[b], c.added[b]) << c.type;
        for (int j = 0; j < 6; ++j)
            EXPECT_DOUBLE_EQ(n.vecmass[j], c.directional[j]) << c.type;
        tervane::add_mass_apply({&k, 1}, list, n.view(), 0.0, 2, false, sums);
        for (int b = 0; b < 2; ++b)
            EXPECT_NEAR(n.addmass[b], 0.0, 1e-15) << c.type;
        for (int j = 0; j < 6; ++j)
            EXPECT_NEAR(n.vecmass[j], 0.0, 1e-15) << c.type;
    }
}

TEST(AddMassApply, SumsOfACommand) {
    TwoNodes n;
    AddMassCommand k;
    k.type = 0;
    k.value = 10.0;
    k.first = 1;
    k.last = 2;
    std::vector<AddMassSums> sums(1);
    const std::vector<std::int32_t> list{1, 2};
    tervane::add_mass_apply({&k, 1}, list, n.view(), 0.0, 1, false, sums);
    EXPECT_DOUBLE_EQ(sums[0].mass, 10.0);
    EXPECT_DOUBLE_EQ(sums[0].momentum[0], 20.0);
    EXPECT_DOUBLE_EQ(sums[0].moment[0], 7.5); // 2.5 at x = 0, 7.5 at x = 1
    EXPECT_DOUBLE_EQ(sums[0].kinetic, 20.0);

    // Directional: the mass counted is the share along the acceleration, the momentum the
    // share along each axis.
    TwoNodes d;
    k.type = 3;
    k.value = 1.0;
    k.last = 1;
    tervane::add_mass_apply({&k, 1}, list, d.view(), 0.0, 1, false, sums);
    EXPECT_DOUBLE_EQ(sums[0].mass, 4.0 * 0.8);
    EXPECT_DOUBLE_EQ(sums[0].momentum[0], 4.0 * 0.6 * 2.0);
    EXPECT_DOUBLE_EQ(sums[0].kinetic, 0.5 * 4.0 * 0.6 * 4.0);
}

TEST(AddMassApply, NothingToShareByAddsNoNaN) {
    TwoNodes n;
    n.mass = {0.0, 0.0};
    AddMassCommand k;
    k.type = 0;
    k.value = 1.0;
    k.first = 1;
    k.last = 2;
    std::vector<AddMassSums> sums(1);
    const std::vector<std::int32_t> list{1, 2};
    tervane::add_mass_apply({&k, 1}, list, n.view(), 0.0, 1, false, sums);
    EXPECT_EQ(n.addmass[0], 0.0);
    EXPECT_EQ(n.addmass[1], 0.0);
    EXPECT_EQ(sums[0].mass, 0.0);
}

// ---- Runs -------------------------------------------------------------------------------------

const std::string kCube = std::string(TERVANE_TEST_DECKS) + "/energy/cube.k";

// The cube deck without its *END, followed by the extra commands.
void run_with(DeckRun& r, const std::string& extra) {
    run_deck_with(r, kCube, extra);
}

// The cube moving at 10 m/s carries as much again: the velocity stays, and the added mass is
// reported with its momentum and kinetic energy, which also close the energy balance.
TEST(AddMassRun, CubeCarriesItsAddedMass) {
    DeckRun r;
    run_with(r, "*ADD_MASS\n1, 6, 1, 0.0628, 0\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string out = r.file("add_mass.out");
    EXPECT_NE(out.find("#%1" + std::string(79, ' ') + std::string(9, ' ') + "1\n"),
              std::string::npos)
        << out;
    const auto lines = data_lines(out);
    ASSERT_GE(lines.size(), 5u);
    for (const std::string& l : lines) {
        EXPECT_EQ(l.substr(13, 10), "         1");
        EXPECT_EQ(l.substr(23, 13), "  0.62800E-01") << l;
        EXPECT_EQ(l.substr(23 + 4 * 13, 13), "  0.10000E+02") << l;  // x velocity
        EXPECT_EQ(l.substr(23 + 7 * 13, 13), "  0.62800E+00") << l;  // x momentum
        EXPECT_EQ(l.substr(23 + 10 * 13, 13), "  0.31400E+01") << l; // kinetic energy
    }
    const auto energy = data_lines(r.file("energy.out"));
    ASSERT_FALSE(energy.empty());
    for (const std::string& l : energy) {
        EXPECT_EQ(energytest::energy_col(l, 11), "  0.31400E+01") << l;
        EXPECT_EQ(energytest::energy_col(l, 31), "  0.6280000E+01") << l;
    }
    const auto part = data_lines(r.file("part.out"));
    ASSERT_FALSE(part.empty());
    EXPECT_EQ(energytest::part_col(part.back(), 13), "  0.10000E+02");
}

// Bad commands stop the build naming the command.
TEST(AddMassRun, BadCommandsStop) {
    const struct {
        const char* commands;
        const char* message;
    } cases[] = {
        {"*ADD_MASS\n1, 6, 1, 0.01, 0\n*ADD_MASS\n1, 6, 1, 0.01, 0\n",
         " Multiply defined command ID"},
        {"*ADD_MASS\n1, 6, 1, fcn(9), 0\n", " Invalid curve/function ID"},
        {"*SET_NODE\n4\n\n*ADD_MASS\n1, 1, 4, 0.01, 0\n", " No nodes inside entity"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_with(r, c.commands);
        EXPECT_EQ(r.res.exitCode, 1) << c.commands << r.res.out << r.res.err;
        EXPECT_NE(r.res.out.find(std::string(c.message) + "\n"), std::string::npos)
            << c.commands << r.res.out;
        EXPECT_NE(r.res.out.find("ADD_MASS"), std::string::npos) << c.commands << r.res.out;
    }
}

} // namespace
