// Whole runs of the joint deck: a cube at rest and a cube at 1 m/s joined at the origin with
// every translation held move on together at 0.5 m/s, a joint without rotational constraints
// follows a spinning cube through many turns, and bad joint commands stop the run naming the
// command, line and field.

#include "connector_decks.hpp"

#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using connectortest::replaced;
using connectortest::run;
using tervane::testing::DeckRun;

namespace {

const std::string kDeck = connectortest::deck("joint.k");

// Half a unit in the last of the five digits of an E13.5 field holding v.
double half_digit(double v) {
    if (v == 0.0) return 0.0;
    return 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(v))) + 1.0 - 5.0);
}

TEST(JointRun, CubesJoinedAtTheOriginMoveOnTogether) {
    DeckRun r;
    run(r, kDeck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    // rigid.out: time, body, dx, dy, dz, vx, ...; the two bodies' rows of each time in turn.
    const auto rows = result_rows(r.file("rigid.out"));
    ASSERT_GT(rows.size(), 100u);
    std::size_t checked = 0;
    for (std::size_t i = 0; i + 1 < rows.size(); i += 2) {
        ASSERT_EQ(rows[i][0], rows[i + 1][0]);
        const double v1 = rows[i][5], v2 = rows[i + 1][5];
        // Momentum: the joint's forces on the two equal bodies are equal and opposite.
        EXPECT_NEAR(v1 + v2, 1.0, 1e-9 + half_digit(v1) + half_digit(v2)) << rows[i][0];
        // 300 cycles of 1e-5 s.
        if (rows[i][0] >= 3.0e-3 - 1e-12) {
            EXPECT_NEAR(v1, 0.5, 0.005) << rows[i][0];
            EXPECT_NEAR(v2, 0.5, 0.005) << rows[i][0];
            ++checked;
        }
    }
    EXPECT_GT(checked, 400u);

    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("[ RIGID BODY JOINTS ]"), std::string::npos);
    EXPECT_NE(info.find("  Damping                     0.5\n"), std::string::npos) << info;
    EXPECT_NE(info.find("  Translational constraints   XYZ\n"), std::string::npos);
    // The joint's dissipated energy, in its own file and in the energy balance. It sums the
    // damping forces times the changes of the predicted separation, which with this heavy
    // damping comes out 14 % above the 1.95 J the cubes lost.
    const auto energy = result_rows(r.file("energy.out"));
    const auto joint = result_rows(r.file("rigid_body_joint.out"));
    ASSERT_FALSE(energy.empty());
    ASSERT_FALSE(joint.empty());
    EXPECT_EQ(energy.back()[23], joint.back()[17]);
    EXPECT_NEAR(joint.back()[17], 1.95, 0.15 * 1.95);
    const std::string head = r.file("rigid_body_joint.out");
    EXPECT_NE(head.find("#%" + std::string(80, ' ') + "         1\n"), std::string::npos) << head;
}

