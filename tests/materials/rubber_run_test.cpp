// Rubber models through the program: one hexahedron of Mooney-Rivlin under a volume change,
// one of a function hyperelastic energy under stretch, and the energy test's cube in Yeoh
// rubber for the first element time step.

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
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

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/materials/";

// One element.out line: time, element, point, six stresses, six strains.
struct Line {
    double time;
    int point;
    std::array<double, 6> stress, strain;
};

struct DeckRun {
    tervane::testing::ProgramResult result;
    std::vector<Line> lines;
    std::vector<std::vector<double>> dt; // dt.out rows
};

std::vector<std::vector<double>> rows(const std::string& text) {
    std::vector<std::vector<double>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::vector<double> r;
        for (double v; f >> v;)
            r.push_back(v);
        out.push_back(r);
    }
    return out;
}

DeckRun run(const std::string& deck) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    fs::copy_file(kDecks + deck, dir.path() / "deck.k");
    DeckRun r;
    r.result = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
    for (const auto& v : rows(slurp(dir.str() + "/out/element.out"))) {
        if (v.size() < 15) continue;
        Line l{v[0], static_cast<int>(v[2]), {}, {}};
        for (int k = 0; k < 6; ++k) {
            l.stress[static_cast<std::size_t>(k)] = v[static_cast<std::size_t>(3 + k)];
            l.strain[static_cast<std::size_t>(k)] = v[static_cast<std::size_t>(9 + k)];
        }
        r.lines.push_back(l);
    }
    r.dt = rows(slurp(dir.str() + "/out/dt.out"));
    return r;
}

// Lines with a strain of more than rounding: the first line is written before the first step.
bool strained(const Line& l) {
    return std::abs(l.strain[0]) + std::abs(l.strain[1]) + std::abs(l.strain[2]) > 1e-9;
}

TEST(RubberRun, MooneyRivlinMeanStressIsTheBulkModulusTimesTheVolumeStrain) {
    const DeckRun r = run("mooney_rivlin_volume.k");
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    int checked = 0;
    for (const Line& l : r.lines) {
        if (!strained(l)) continue;
        ++checked;
        const double mean = (l.stress[0] + l.stress[1] + l.stress[2]) / 3.0;
        const double expected = 2.0e9 * (l.strain[0] + l.strain[1] + l.strain[2]);
        EXPECT_NEAR(mean / expected, 1.0, 1e-3) << "t " << l.time << " point " << l.point;
    }
    EXPECT_GE(checked, 40);
}

// sigma_xx - sigma_yy = 2 C10 (exp(2 e_xx) - exp(2 e_yy)) J^(-5/3): the energy's "I1" must be
// the first isochoric invariant (reading the second one there fails at these strains).
TEST(RubberRun, FunctionHyperFollowsItsEnergyUnderStretch) {
    const DeckRun r = run("function_hyper_stretch.k");
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    int checked = 0;
    for (const Line& l : r.lines) {
        if (!strained(l)) continue;
        ++checked;
        const double J = std::exp(l.strain[0] + l.strain[1] + l.strain[2]);
        const double expected = 2.0 * 0.5e6 *
                                (std::exp(2.0 * l.strain[0]) - std::exp(2.0 * l.strain[1])) *
                                std::pow(J, -5.0 / 3.0);
        EXPECT_NEAR((l.stress[0] - l.stress[1]) / expected, 1.0, 5e-3)
            << "t " << l.time << " point " << l.point;
    }
    EXPECT_GE(checked, 40);
}

// The first element step of the cube holds with G = 2 C10 in the stiffness record
// (G = C10 / 2 gives 5.03407E-06).
TEST(RubberRun, YeohCubeFirstElementStep) {
    const DeckRun r = run("yeoh_cube.k");
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    ASSERT_FALSE(r.dt.empty());
    ASSERT_GE(r.dt[0].size(), 3u);
    EXPECT_NEAR(r.dt[0][2] / 5.03344e-6, 1.0, 1e-6);
}

} // namespace
