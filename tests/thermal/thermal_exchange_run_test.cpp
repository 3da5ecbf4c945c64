// Runs of the program with one conducting 1 cm cube (rho c V = 1 J/K, emissivity 1) at 1000 K:
// heat fluxes on its faces, with windows, signs, parts and shadowing; radiation to the ambient
// and between two cubes; heat across a penalty contact and across *MERGE ties; the commands that
// stop the run.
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
TEST(ThermalExchangeRun, FluxHeatsTheCubeAtItsPower) {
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
            if (row[0] < c.start) {
                EXPECT_EQ(row[2], 0.0);
            }
    }
}

// Every command has its line in the title table of load_thermal_surface.out and its data
// lines, also one that selects no face (a part without elements).
TEST(ThermalExchangeRun, EveryLoadHasItsTitleAndDataLines) {
    DeckRun r;
    run_deck_with(r, kCube,
                  "*PART\n2, 1\n*TIME\n0.01\n*LOAD_THERMAL_SURFACE\n5, 3, 1, 1, 1.0e6\n0, 0\n"
                  "*LOAD_THERMAL_SURFACE\n6, 6, 2, 1, 1.0e6\n0, 0\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string echo = r.file("tervane.info");
    EXPECT_NE(echo.find("  Number of faces             1\n"), std::string::npos);
    EXPECT_NE(echo.find("  Number of faces             0\n"), std::string::npos);
    const std::string file = r.file("load_thermal_surface.out");
    for (const char* id : {"         5\n", "         6\n"})
        EXPECT_NE(file.find("\n#%" + std::string(100, ' ') + id), std::string::npos) << id;
    const auto rows = result_rows(file);
    ASSERT_EQ(rows.size() % 2, 0U);
    ASSERT_GE(rows.size(), 4U);
    for (std::size_t i = 0; i < rows.size(); i += 2) {
        EXPECT_EQ(rows[i][1], 5.0);
        EXPECT_EQ(rows[i + 1][1], 6.0);
        EXPECT_EQ(rows[i + 1][2], 0.0);
        EXPECT_EQ(rows[i + 1][4], 0.0);
    }
    EXPECT_GT(rows[rows.size() - 2][2], 0.0);
}

// At 1000 K the six faces lose sigma A T^4 = 34.02 W; T^-3 grows by 3 sigma A / (m c) per
// second, which leaves 968.125 K at 1 s. At the ambient's temperature nothing changes.
TEST(ThermalExchangeRun, CubeRadiatesToTheAmbient) {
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
TEST(ThermalExchangeRun, FacingCubesExchangeRadiation) {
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

// A cube that does not conduct (k = 0), with neither prescribed temperatures nor body heat: a
// surface load still heats it at 100 W, and radiation still cools it to 968.125 K at 1 s.
TEST(ThermalExchangeRun, NonConductingCubeTakesSurfaceHeatAndRadiates) {
    std::string deck = tervane::testing::slurp(kCube);
    const std::string conducting = "1, 0.0, 1000.0, 1.0e4, 0.9, 0.0, 1.0, 1\n";
    ASSERT_NE(deck.find(conducting), std::string::npos);
    deck.replace(deck.find(conducting), conducting.size(), "1, 0.0, 1000.0, 0.0, 0.9, 0.0, 1.0, 1\n");
    const double sigma_a = 5.67e-8 * 6.0e-4;
    const struct {
        const char* name;
        std::string commands;
        double (*expected)(double t, double sigma_a);
    } cases[] = {
        {"surface load", "*TIME\n0.5\n*LOAD_THERMAL_SURFACE\n1, 3, 1, 1, 1.0e6\n0, 0\n",
         [](double t, double) { return 1000.0 + 100.0 * t; }},
        {"radiation", "*TIME\n1.0\n*LOAD_THERMAL_RADIATION\n1\n6, 1, 0.0\n",
         [](double t, double s) { return std::pow(1.0e-9 + 3.0 * s * t, -1.0 / 3.0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRun r;
        run_deck_text(r, tervane::testing::with_before_end(deck, c.commands));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const auto energy = thermal_energy(r.file("part.out"), 1);
        ASSERT_GE(energy.size(), 3U);
        const double t = energy.back().first;
        EXPECT_NEAR(energy.back().second, c.expected(t, sigma_a), 0.1);
        EXPECT_GT(std::abs(energy.back().second - 1000.0), 20.0);
    }
}

// A shell facing the hot cube: its face carries no temperature, so it pairs with the cube's
// face but neither emits, absorbs nor sends anything back. The cube cools as alone (968.125 K at
// 1 s; the run gives 968.14 alone, 968.18 with the shell's reflection coming back) and nothing
// undefined reaches the cube.
TEST(ThermalExchangeRun, FaceWithoutTemperatureTakesNoPartInTheExchange) {
    std::string deck = tervane::testing::slurp(kCube);
    deck.erase(deck.find("*INITIAL_TEMPERATURE"));
    deck += "*NODE\n11, 0.03, 0.0, 0.0\n12, 0.03, 0.0, 0.01\n13, 0.03, 0.01, 0.01\n"
            "14, 0.03, 0.01, 0.0\n*ELEMENT_SHELL\n2, 2, 11, 12, 13, 14\n"
            "*MAT_ELASTIC\n2, 1000, 1.0e7, 0.0\n*PART\n2, 2, 0, 0.001\n"
            "*INITIAL_TEMPERATURE\n6, 1, 0, 1000.0\n"
            "*TIME\n1.0\n*LOAD_THERMAL_RADIATION\n1\n100, 0, 0.0\n*END\n";
    DeckRun r;
    run_deck_text(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string echo = r.file("tervane.info");
    EXPECT_NE(echo.find("  Number of faces             7\n"), std::string::npos);
    EXPECT_NE(echo.find("  Initial coupling pair count 2\n"), std::string::npos);
    const auto hot = thermal_energy(r.file("part.out"), 1);
    ASSERT_GE(hot.size(), 3U);
    for (const auto& [time, energy] : hot)
        ASSERT_FALSE(std::isnan(energy)) << "t " << time;
    const double t = hot.back().first, sigma_a = 5.67e-8 * 6.0e-4;
    EXPECT_NEAR(hot.back().second, std::pow(1.0e-9 + 3.0 * sigma_a * t, -1.0 / 3.0), 0.03);
}

// A heat-flux curve that ends before its load does (at its end time or at the run's end,
// whichever comes first) is noted in tervane.attn; one that lasts is not.
TEST(ThermalExchangeRun, CurveEndingBeforeTheLoadIsNoted) {
    const std::string note = "note = \"Curve is being used beyond its last data point in "
                             "*LOAD_THERMAL_SURFACE\"\ncurve_id = 7\n";
    for (const char* last : {"0.005", "1.0"}) {
        SCOPED_TRACE(last);
        DeckRun r;
        run_deck_with(r, kCube,
                      std::string("*TIME\n0.01\n*CURVE\n7\n0.0, 1.0\n") + last +
                          ", 1.0\n*LOAD_THERMAL_SURFACE\n1, 3, 1, 7, 1.0e6\n0, 0\n"
                          "*LOAD_THERMAL_SURFACE\n2, 3, 1, 7, 1.0e6, 0.0, 0.004\n0, 0\n");
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const std::string attn = r.file("tervane.attn");
        std::size_t notes = 0;
        for (auto at = attn.find(note); at != std::string::npos; at = attn.find(note, at + 1))
            ++notes;
        // The second load ends at 4 ms, before the curve.
        EXPECT_EQ(notes, std::string(last) == "1.0" ? 0U : 1U) << attn;
    }
}

// Values of a sensor column, by time, for one sensor id.
std::vector<double> sensor_values(const std::string& text, const std::string& name, int id) {
    const std::size_t c = column(text, name);
    std::vector<double> out;
    for (const auto& r : result_rows(text))
        if (static_cast<int>(r[1]) == id) out.push_back(r[c]);
    return out;
}

// Two copper-like blocks of 1 dm (rho c V = 3584 J/K), 400 K on 300 K, the upper one dropped
// onto the lower: while they touch, heat flows from the hot to the cold one through the
// contact's conductance, the two parts' thermal energies (both counted from 350 K) keep their
// sum, and the temperatures never cross, however large the conductance.
TEST(ThermalExchangeRun, ContactConductsFromHotToCold) {
    for (const char* h : {"1.0e7", "1.0e12"}) {
        SCOPED_TRACE(h);
        std::string deck =
            tervane::testing::slurp(std::string(TERVANE_TEST_DECKS) + "/contact/two_boxes.k");
        const auto swap = [&deck](const std::string& from, const std::string& to) {
            ASSERT_NE(deck.find(from), std::string::npos) << from;
            deck.replace(deck.find(from), from.size(), to);
        };
        swap("*TIME\n1.0e-6\n*OUTPUT\n1.0e-7, 1.0e-7, 1.0e-5\n",
             "*TIME\n3.0e-4\n*OUTPUT\n1.0e-3, 1.0e-5\n");
        swap("*MAT_JC\n1, 8960, 117e9, 0.355\n65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1\n",
             "*PROP_THERMAL\n1, 0.0, 400.0, 1.0e2, 0.9, 350.0, 0.0, 1\n"
             "*MAT_ELASTIC\n1, 8960, 117e9, 0.3, 0, 1\n");
        DeckRun r;
        run_deck_text(r, deck + std::string("*INITIAL_TEMPERATURE\n6, 1, 0, 400.0\n"
                                            "*INITIAL_TEMPERATURE\n6, 2, 0, 300.0\n"
                                            "*CURVE\n3\n0.0, " +
                                            std::string(h) + "\n1.0e12, " + h +
                                            "\n*CONTACT\n5\nP, 1, P, 2, 0.0, 1.0e12\n"
                                            "0, 0, 0, 0, 0, 0, 0\n0, 0, 3, 30.0\n"
                                            "*OUTPUT_SENSOR\n1, 1, 0.05, 0.05, 0.099\n"
                                            "*OUTPUT_SENSOR\n2, 1, 0.05, 0.05, 0.102\n*END\n"));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const auto hot = thermal_energy(r.file("part.out"), 1);
        const auto cold = thermal_energy(r.file("part.out"), 2);
        ASSERT_EQ(hot.size(), cold.size());
        ASSERT_GE(hot.size(), 3U);
        const double start = hot.front().second;
        EXPECT_NEAR(start, 179200.0, 1.0);
        EXPECT_LT(hot.back().second, start - 100.0);
        EXPECT_GT(cold.back().second, -start + 100.0);
        // Both keep 5 digits: 10 J of the 2.5 MJ the blocks hold above 0 K.
        for (std::size_t i = 0; i < hot.size(); ++i)
            EXPECT_NEAR(hot[i].second + cold[i].second, 0.0, 10.0) << "row " << i;
        const std::string sensors = r.file("sensor.out");
        const auto T_hot = sensor_values(sensors, "T", 1), T_cold = sensor_values(sensors, "T", 2);
        ASSERT_EQ(T_hot.size(), T_cold.size());
        ASSERT_FALSE(T_hot.empty());
        for (std::size_t i = 0; i < T_hot.size(); ++i) {
            EXPECT_GE(T_hot[i], T_cold[i]) << "row " << i;
            EXPECT_LE(T_hot[i], 400.0);
            EXPECT_GE(T_cold[i], 300.0);
        }
        EXPECT_LT(T_hot.back(), 400.0);
        EXPECT_GT(T_cold.back(), 300.0);
    }
}

// Two 1 cm cubes (k = 100 W/(m K), rho c V = 1 J/K) tied face to face by *MERGE at 400 K and
// 300 K: each of the four tied nodes (tributary area A = 2.5e-5 m^2) conducts k A^2 / (2 V)
// through the face points (V = 5e-7 m^3, 0.5 J/K a side), so the face points close their gap as
// exp(-t) and the hot part has given 25 (1 - exp(-t)) J; the parts' sum stays 0 (both counted
// from 350 K).
TEST(ThermalExchangeRun, MergeTieConductsAcrossTheTiedFace) {
    const std::string deck = "*UNIT_SYSTEM\nSI\n*TIME\n0.05\n*OUTPUT\n1.0, 0.005\n"
                             "*COMPONENT_BOX\n1, 1, 1, 1, 1\n0, 0, 0, 0.01, 0.01, 0.01\n"
                             "*COMPONENT_BOX\n2, 2, 1, 1, 1\n0.01, 0, 0, 0.02, 0.01, 0.01\n"
                             "*PROP_THERMAL\n1, 0.0, 1000.0, 1.0e2, 0.9, 350.0, 0.0, 1\n"
                             "*MAT_ELASTIC\n1, 1000, 1.0e7, 0.0, 0, 1\n*PART\n1, 1\n*PART\n2, 1\n"
                             "*MERGE\nP, 1, P, 2\n*INITIAL_TEMPERATURE\n6, 1, 0, 400.0\n"
                             "*INITIAL_TEMPERATURE\n6, 2, 0, 300.0\n*END\n";
    DeckRun r;
    run_deck_text(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto hot = thermal_energy(r.file("part.out"), 1);
    const auto cold = thermal_energy(r.file("part.out"), 2);
    ASSERT_EQ(hot.size(), cold.size());
    ASSERT_GE(hot.size(), 5U);
    for (std::size_t i = 0; i < hot.size(); ++i) {
        const double t = hot[i].first, given = 25.0 * (1.0 - std::exp(-t));
        EXPECT_NEAR(50.0 - hot[i].second, given, 0.01 * given + 1e-3) << "t " << t;
        EXPECT_NEAR(hot[i].second + cold[i].second, 0.0, 1e-3) << "t " << t;
    }
}

// Two cubes joined by a part-to-part *MERGE: a load on their parts or on a face set holding
// all twelve faces heats the ten outer faces (1e-3 m^2) and leaves the two tied faces of the
// interface; a load on one part heats its five. Both parts' energies together grow by what the
// load put in, flux x outer area x time.
TEST(ThermalExchangeRun, MergedPartsTakeTheLoadOnTheirOuterFacesOnly) {
    const struct {
        const char* name;
        const char* load;
        int faces;
    } cases[] = {
        {"all parts", "*LOAD_THERMAL_SURFACE\n1, 100, 0, 1, 1.0e5\n0, 0\n", 10},
        {"face set", "*LOAD_THERMAL_SURFACE\n1, 3, 1, 1, 1.0e5\n0, 0\n", 10},
        {"one part", "*LOAD_THERMAL_SURFACE\n1, 6, 2, 1, 1.0e5\n0, 0\n", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRun r;
        run_deck_with(r, std::string(TERVANE_TEST_DECKS) + "/thermal/tied_cubes.k",
                      std::string("*TIME\n0.05\n") + c.load);
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const std::string echo = r.file("tervane.info");
        EXPECT_NE(echo.find("  Number of faces             " + std::to_string(c.faces) + "\n"),
                  std::string::npos);
        const std::string label = "  Initial area                ";
        const std::size_t at_area = echo.find(label);
        ASSERT_NE(at_area, std::string::npos);
        EXPECT_NEAR(std::stod(echo.substr(at_area + label.size(), 20)), 1.0e-4 * c.faces, 1e-9);
        const auto rows = result_rows(r.file("load_thermal_surface.out"));
        ASSERT_GE(rows.size(), 3U);
        const auto& last = rows.back();
        const double power = 1.0e5 * 5.0e-4 * (c.faces / 5);
        EXPECT_NEAR(last[2], power * last[0], 1e-3 * power);
        const auto one = thermal_energy(r.file("part.out"), 1);
        const auto two = thermal_energy(r.file("part.out"), 2);
        ASSERT_EQ(one.size(), two.size());
        ASSERT_GE(one.size(), 2U);
        EXPECT_NEAR(one.back().second + two.back().second, last[2], 1e-3 * last[2]);
        EXPECT_GT(one.back().second, 0.0);
        EXPECT_GT(two.back().second, 0.0);
    }
}

// Cubes of 1 cm in a row along x, 2 cm apart: neighbours pair face to face (one pair each
// way), a cube between two others hides them from each other, and the cut-off distance drops
// pairs farther than it (0: no limit).
TEST(ThermalExchangeRun, PairsNeedFacingUnhiddenFacesWithinTheCutOff) {
    const auto cubes = [](int count) {
        std::string deck = "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-3\n*OUTPUT\n1.0, 1.0\n"
                           "*PROP_THERMAL\n1, 0.0, 1000.0, 0.0, 0.9, 0.0, 1.0, 1\n"
                           "*MAT_ELASTIC\n1, 1000, 1.0e7, 0.0, 0, 1\n*PART\n1, 1\n";
        for (int i = 0; i < count; ++i) {
            const double x = 0.03 * i;
            deck += "*COMPONENT_BOX\n" + std::to_string(i + 1) + ", 1, 1, 1, 1\n" +
                    std::to_string(x) + ", 0, 0, " + std::to_string(x + 0.01) + ", 0.01, 0.01\n";
        }
        return deck + "*INITIAL_TEMPERATURE\n6, 1, 0, 500.0\n";
    };
    const struct {
        const char* name;
        int cubes;
        const char* cutoff;
        int pairs;
    } cases[] = {
        {"two", 2, "0.0", 2},
        {"two beyond the cut-off", 2, "0.015", 0},
        {"three, the outer ones hidden", 3, "0.0", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRun r;
        run_deck_text(r, cubes(c.cubes) + "*LOAD_THERMAL_RADIATION\n1\n6, 1, 300.0, " + c.cutoff +
                             "\n*END\n");
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const std::string echo = r.file("tervane.info");
        EXPECT_NE(echo.find("  Number of faces             " + std::to_string(6 * c.cubes) + "\n"),
                  std::string::npos);
        EXPECT_NE(echo.find("  Initial coupling pair count " + std::to_string(c.pairs) + "\n"),
                  std::string::npos)
            << echo.substr(echo.find("[ THERMAL RADIATION ]"), 600);
    }
}

struct StopCase {
    const char* name;
    std::string commands;
    const char* message;
};

TEST(ThermalExchangeRun, BadCommandsStopWithARecord) {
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
