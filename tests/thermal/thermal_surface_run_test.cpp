// Runs of the program with one conducting 1 cm cube (rho c V = 1 J/K, emissivity 1) at 1000 K:
// heat fluxes on its faces, with windows, signs, parts and shadowing; radiation to the ambient
// and between two cubes; the commands that stop the run.
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;
using tervane::testing::run_deck_with;

namespace {

const std::string kCube = std::string(TERVANE_TEST_DECKS) + "/thermal/cube.k";

// Position of a column by its header text in the "#    time" line.
std::size_t column(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#    time", 0) != 0) continue;
        std::istringstream cells(line.substr(1));
        std::size_t k = 0;
        for (std::string cell; std::getline(cells, cell, '|'); ++k) {
            const auto a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
            if (a != std::string::npos && cell.substr(a, b - a + 1) == name) return k;
        }
    }
    ADD_FAILURE() << "no column " << name;
    return 0;
}

// (time, thermal energy) of one part in part.out.
std::vector<std::pair<double, double>> thermal_energy(const std::string& text, int part) {
    const std::size_t c = column(text, "thermal");
    std::vector<std::pair<double, double>> out;
    for (const auto& r : result_rows(text))
        if (static_cast<int>(r[1]) == part) out.emplace_back(r[0], r[c]);
    return out;
}

struct FluxCase {
    const char* name;
    std::string load;
    int faces;
    double power; // W while the load acts
    double start; // s
    double qmin, qmax;
};

