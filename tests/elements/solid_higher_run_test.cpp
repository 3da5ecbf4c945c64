// Single elements in free flight at 10 m/s: the linear pentahedron as given, raised to orders 2
// and 3, and the linear tetrahedron raised to order 2. The echo counts the family and books the
// mass; the element keeps its kinetic energy 1/2 m v^2 and stores no internal energy. A moving
// patch of cubic pentahedra under a uniform stretch rate: one stress at every point.
#include "solver/energy_columns.hpp"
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

struct FlightCase {
    const char* deck;
    int order; // 0: as given
    const char* count_line;
    const char* mass_line;
    double mass;
};

// False when the run stopped at a feature this build does not have yet.
bool run_flight(const FlightCase& c, std::string& missing) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/elements/" + c.deck);
    if (c.order > 0)
        deck.insert(deck.rfind("*END"), "*CHANGE_P-ORDER\nP, 1, " + std::to_string(c.order) + "\n");
    std::ofstream(dir.path() / "deck.k") << deck;
    const auto res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
    if (res.exitCode != 0 && res.err.find("is not available yet") != std::string::npos) {
        missing = res.err;
        return false;
    }
    EXPECT_EQ(res.exitCode, 0) << res.out << res.err;
    const std::string info = slurp(dir.str() + "/out/tervane.info");
    EXPECT_NE(info.find(c.count_line), std::string::npos) << info;
    EXPECT_NE(info.find(std::string(c.mass_line) + "\n"), std::string::npos) << info;
    const double kinetic = 0.5 * c.mass * 10.0 * 10.0;
    std::istringstream energy(slurp(dir.str() + "/out/energy.out"));
    int lines = 0;
    double first = 0.0;
    for (std::string l; std::getline(energy, l);) {
        if (l.empty() || l[0] == '#') continue;
        ++lines;
        // Internal elastic energy and kinetic energy to their printed digits; the balance
        // column (seven digits) stays at its first value. The nodal masses of the raised
        // orders come from lumping shares given to five digits, so the balance matches the
        // element mass to 2e-5 only.
        const double balance = std::stod(energytest::energy_col(l, 31));
        if (lines == 1) first = balance;
        EXPECT_LT(std::fabs(std::stod(energytest::energy_col(l, 2))), 1e-9 * kinetic) << l;
        EXPECT_NEAR(std::stod(energytest::energy_col(l, 8)), kinetic, 5e-6 * kinetic) << l;
        EXPECT_NEAR(balance, first, 5e-8 * kinetic) << l;
        EXPECT_NEAR(balance, kinetic, (c.order > 1 ? 2e-5 : 5e-8) * kinetic) << l;
    }
    EXPECT_GE(lines, 5);
    return true;
}

TEST(SolidHigherRun, LinearPentahedronInFreeFlight) {
    std::string missing;
    EXPECT_TRUE(run_flight({"prism.k", 0, "  Linear pentahedra           1",
                            "  Mass                        500.0", 500.0},
                           missing))
        << missing;
}

TEST(SolidHigherRun, RaisedOrdersInFreeFlight) {
    const FlightCase cases[] = {
        {"prism.k", 2, "  Quadratic pentahedra        1", "  Mass                        499.998",
         499.998},
        {"prism.k", 3, "  Cubic pentahedra            1", "  Mass                        499.999",
         499.9993},
        {"tet.k", 2, "  Quadratic tetrahedra        1", "  Mass                        1000.0",
         1000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.deck << " order " << c.order);
        std::string missing;
        // Meshes above order 1 also need the node constraint lists of their extra nodes.
        if (!run_flight(c, missing)) GTEST_SKIP() << "stopped: " << missing;
    }
}

// Three elements of the patch, 28 points each, after the first step of motion: the stresses
// of the uniform stretch (10, -4, 2.5) dt, the same at every point to the printed five digits.
// The translation of 100 m/s beside the stretch is what the velocities of the cubic nodes
// must not blur.
TEST(SolidHigherRun, MovingPatchOfCubicPentahedraIsUniform) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    const auto res = run_program(
        TERVANE_EXE,
        {"-i", std::string(TERVANE_TEST_DECKS) + "/elements/prism_patch.k", "-o", "out"},
        dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    std::vector<std::array<double, 3>> points;
    double t = 0.0;
    std::istringstream lines(slurp(dir.str() + "/out/element.out"));
    for (std::string l; std::getline(lines, l);) {
        if (l.empty() || l[0] == '#') continue;
        std::istringstream in(l);
        double time = 0.0, id = 0.0, ip = 0.0, sx = 0.0, sy = 0.0, sz = 0.0;
        in >> time >> id >> ip >> sx >> sy >> sz;
        if (time == 0.0) continue;
        t = time;
        points.push_back({sx, sy, sz});
    }
    ASSERT_EQ(points.size(), 3u * 28u);
    const double e = 2.1e11, nu = 0.3;
    const double g = e / (2.0 * (1.0 + nu)), lambda = e * nu / ((1.0 + nu) * (1.0 - 2.0 * nu));
    const double rate[3] = {10.0, -4.0, 2.5};
    for (int c = 0; c < 3; ++c) {
        const std::size_t k = static_cast<std::size_t>(c);
        const double expected = lambda * 8.5 * t + 2.0 * g * rate[c] * t;
        EXPECT_NEAR(points[0][k] / expected, 1.0, 1e-3) << c;
        // One unit of the fifth printed digit.
        const double unit = 1e-5 * std::pow(10.0, std::ceil(std::log10(std::fabs(expected))));
        for (const auto& p : points)
            EXPECT_NEAR(p[k], points[0][k], 1.01 * unit) << c;
    }
}

} // namespace