// No rotational constraint: the cube spinning at 400 rad/s about the x axis through the joint
// carries the joint angle past +pi and on through three turns.
TEST(JointRun, AngleOfASpinningCubeKeepsGrowing) {
    DeckRun r;
    run(r, replaced(kDeck, "P, 2, 1, 0, 0, 0, 0, 0", "P, 2, 0, 0, 0, 400, 0, 0"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const auto rows = result_rows(r.file("rigid_body_joint.out"));
    ASSERT_GT(rows.size(), 100u);
    for (std::size_t i = 1; i < rows.size(); ++i)
        ASSERT_GT(rows[i][8], rows[i - 1][8]) << rows[i][0];
    // rx at t (the row's time) is the spin times the time since the first joint cycle.
    EXPECT_NEAR(rows.back()[8], 400.0 * rows.back()[0], 0.01);
    EXPECT_GT(rows.back()[8], 19.0);
}

TEST(JointRun, BadJointsStopNamingLineAndField) {
    const std::string line2 = "6, 1, 6, 2, 7, 0, 1, 0";
    const std::string line4 = "0, 0, 0, 0, 0, 0, 0, 0, 0";
    const std::string rigid = "*PART\n1, 1\n2, 1\n";
    connectortest::expect_stops(
        kDeck, "*RIGID_BODY_JOINT",
        {
            {line4, "0, 0, 5, 0, 0, 0, 0, 0, 0", 4, 3, " Invalid curve/function ID"},
            {line4, "0, 0, 0, 0, 0, 0, 0, 6, 0", 4, 8, " Invalid curve/function ID"},
            {line2, "7, 1, 6, 2, 7, 0, 1, 0", 2, 1, " Invalid entity type"},
            {line2, "6, 1, 5, 2, 7, 0, 1, 0", 2, 3, " Invalid entity type"},
            {line2, "6, 1, 6, 2, 7, 0, 3, 0", 2, 7, " Invalid coordinate system ID"},
            {line2, "6, 1, 6, 2, 7, 0, 1, 4", 2, 8, " Invalid coordinate system ID"},
            {line2, "6, 9, 6, 2, 7, 0, 1, 0", 2, 2, " Invalid part ID"},
            {line2, "6, 1, 6, 8, 7, 0, 1, 0", 2, 4, " Invalid part ID"},
            {line2, "6, 1, 41, 3, 7, 0, 1, 0", 2, 4, " Invalid part ID"},
            {rigid, "*MAT_ELASTIC\n2, 7800, 2.1e11, 0.3\n*PART\n1, 1\n2, 2\n", 2, 4,
             " Part must be rigid"},
            {line2, "6, 1, 6, 2, 9, 0, 1, 0", 2, 5, "Constraint code 9: it must be 0 to 7"},
        });
    // A title line: the line named is the one after it.
    connectortest::expect_stops(
        replaced(kDeck, "*RIGID_BODY_JOINT\n", "*RIGID_BODY_JOINT\n\"Hinge\"\n"),
        "*RIGID_BODY_JOINT", {{line2, "6, 1, 6, 8, 7, 0, 1, 0", 3, 4, " Invalid part ID"}});
}

// Bodies of loose nodes in a model without elements carry no mass at all (the floor under the
// nodal masses is a fraction of the largest): a joint on such a body stops the run at the
// body's field.
TEST(JointRun, MasslessBodyStopsTheRun) {
    DeckRun r;
    tervane::testing::run_deck_text(r, "*TIME\n1.0e-3, 0, 0, 1.0e-5\n"
                                       "*NODE\n1, 0, 0, 0\n2, 0.1, 0, 0\n3, 1, 0, 0\n4, 1.1, 0, 0\n"
                                       "*SET_NODE\n1\n1, 2\n*SET_NODE\n2\n3, 4\n"
                                       "*CONNECTOR_RIGID\n5, 1, 1\n*CONNECTOR_RIGID\n6, 1, 2\n"
                                       "*COORDINATE_SYSTEM_FIXED\n1, 0, 0, 0\n1, 0, 0, 0, 1, 0\n"
                                       "*RIGID_BODY_JOINT\n1\n41, 5, 41, 6, 7, 0, 1, 0\n"
                                       "0, 0, 0, 0, 0, 0, 0, 0.5, 0\n0, 0, 0, 0, 0, 0, 0, 0, 0\n"
                                       "*END\n");
    EXPECT_EQ(r.res.exitCode, 1) << r.res.out << r.res.err;
    EXPECT_NE(r.res.out.find(" Error in command *RIGID_BODY_JOINT at line 23,2 in file deck.k\n"
                             " Massless part\n"),
              std::string::npos)
        << r.res.out;
    EXPECT_NE(r.file("tervane.err").find("#E#RIGID_BODY_JOINT#deck.k#23,2#Massless part#"),
              std::string::npos);
}

} // namespace