// The load's heat goes into the cube: the part's thermal energy and the file's energy column
// grow by the same amount, at the power the flux and the lit area give, from the start time.
TEST(ThermalSurfaceRun, FluxHeatsTheCubeAtItsPower) {
    const FluxCase cases[] = {
        {"face set", "*LOAD_THERMAL_SURFACE\n1, 3, 1, 1, 1.0e6\n0, 0\n", 1, 100.0, 0.0, 0.0, 1.0e6},
        {"cooling", "*LOAD_THERMAL_SURFACE\n1, 3, 1, 1, -1.0e6\n0, 0\n", 1, -100.0, 0.0, -1.0e6,
         0.0},
        {"late start", "*LOAD_THERMAL_SURFACE\n1, 3, 1, 1, 1.0e6, 0.2\n0, 0\n", 1, 100.0, 0.2, 0.0,
         1.0e6},
        {"part", "*LOAD_THERMAL_SURFACE\n1, 6, 1, 1, 1.0e6\n0, 0\n", 6, 600.0, 0.0, 0.0, 1.0e6},
        // Seen from x = -1 only the x = 0 face is lit.
        {"shadowed part",
         "*COORDINATE_SYSTEM_FIXED\n5, -1.0, 0.005, 0.005\n1, 0, 0, 0, 1, 0\n"
         "*LOAD_THERMAL_SURFACE\n1, 6, 1, 1, 1.0e6\n5, 0\n",
         6, 100.0, 0.0, 0.0, 1.0e6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRun r;
        run_deck_with(r, kCube, "*TIME\n0.5\n" + c.load);
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const std::string echo = r.file("tervane.info");
        EXPECT_NE(echo.find("[ LOAD THERMAL SURFACE ]"), std::string::npos);
        EXPECT_NE(echo.find("  Number of faces             " + std::to_string(c.faces) + "\n"),
                  std::string::npos);
        const std::string file = r.file("load_thermal_surface.out");
        EXPECT_NE(file.find("|   energy   |    qmin    |    qmax    |"), std::string::npos);
        const auto rows = result_rows(file);
        ASSERT_GE(rows.size(), 3U);
        const auto& last = rows.back();
        EXPECT_EQ(last[1], 1.0);
        EXPECT_NEAR(last[3], c.qmin, 1e-6 * std::abs(c.qmin));
        EXPECT_NEAR(last[4], c.qmax, 1e-6 * std::abs(c.qmax));
        // The last thermal step may lie up to ten cycles (well under 1 ms) before the line.
        const double expected = c.power * (last[0] - c.start);
        EXPECT_NEAR(last[2], expected, 1e-3 * std::abs(c.power));
        const auto energy = thermal_energy(r.file("part.out"), 1);
        ASSERT_GE(energy.size(), 2U);
        // part.out keeps 5 digits of about 1000 J.
        EXPECT_NEAR(energy.back().second - energy.front().second, last[2], 0.06);
        // Before the start the load's line is there with nothing put in.
        for (const auto& row : rows)
            if (row[0] < c.start) EXPECT_EQ(row[2], 0.0);
    }
}

// At 1000 K the six faces lose sigma A T^4 = 34.02 W; T^-3 grows by 3 sigma A / (m c) per
// second, which leaves 968.125 K at 1 s. At the ambient's temperature nothing changes.
TEST(ThermalSurfaceRun, CubeRadiatesToTheAmbient) {
    for (const double ambient : {0.0, 1000.0}) {
        SCOPED_TRACE(ambient);
        DeckRun r;
        run_deck_with(r, kCube,
                      "*TIME\n1.0\n*LOAD_THERMAL_RADIATION\n1\n6, 1, " + std::to_string(ambient) +
                          "\n");
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const std::string echo = r.file("tervane.info");
        EXPECT_NE(echo.find("[ THERMAL RADIATION ]"), std::string::npos);
        EXPECT_NE(echo.find("  Number of faces             6\n"), std::string::npos);
        EXPECT_NE(echo.find("  Initial coupling pair count 0\n"), std::string::npos);
        const auto energy = thermal_energy(r.file("part.out"), 1);
        ASSERT_GE(energy.size(), 3U);
        if (ambient == 1000.0) {
            EXPECT_EQ(energy.back().second, 1000.0);
            continue;
        }
        const double sigma_a = 5.67e-8 * 6.0e-4;
        const double t = energy.back().first;
        EXPECT_NEAR(energy.back().second, std::pow(1.0e-9 + 3.0 * sigma_a * t, -1.0 / 3.0),
                    1e-3 * 968.1);
        const double rate = (energy[0].second - energy[1].second) / energy[1].first;
        EXPECT_NEAR(rate, 34.02, 0.02 * 34.02);
    }
}

// Two cubes 2 cm apart face to face, at 1000 K and 300 K (the cold one measured from 300 K):
// each sees the other's facing side with the weight A / (pi r^2) and loses its own emission
// over six faces. The run follows the two-body exchange integrated here.
TEST(ThermalSurfaceRun, FacingCubesExchangeRadiation) {
    std::string deck = tervane::testing::slurp(kCube);
    deck.erase(deck.find("*INITIAL_TEMPERATURE"));
    deck += "*NODE\n11, 0.03, 0.0, 0.0\n12, 0.04, 0.0, 0.0\n13, 0.04, 0.01, 0.0\n"
            "14, 0.03, 0.01, 0.0\n15, 0.03, 0.0, 0.01\n16, 0.04, 0.0, 0.01\n"
            "17, 0.04, 0.01, 0.01\n18, 0.03, 0.01, 0.01\n"
            "*ELEMENT_SOLID\n2, 2, 11, 12, 13, 14, 15, 16, 17, 18\n"
            "*PROP_THERMAL\n2, 0.0, 1000.0, 1.0e4, 0.9, 300.0, 1.0, 1\n"
            "*MAT_ELASTIC\n2, 1000, 1.0e7, 0.0, 0, 2\n*PART\n2, 2\n"
            "*INITIAL_TEMPERATURE\n6, 1, 0, 1000.0\n*INITIAL_TEMPERATURE\n6, 2, 0, 300.0\n"
            "*TIME\n1.0\n*LOAD_THERMAL_RADIATION\n1\n100, 0, 0.0\n*END\n";
    DeckRun r;
    run_deck_text(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_NE(r.file("tervane.info").find("  Initial coupling pair count 2\n"), std::string::npos);
    const auto cold = thermal_energy(r.file("part.out"), 2);
    ASSERT_GE(cold.size(), 3U);
    const double sa = 5.67e-8 * 1.0e-4, f = 1.0e-4 / (M_PI * 4.0e-4);
    double hot = 1000.0, tc = 300.0;
    const double t_end = cold.back().first;
    const int steps = 20000;
    const double h = t_end / steps;
    const auto rates = [&](double a, double b, double& da, double& db) {
        da = -6.0 * sa * std::pow(a, 4) + f * sa * std::pow(b, 4);
        db = -6.0 * sa * std::pow(b, 4) + f * sa * std::pow(a, 4);
    };
    for (int i = 0; i < steps; ++i) {
        double a1, b1, a2, b2;
        rates(hot, tc, a1, b1);
        rates(hot + h * a1, tc + h * b1, a2, b2);
        hot += 0.5 * h * (a1 + a2);
        tc += 0.5 * h * (b1 + b2);
    }
    EXPECT_GT(cold.back().second, 0.0);
    EXPECT_NEAR(cold.back().second, tc - 300.0, 0.02 * (tc - 300.0));
}

struct StopCase {
    const char* name;
    std::string commands;
    const char* message;
};

TEST(ThermalSurfaceRun, BadCommandsStopWithARecord) {
    const StopCase cases[] = {
        {"window reversed", "*LOAD_THERMAL_SURFACE\n1, 3, 1, 1, 1.0, 0.5, 0.1\n0, 0\n",
         " Termination time occurs before activation time"},
        {"curve", "*LOAD_THERMAL_SURFACE\n1, 3, 1, 99, 1.0\n0, 0\n", " Invalid curve/function ID"},
        {"shadowing system", "*LOAD_THERMAL_SURFACE\n1, 3, 1, 1, 1.0\n7, 0\n",
         " Invalid coordinate system ID"},
        {"face set", "*LOAD_THERMAL_SURFACE\n1, 3, 9, 1, 1.0\n0, 0\n", " Invalid face set ID"},
        {"radiating part", "*LOAD_THERMAL_RADIATION\n1\n6, 9, 0.0\n", " Invalid part ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRun r;
        run_deck_with(r, kCube, "*TIME\n0.01\n" + c.commands);
        EXPECT_EQ(r.res.exitCode, 1) << r.res.out;
        const std::string err = r.file("tervane.err");
        EXPECT_NE((r.res.out + err).find(c.message), std::string::npos) << r.res.out << err;
        EXPECT_NE(err.find("#E#"), std::string::npos) << err;
    }
}

} // namespace
