// Single elements in free flight at 10 m/s: the linear pentahedron as given, raised to orders 2
// and 3, and the linear tetrahedron raised to order 2. The echo counts the family and books the
// mass; the element keeps its kinetic energy 1/2 m v^2 and stores no internal energy.
#include "solver/energy_columns.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

} // namespace
