// Whole runs of the bolt and weld decks of tests/decks/bolts: a pre-stressed bolt in a blind
// hole, the same bolt breaking on its energy limit, a generated weld bead, and the commands'
// bad input stopping the run.

#include "connector_decks.hpp"

#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using connectortest::expect_stops;
using connectortest::replaced;
using connectortest::run;
using tervane::testing::DeckRun;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/bolts/";
const std::string kHole = tervane::testing::slurp(kDecks + "hole.k");
const std::string kFailure = tervane::testing::slurp(kDecks + "failure.k");
const std::string kWeld = tervane::testing::slurp(kDecks + "weld.k");

// Half a unit in the last of the five digits of an E13.5 field holding v.
double half_digit(double v) {
    return v == 0.0 ? 0.0 : 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(v))) + 1.0 - 5.0);
}

// part.out columns (from 0): 0 time, 1 part, 15..17 momentum x, y, z.
TEST(BoltRun, BlindHoleBoltPullsItsBoltAndPushesTheHoleWall) {
    DeckRun r;
    run(r, kHole);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("[ PRE-STRESSED BLIND HOLE BOLTS ]"), std::string::npos);
    EXPECT_NE(info.find("  Number of bolt/hole pairs   1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("  Bolt area                   0.0001\n"), std::string::npos) << info;
    EXPECT_NE(info.find("  BOLT/HOLE PAIR ID           1\n"), std::string::npos);
    EXPECT_EQ(info.find("  BOLT/HOLE PAIR ID           2\n"), std::string::npos);

    const auto rows = result_rows(r.file("part.out"));
    ASSERT_GE(rows.size(), 3u);
    // The last time's rows: the whole model, the bolt and the block.
    const double t = rows.back()[0];
    double bolt = 0.0, block = 0.0;
    for (const auto& row : rows) {
        if (row[0] != t) continue;
        if (row[1] == 1) bolt = row[17];
        if (row[1] == 2) block = row[17];
    }
    // 1.0e7 Pa on 1.0e-4 m2 for the time of the run, the velocity taken half a step earlier.
    EXPECT_GT(t, 0.98e-4);
    EXPECT_NEAR(std::fabs(bolt), 1000.0 * t, 0.01 * 1000.0 * t) << bolt;
    EXPECT_NEAR(bolt + block, 0.0, 1.01 * (half_digit(bolt) + half_digit(block)))
        << bolt << " " << block;
}

// Bolt and nut: the bolt's end pulled along its axis, the nut's bore pushed back.
TEST(BoltRun, BoltWithNutPullsBoltAndNutApart) {
    const std::string deck = tervane::testing::slurp(kDecks + "nut.k");
    DeckRun r;
    run(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("[ PRE-STRESSED BOLTS ]"), std::string::npos);
    EXPECT_NE(info.find("  Number of bolt/nut pairs    1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("  Nut face list:\n       101       117       118       102\n"),
              std::string::npos)
        << info;
    const auto rows = result_rows(r.file("part.out"));
    ASSERT_FALSE(rows.empty());
    const double t = rows.back()[0];
    double bolt = 0.0, nut = 0.0;
    for (const auto& row : rows) {
        if (row[0] != t) continue;
        if (row[1] == 1) bolt = row[17];
        if (row[1] == 2) nut = row[17];
    }
    EXPECT_NEAR(std::fabs(bolt), 1000.0 * t, 0.01 * 1000.0 * t) << bolt;
    EXPECT_NEAR(bolt + nut, 0.0, 1.01 * (half_digit(bolt) + half_digit(nut)));

    // The bolt as its own nut has no bore within 15 % of its radius: the run stops, or with
    // the missing-nut option the bolt is dropped and nothing is loaded.
    const std::string own = "1, 1, 1, 1.0e7, 0.0, 0.0, ";
    expect_stops(replaced(deck, "1, 2, 1, 1.0e7, 0.0, 0.0, 0", own + "0"), "*PRESTRESS_BOLT",
                 {{"*END", "*END", 1, 1, " Failed to find nut near bolt node"}});
    DeckRun dropped;
    run(dropped, replaced(deck, "1, 2, 1, 1.0e7, 0.0, 0.0, 0", own + "1"));
    ASSERT_EQ(dropped.res.exitCode, 0) << dropped.res.out;
    EXPECT_NE(dropped.file("tervane.info").find("  Number of bolt/nut pairs    0\n"),
              std::string::npos);
    for (const auto& row : result_rows(dropped.file("part.out")))
        EXPECT_LT(std::fabs(row[17]), 1.0e-20) << row[0];
}

// A half bolt on a lengthwise symmetry plane stands for two: the whole bolt's end area, its
// COG on the plane, and half the force on the half model.
TEST(BoltRun, HalfBoltOnASymmetryPlaneHasMirrorCountTwo) {
    DeckRun r;
    run(r, tervane::testing::slurp(kDecks + "half_hole.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("  Bolt area                   0.0001\n"), std::string::npos) << info;
    EXPECT_NE(info.find("  Bolt COG                    0.0000E+00"), std::string::npos) << info;
    const auto rows = result_rows(r.file("part.out"));
    ASSERT_FALSE(rows.empty());
    const double t = rows.back()[0];
    for (const auto& row : rows) {
        if (row[0] != t || row[1] == 0) continue;
        EXPECT_NEAR(std::fabs(row[17]), 500.0 * t, 0.01 * 500.0 * t) << row[1];
    }
}

TEST(BoltRun, BoltFailsOnItsEnergyLimitAndErodes) {
    DeckRun r;
    run(r, kFailure);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string head = r.file("bolt_force.out");
    EXPECT_NE(head.find("#%Bolt (5)" + std::string(72, ' ') + "         5\n"), std::string::npos)
        << head;
    EXPECT_NE(
        head.find("#    time    |   ID    |     fn     |     ft     |    eint    |    dmg     |"),
        std::string::npos);
    const auto rows = result_rows(head);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows.front()[1], 5.0);
    EXPECT_LT(rows.front()[5], 1.0);
    // Failed: no forces, damage 1, the energy of the failure kept.
    EXPECT_EQ(rows.back()[2], 0.0);
    EXPECT_EQ(rows.back()[3], 0.0);
    EXPECT_EQ(rows.back()[5], 1.0);
    EXPECT_GE(rows.back()[4], 1.0e-4);
    EXPECT_NEAR(std::fabs(rows.back()[8]), 1.0, 1e-9);
    const std::string eroded = r.file("eroded_elements.info");
    const auto lines = tervane::testing::data_lines(eroded);
    ASSERT_EQ(lines.size(), 1u) << eroded;
    std::istringstream in(lines[0]);
    int element = 0, part = 0, code = 0;
    double time = 0.0;
    in >> element >> part >> time >> code;
    EXPECT_EQ(element, 1);
    EXPECT_EQ(code, 10);
    EXPECT_NE(r.file("tervane.info").find("[ BOLT FAILURE ]"), std::string::npos);
}

// Two rows near the one solid of the block part both match it: two records, each with its
// title row and its output lines; the bolt part's rows are not read.
TEST(BoltRun, RowsNearTheSameSolidBothMatchIt) {
    DeckRun r;
    run(r, replaced(replaced(kFailure, "5, 0.0, 0.0, 0.03\n",
                             "5, 0.02, 0.0, 0.03\n6.6, 0.0, 0.02, 0.0\n"),
                    "1, 77, 0.0", "2, 77, 0.0"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string out = r.file("bolt_force.out");
    EXPECT_NE(out.find("#%Bolt (5)"), std::string::npos) << out;
    EXPECT_NE(out.find("#%Bolt (7)"), std::string::npos) << out;
    const auto rows = result_rows(out);
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[0][1], 5.0);
    EXPECT_EQ(rows[1][1], 7.0);
    // The same solid: the same energy.
    EXPECT_EQ(rows.back()[4], rows[rows.size() - 2][4]);
}

TEST(BoltRun, WeldBeadIsWrittenAndTheRunEnds) {
    DeckRun r;
    run(r, kWeld);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string line = "*** Termination after weld generation ***" + std::string(17, ' ');
    EXPECT_NE(r.res.out.find(line + "\n"), std::string::npos) << r.res.out;
    EXPECT_NE(r.file("tervane.info").find(line), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(r.dir.path() / "out" / "part.out"));
    EXPECT_FALSE(std::filesystem::exists(r.dir.path() / "weld.k.partial"));
    const std::string weld = tervane::testing::slurp(r.dir.str() + "/weld.k");
    std::istringstream in(weld);
    std::vector<std::string> lines;
    for (std::string s; std::getline(in, s);)
        lines.push_back(s);
    ASSERT_EQ(lines.size(), 22u) << weld;
    EXPECT_EQ(lines[0], "*NODE");
    EXPECT_EQ(lines[16], "*ELEMENT_SOLID");
    EXPECT_EQ(lines[21], "*END");
    // The first station on the corner: root, toe up the upright plate, toe along the base, legs
    // of 3 sqrt(2) mm.
    EXPECT_EQ(lines[1], "     121 0.250000000E-02 0.000000000E+00 0.500000000E-02");
    EXPECT_EQ(lines[2], "     122 0.250000000E-02 0.000000000E+00 0.924264069E-02");
    EXPECT_EQ(lines[3], "     123 0.674264069E-02 0.000000000E+00 0.500000000E-02");
    // Wedges of part 9 after the largest element id 24, collapsed on the weld face.
    EXPECT_EQ(lines[17],
              "      25       9     126     124     121     123     125     125     122     122");
    EXPECT_EQ(lines[20].substr(0, 16), "      28       9");

    // Eight layers at equal spacing of arc length.
    DeckRun eight;
    run(eight, replaced(kWeld, "1, 1, 9, 0, 0.003, 0", "1, 1, 9, 8, 0.003, 0"));
    ASSERT_EQ(eight.res.exitCode, 0) << eight.res.out;
    const std::string w8 = tervane::testing::slurp(eight.dir.str() + "/weld.k");
    EXPECT_NE(w8.find("     147 0.674264069E-02 0.400000000E-01"), std::string::npos) << w8;
    EXPECT_NE(w8.find("     125 0.250000000E-02 0.500000000E-02 0.924264069E-02"),
              std::string::npos);
    EXPECT_NE(w8.find("\n      32       9"), std::string::npos);
    EXPECT_EQ(w8.find("\n      33       9"), std::string::npos);
}

TEST(BoltRun, BadCommandsStopTheRun) {
    expect_stops(kHole, "*PRESTRESS_BLIND_HOLE_BOLT",
                 {{"1, 2, 1, 1.0e7", "7, 2, 1, 1.0e7", 1, 1, " Invalid part ID"},
                  {"1, 2, 1, 1.0e7", "1, 7, 1, 1.0e7", 1, 2, " Invalid part ID"},
                  {"1, 2, 1, 1.0e7", "1, 2, 5, 1.0e7", 1, 3, " Invalid curve/function ID"},
                  // The block as the bolt: no face of the bolt part lies on its radius.
                  {"1, 2, 1, 1.0e7", "2, 1, 1, 1.0e7", 1, 1,
                   " Failed to find hole surface near bolt node"}});
    // Messages name the command *BOLT_FAILURE_FORCE; the data line is the third of the command.
    const int line = connectortest::command_line(kFailure, "*BOLT_FAILURE", 3);
    for (const auto& [from, to, field, text] :
         {std::tuple{"1, 77, 0.0", "9, 77, 0.0", 1, " Invalid part ID"},
          std::tuple{"1, 77, 0.0", "1, 78, 0.0", 2, " Invalid table ID"},
          std::tuple{"77, 4\n", "77, 3\n", 2, "Table 77 has 3 columns"}}) {
        DeckRun r;
        run(r, replaced(kFailure, from, to));
        const std::string all = r.res.out + r.res.err;
        EXPECT_EQ(r.res.exitCode, 1) << all;
        EXPECT_NE(all.find("Error in command *BOLT_FAILURE_FORCE at line " + std::to_string(line) +
                           "," + std::to_string(field) + " in file"),
                  std::string::npos)
            << all;
        EXPECT_NE(all.find(text), std::string::npos) << all;
    }
    expect_stops(
        kWeld, "*WELD",
        {{"1, 1, 9, 0, 0.003, 0", "1, 3, 9, 0, 0.003, 0", 1, 6,
          " 1-quad section type is not allowed if the root offset is zero"},
         {"1, 1, 9, 0, 0.003, 0", "1, 1, 9, 0, 0.003, 0.001", 1, 6,
          " Only 1-quad section type is allowed for non-zero root offset"},
         {"1, 1, 9, 0, 0.003, 0", "1, 4, 9, 0, 0.003, 0", 1, 2, " Invalid weld section type"},
         {"1, 1, 9, 0, 0.003, 0", "2, 1, 9, 0, 0.003, 0", 1, 1, "does not exist"}});
    // A path of one node.
    DeckRun one;
    const std::string deck = kWeld.substr(0, kWeld.find("*SET_NODE")) + "*SET_NODE\n1\n102\n" +
                             kWeld.substr(kWeld.find("*WELD"));
    run(one, deck);
    EXPECT_EQ(one.res.exitCode, 1);
    EXPECT_NE((one.res.out + one.res.err).find("needs at least two distinct nodes"),
              std::string::npos)
        << one.res.out;
}

} // namespace
