// Runs of the program with conducting 1 cm cubes (rho c = 1e6 J/(m^3 K), k = 1e4 W/(m K)): the
// steady temperatures of a bar held at 100 and 0 at its ends, heat kept while it spreads in a
// block on any thread count, body heat sources with and without a total power, and the
// commands that stop the run.
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::data_lines;
using tervane::testing::DeckRun;
using tervane::testing::run_deck_with;

namespace {

const std::string kBar = std::string(TERVANE_TEST_DECKS) + "/thermal/bar.k";
const std::string kBox = std::string(TERVANE_TEST_DECKS) + "/thermal/box.k";

// Position of a column in a result file by its header text ("T", "thermal").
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

// Values of one column in the rows of the last time in the file, by the id in column 1.
std::map<int, double> last_values(const std::string& text, const std::string& name) {
    const std::size_t c = column(text, name);
    const auto rows = result_rows(text);
    std::map<int, double> out;
    if (rows.empty()) return out;
    for (const auto& r : rows)
        if (r[0] == rows.back()[0]) out[static_cast<int>(r[1])] = r[c];
    return out;
}

TEST(ThermalRun, BarReachesTheSteadyConductionProfile) {
    DeckRun r;
    run_deck_with(r, kBar, "*TIME\n2.0\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    // Drop 8.8235 per element, 4/3 of it between the held element 1 and element 2, where
    // element 1's one-sided gradient sets the face flux.
    const auto T = last_values(r.file("sensor.out"), "T");
    ASSERT_EQ(T.size(), 10U);
    for (int e = 2; e <= 11; ++e)
        EXPECT_NEAR(T.at(e), 100.0 * (12 - e) / (34.0 / 3.0), 0.05) << "element " << e;
    const auto energy = last_values(r.file("part.out"), "thermal");
    EXPECT_NEAR(energy.at(2), 485.29, 0.005 * 485.29);
    EXPECT_EQ(energy.at(3), 0.0);
    EXPECT_NE(r.res.out.find("thermal heat conduction"), std::string::npos);
    // The held ends take heat in at the hot end and out at the cold end.
    const auto heat = result_rows(r.file("prescribed_thermal.out"));
    ASSERT_GE(heat.size(), 2U);
    const auto& hot = heat[heat.size() - 2];
    const auto& cold = heat.back();
    EXPECT_EQ(hot[1], 1.0);
    EXPECT_GT(hot[2], 0.0);
    EXPECT_EQ(cold[1], 2.0);
    EXPECT_LT(cold[3], 0.0);
    const std::string echo = r.file("tervane.info");
    EXPECT_NE(echo.find("[ BC TEMPERATURE ]"), std::string::npos);
    EXPECT_NE(echo.find("  Curve scale factor          100.0"), std::string::npos);
    EXPECT_NE(echo.find("[ INITIAL TEMPERATURE ]\n\n  Entity type                 ALL"),
              std::string::npos);
}

// With a conductivity 1e4 times larger and a time-step scale of 1 the cycle's step equals the
// thermal critical step, so every exchange takes the damped two-pass form; it reaches the same
// steady profile without the element means crossing.
TEST(ThermalRun, DampedExchangeReachesTheSameProfile) {
    std::string deck = tervane::testing::slurp(kBar);
    const std::string from = "1, 0.0, 1000.0, 1.0e4,", to = "1, 0.0, 1000.0, 1.0e8,";
    deck.replace(deck.find(from), from.size(), to);
    deck.replace(deck.find("1.0, 0.1\n"), 9, "1.0, 1.0e-4\n");
    DeckRun r;
    std::ofstream(r.dir.path() / "base.k") << deck;
    run_deck_with(r, (r.dir.path() / "base.k").string(), "*TIME\n2.0e-3, 1.0\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto dt = result_rows(r.file("dt.out"));
    ASSERT_GE(dt.size(), 2U);
    // The step before the last (the last is cut to the end time) is the thermal step bound.
    EXPECT_EQ(dt[dt.size() - 2][1], dt[dt.size() - 2][7]);
    const auto T = last_values(r.file("sensor.out"), "T");
    for (int e = 2; e <= 11; ++e)
        EXPECT_NEAR(T.at(e), 100.0 * (12 - e) / (34.0 / 3.0), 0.05) << "element " << e;
}

// On faces only the points at the face's nodes are held: the four points of element 1 at
// x = 0 take half the heat the whole element would (rho c V = 1 J/K, 100 K).
TEST(ThermalRun, FaceSelectionHoldsThePointsAtItsNodes) {
    const struct {
        const char* name;
        std::string commands;
        double heat;
    } cases[] = {
        {"part", "*BC_TEMPERATURE\n6, 1, 1, 100.0\n", 100.0},
        {"node set", "*SET_NODE\n7\n1, 2, 3, 4\n*BC_TEMPERATURE\n1, 7, 1, 100.0\n", 50.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string deck = tervane::testing::slurp(kBar);
        deck.erase(deck.find("*BC_TEMPERATURE"),
                   deck.find("*INITIAL_TEMPERATURE") - deck.find("*BC_TEMPERATURE"));
        DeckRun r;
        std::ofstream(r.dir.path() / "base.k") << deck;
        run_deck_with(r, (r.dir.path() / "base.k").string(), "*TIME\n0.001\n" + c.commands);
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const auto rows = result_rows(r.file("prescribed_thermal.out"));
        ASSERT_FALSE(rows.empty());
        EXPECT_NEAR(rows.front()[2], c.heat, 1e-9);
    }
}

// Conduction only moves heat: the block's thermal energy stays, its temperatures even out, and
// every thread count gives the same bits.
TEST(ThermalRun, BlockKeepsItsHeatOnAnyThreadCount) {
    std::map<int, std::string> sensors, parts;
    for (const int threads : {1, 4}) {
        DeckRun r;
        run_deck_with(r, kBox, "*TIME\n0.2\n*SMP\n" + std::to_string(threads) + "\n");
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        sensors[threads] = r.file("sensor.out");
        parts[threads] = r.file("part.out");
    }
    EXPECT_EQ(sensors[1], sensors[4]);
    const std::size_t c = column(parts[1], "thermal");
    const auto rows = result_rows(parts[1]);
    ASSERT_GE(rows.size(), 2U);
    // rho c V times the mean of 1000 x over the block: 1e6 * 2.16e-4 * 30.
    EXPECT_NEAR(rows.front()[c], 6480.0, 1e-3);
    EXPECT_NEAR(rows.back()[c], 6480.0, 1e-3);
    const auto T = last_values(sensors[1], "T");
    EXPECT_NEAR(T.at(1), 30.0, 1.0);
    EXPECT_NEAR(T.at(2), 30.0, 1.0);
}

// A material that conducts runs without any thermal command; its temperatures stay at the
// reference temperature the material starts from, and the log notes the missing command.
TEST(ThermalRun, ConductingMaterialWithoutThermalCommandsRuns) {
    std::string deck = tervane::testing::slurp(kBox);
    deck.erase(deck.find("*INITIAL_TEMPERATURE"),
               std::string("*INITIAL_TEMPERATURE\n6, 1, 1, 0\n").size());
    const std::string from = "0.9, 0.0, 0.0, 1", to = "0.9, 293.0, 0.0, 1";
    deck.replace(deck.find(from), from.size(), to);
    DeckRun r;
    std::ofstream(r.dir.path() / "base.k") << deck;
    run_deck_with(r, (r.dir.path() / "base.k").string(), "*TIME\n0.01\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto T = last_values(r.file("sensor.out"), "T");
    EXPECT_EQ(T.at(1), 293.0);
    EXPECT_EQ(T.at(2), 293.0);
    EXPECT_NE(r.file("tervane.attn").find("Thermal properties but no initial temperatures"),
              std::string::npos);
}

struct BodyCase {
    const char* name;
    std::string command;
    double power; // watts put into the 8e-6 m^3 box
};

TEST(ThermalRun, BodyHeatRaisesTheBoxUniformly) {
    const std::string box = "*UNIT_SYSTEM\nSI\n*TIME\n0.5\n*OUTPUT\n0.5, 0.05\n"
                            "*COMPONENT_BOX\n1, 1, 2, 2, 2\n0, 0, 0, 0.02, 0.02, 0.02\n"
                            "*PROP_THERMAL\n1, 0.0, 1000.0, 1.0e4, 0.9, 0.0, 0.0, 1\n"
                            "*MAT_ELASTIC\n1, 1000, 1.0e7, 0.0, 0, 1\n*PART\n1, 1\n"
                            "*CURVE\n1\n0.0, 1.0\n100.0, 1.0\n*CURVE\n2\n0.0, 16.0\n100.0, 16.0\n"
                            "*OUTPUT_SENSOR\n1, 1, 0.005, 0.005, 0.005\n"
                            "*OUTPUT_SENSOR\n2, 1, 0.015, 0.015, 0.015\n*END\n";
    const BodyCase cases[] = {
        {"1e6 W/m^3", "*LOAD_THERMAL_BODY\n1, 6, 1, 1, 1.0e6\n", 8.0},
        {"total power 16 W", "*LOAD_THERMAL_BODY\n1, 6, 1, 1, 1.0e6, 0, 0, 2\n", 16.0},
        {"all parts", "*LOAD_THERMAL_BODY\n1, 100, 0, 1, 1.0e6\n", 8.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRun r;
        std::ofstream(r.dir.path() / "base.k") << box;
        run_deck_with(r, (r.dir.path() / "base.k").string(), c.command);
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const auto T = last_values(r.file("sensor.out"), "T");
        const auto load = result_rows(r.file("load_thermal_body.out"));
        ASSERT_FALSE(load.empty());
        // The heat of all thermal steps so far is the power times the time of the last one,
        // which is also the temperature rise at c.power / 8 K/s (files keep 5 digits).
        const double rise = T.at(1);
        EXPECT_EQ(T.at(1), T.at(2));
        EXPECT_NE(r.file("tervane.info").find("[ THERMAL BODY LOAD ]"), std::string::npos);
        EXPECT_NEAR(load.back()[2], 8.0 * rise, 2e-5 * 8.0 * rise);
        EXPECT_NEAR(rise, 0.5 * c.power / 8.0, 2e-3 * c.power / 8.0);
    }
}

// A block slides onto another with friction whose work turns into heat: the contact pass puts
// it on the faces, the face temperatures put it into the points next to them, and the parts'
// thermal energies add up to the friction and contact damping work.
TEST(ThermalRun, FrictionHeatEndsUpInThePartsThermalEnergy) {
    std::string deck =
        tervane::testing::slurp(std::string(TERVANE_TEST_DECKS) + "/contact/two_boxes.k");
    const auto swap = [&deck](const std::string& from, const std::string& to) {
        ASSERT_NE(deck.find(from), std::string::npos) << from;
        deck.replace(deck.find(from), from.size(), to);
    };
    swap("*TIME\n1.0e-6\n*OUTPUT\n1.0e-7, 1.0e-7, 1.0e-5\n",
         "*TIME\n1.0e-3\n*OUTPUT\n1.0e-3, 1.0e-4\n");
    swap("*MAT_JC\n1, 8960, 117e9, 0.355\n65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1\n",
         "*PROP_THERMAL\n1, 0.0, 400.0, 1.0e2, 0.9, 0.0, 0.0, 1\n"
         "*MAT_ELASTIC\n1, 8960, 117e9, 0.3, 0, 1\n");
    swap("P, 2, 0.0, 0.0, -10.0", "P, 2, 20.0, 0.0, -10.0");
    DeckRun r;
    std::ofstream(r.dir.path() / "base.k") << deck << "*END\n";
    run_deck_with(r, (r.dir.path() / "base.k").string(),
                  "*CONTACT\n5\nP, 1, P, 2, 0.5, 1.0e12\n0, 0, 0, 0, 0, 0, 0\n"
                  "0, 0, 0, 30.0, 0, 0, 0, 1.0\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = result_rows(r.file("energy.out"));
    ASSERT_FALSE(rows.empty());
    const auto& last = rows.back();
    // Columns: internal thermal energy 4, contact friction 16 and damping 17 (from 1).
    const double work = last[15] + last[16];
    EXPECT_GT(last[15], 0.0);
    EXPECT_NEAR(last[3], work, 1e-3 * work);
}

struct StopCase {
    const char* name;
    std::string commands;
    const char* message;
};

TEST(ThermalRun, BadThermalCommandsStopWithARecord) {
    const StopCase cases[] = {
        {"prescribed window reversed", "*BC_TEMPERATURE\n6, 1, 2, 1.0, 0.5, 0.1\n",
         " Termination time occurs before activation time"},
        {"prescribed curve", "*BC_TEMPERATURE\n6, 1, 99, 1.0\n", " Invalid curve/function ID"},
        {"prescribed part", "*BC_TEMPERATURE\n6, 9, 2, 1.0\n", " Invalid part ID"},
        {"prescribed node set", "*BC_TEMPERATURE\n1, 9, 2, 1.0\n", " Invalid node set ID"},
        {"prescribed node", "*BC_TEMPERATURE\n0, 1, 2, 1.0\n", " Invalid entity type"},
        {"body part set", "*LOAD_THERMAL_BODY\n1, 7, 9, 2, 1.0\n", " Invalid part set ID"},
        {"body window reversed", "*LOAD_THERMAL_BODY\n1, 6, 1, 2, 1.0, 0.5, 0.1\n",
         " Termination time occurs before activation time"},
        {"body power curve", "*LOAD_THERMAL_BODY\n1, 6, 1, 2, 1.0, 0, 0, 77\n",
         " Invalid curve/function ID"},
        {"initial node", "*INITIAL_TEMPERATURE\n0, 999999, 0, 10.0\n", " Invalid node ID"},
        {"no heat capacity",
         "*COMPONENT_BOX\n2, 2, 1, 1, 1\n1, 1, 1, 1.01, 1.01, 1.01\n"
         "*MAT_ELASTIC\n2, 1000, 1.0e7, 0.0\n*PART\n2, 2\n*LOAD_THERMAL_BODY\n1, 6, 2, 2, 1.0\n",
         " Part has no heat capacity"},
        {"SPH sub-domain without particle domain", "*INITIAL_TEMPERATURE\n-9, 1, 0, 10.0\n",
         " Invalid entity ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRun r;
        run_deck_with(r, kBox, "*TIME\n0.01\n" + c.commands);
        EXPECT_EQ(r.res.exitCode, 1) << r.res.out;
        EXPECT_NE((r.res.out + r.file("tervane.err")).find(c.message), std::string::npos)
            << r.res.out << r.file("tervane.err");
        // Numbered messages leave an error record.
        if (c.message[0] == ' ') {
            EXPECT_NE(r.file("tervane.err").find("#E#"), std::string::npos)
                << r.file("tervane.err");
        }
    }
}

} // namespace
