// Whole runs of the rivet and damper decks: a rivet pulled open along its axis fails and has
// absorbed the work of its force law, also when its groups come from the elements the axis
// crosses; a damper pushed and drawn back follows its compression curve and half of it; bad
// rivet and damper commands stop the run naming the command, line and field; and runs
// continued from a dump go on as the uninterrupted ones.

#include "connector_decks.hpp"

#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

using connectortest::replaced;
using connectortest::run;
using tervane::testing::DeckRun;

namespace {

// Opening at 1 m/s up to dn = 2 mm and beyond: the damage reaches 1, the force is gone from
// then on, and the energy is the area under the law, dn Fn (6 xin / 7 + (1 - xin) / 2).
void expect_rivet_failed(const DeckRun& r) {
    const auto rows = result_rows(r.file("spr.out"));
    ASSERT_GT(rows.size(), 100u);
    EXPECT_GT(rows.front()[0], 0.0); // the first cycle takes the rest length only
    bool failed = false;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 12u);
        if (failed) {
            for (int k = 3; k <= 8; ++k)
                EXPECT_EQ(row[k], 0.0) << row[0];
        }
        failed = failed || row[2] == 1.0;
    }
    EXPECT_TRUE(failed);
    const double expected = 0.002 * 1000.0 * (6.0 * 0.5 / 7.0 + 0.5 / 2.0);
    EXPECT_NEAR(rows.back()[11], expected, 0.02 * expected);
    const auto energy = result_rows(r.file("energy.out"));
    ASSERT_FALSE(energy.empty());
    EXPECT_EQ(energy.back()[24], rows.back()[11]); // point connectors' dissipated energy
}

TEST(SprRun, RivetPulledOpenFailsHavingAbsorbedItsLaw) {
    DeckRun r;
    run(r, connectortest::deck("spr.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    expect_rivet_failed(r);
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("[ SPR CONNECTORS ]"), std::string::npos);
    EXPECT_NE(info.find("  mass                        0.0005\n"), std::string::npos) << info;
    EXPECT_NE(info.find("  TITLE                       Rivet\n"), std::string::npos);
}

// No node inside a cylinder of 0.1 mm: each side takes the hexahedron the axis crosses, with
// its shape values at the crossing as weights.
TEST(SprRun, RivetInACoarseMeshTakesTheCrossedElements) {
    std::string deck = connectortest::deck("spr.k");
    deck = replaced(deck, "*COORDINATE_SYSTEM_FIXED\n1, 0, 0, 0",
                    "*COORDINATE_SYSTEM_FIXED\n1, 0.0025, 0.0025, 0");
    deck = replaced(deck, "0.006, 0.0025,", "0.0001, 0.0025,");
    DeckRun r;
    run(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    expect_rivet_failed(r);
}

// Data line d is line d + 1 of the command: the title comes first.
TEST(SprRun, BadRivetsStopNamingLineAndField) {
    const std::string ids = "7, 1, 2, 1\n";
    const std::string law = "0.006, 0.0025, 0.001, 1000, 1000, 0.002, 0.002, 0.5\n";
    const std::string mixed = "0.5, 1, 1, 1\n";
    connectortest::expect_stops(
        connectortest::deck("spr.k"), "*CONNECTOR_SPR",
        {
            {law, "0.006, 0.0025, 0.001, 1000, 1000, 0.002, 0.002, 0\n", 3, 8,
             "xin = 0.0: it must lie strictly between 0 and 1"},
            {law, "0.006, 0.0025, 0.001, 1000, 1000, 0.002, 0.002, 1\n", 3, 8,
             "xin = 1.0: it must lie strictly between 0 and 1"},
            {law, "0.006, 0.0025, 0.001, 1000, 1000, 0, 0.002, 0.5\n", 3, 6,
             "dn = 0.0: it must be greater than 0"},
            {law, "0.006, 0.0025, 0.001, 1000, 1000, 0.002, -0.002, 0.5\n", 3, 7,
             "dt = -0.002: it must be greater than 0"},
            {mixed, "1, 1, 1, 1\n", 4, 1, "xit = 1.0: it must lie strictly between 0 and 1"},
            {mixed, "0.5, 0, 1, 1\n", 4, 2, "a1 = 0.0: it must be greater than 0"},
            {mixed, "0.5, 1, 1, -1\n", 4, 4, "a3 = -1.0: it must be greater than 0"},
            {ids, "7, 1, 2, 5\n", 2, 4, " Invalid coordinate system ID"},
            {ids, "7, 9, 2, 1\n", 2, 2, " Invalid part ID"},
            {ids, "7, 1, 8, 1\n", 2, 3, " Invalid part ID"},
            // An axis beside the plates: no node around it, no element on it.
            {"*COORDINATE_SYSTEM_FIXED\n1, 0, 0, 0", "*COORDINATE_SYSTEM_FIXED\n1, 0.05, 0, 0", 2,
             4, " Can not find enough nodes near origin of coordinate system"},
        });
}

// damper.out: time, id, Fn, Ft, M, dc, ds, We, Wd.
TEST(DamperRun, CompressionFollowsItsCurveAndHalfOfItOnUnloading) {
    DeckRun r;
    run(r, connectortest::deck("damper.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const auto rows = result_rows(r.file("damper.out"));
    ASSERT_GT(rows.size(), 100u);
    std::size_t loading = 0, unloading = 0;
    for (const auto& row : rows) {
        const double t = row[0], fn = row[2], dc = row[5];
        if (t > 0.0 && t < 1.5e-3) {
            EXPECT_NEAR(fn, 1.0e5 * dc, 1e-4 * fn) << t;
            // The work so far lags the row's compression by a step.
            if (t > 0.2e-3) {
                EXPECT_NEAR(row[7], 0.5 * 1.0e5 * dc * dc, 0.02 * row[7]) << t;
            }
            // Only the rounding noise of the shear rate is taken at the unloading factor.
            EXPECT_NEAR(row[8], 0.0, 1e-20) << t;
            ++loading;
        } else if (t > 1.65e-3 && dc > 0.0) {
            EXPECT_NEAR(fn, 0.5e5 * dc, 1e-4 * fn) << t;
            ++unloading;
        }
    }
    EXPECT_GT(loading, 50u);
    EXPECT_GT(unloading, 50u);
    EXPECT_GT(rows.back()[8], 0.0);

    // 0.5 sqrt(mass / steepest slope) in dt.out's damper column.
    const auto steps = result_rows(r.file("dt.out"));
    ASSERT_FALSE(steps.empty());
    EXPECT_NEAR(steps.front()[10], 0.5 * std::sqrt(0.001 / 1.0e5), 1e-12);

    const std::string table = r.file("damper.out");
    const std::string rule = "#" + std::string(62, '-') + "|--------|\n";
    EXPECT_NE(table.find(rule + "#" + std::string(28, ' ') + "title" + std::string(29, ' ') +
                         "|   id   |\n" + rule + "#%" + "Damper (9)" + std::string(50, ' ') +
                         "         9\n#\n"),
              std::string::npos)
        << table;
}

TEST(DamperRun, BadDampersStopNamingLineAndField) {
    const std::string sides = "1, 2, 1, 0.006, 0.003, 0.001, 0.5, 0\n";
    const std::string curves = "2, 3, 4, 0\n";
    connectortest::expect_stops(
        connectortest::deck("damper.k"), "*CONNECTOR_DAMPER",
        {
            {curves, "7, 3, 4, 0\n", 4, 1, " Invalid curve/function ID"},
            {curves, "2, 3, 4, 8\n", 4, 4, " Invalid curve/function ID"},
            {sides, "1, 2, 5, 0.006, 0.003, 0.001, 0.5, 0\n", 3, 3,
             " Invalid coordinate system ID"},
            {sides, "5, 2, 1, 0.006, 0.003, 0.001, 0.5, 0\n", 3, 1, " Invalid part ID"},
            {sides, "1, 6, 1, 0.006, 0.003, 0.001, 0.5, 0\n", 3, 2, " Invalid part ID"},
            {sides, "1, 2, 1, 0.006, 0.003, 0, 0.5, 0\n", 3, 6,
             "mass = 0.0: it must be greater than 0"},
        });
}

// A run continued from a dump in the middle writes what the uninterrupted run wrote: the
// records of rivets, dampers and joints, the rivets' and dampers' energies and the joint step
// carry over. The plates fly free from an initial velocity here (prescribed motion is not
// taken up again by a continued run).
TEST(PointConnectorRun, ContinuedRunsGoOnAsTheUninterruptedOnes) {
    const auto free_plates = [](const std::string& deck, const char* vz) {
        return deck.substr(0, deck.find("*BC_MOTION")) + "*INITIAL_VELOCITY\nP, 2, 0, 0, " + vz +
               ", 0, 0, 0\n0, 0, 0\n*END\n";
    };
    const std::string dumped = "1.0e-3, 2.0e-5, 1.5e-3";
    const struct {
        std::string deck;
        const char* file;
    } cases[] = {
        {free_plates(replaced(connectortest::deck("spr.k"), "1.0e-3, 2.0e-5, 1.0", dumped), "1"),
         "spr.out"},
        {free_plates(replaced(connectortest::deck("damper.k"), "1.0e-3, 2.0e-5, 1.0", dumped),
                     "-1"),
         "damper.out"},
        {replaced(connectortest::deck("joint.k"), "0.01, 1.0e-4", "0.01, 1.0e-4, 0.025"),
         "rigid_body_joint.out"},
    };
    for (const auto& c : cases) {
        DeckRun a;
        run(a, c.deck);
        ASSERT_EQ(a.res.exitCode, 0) << c.file << a.res.out;
        std::filesystem::create_directory(a.dir.path() / "B");
        const auto b = tervane::testing::run_program(
            TERVANE_EXE, {"-d", "out/tervane_database01.bin", "-o", "B"}, a.dir.str());
        ASSERT_EQ(b.exitCode, 0) << c.file << b.out << b.err;
        for (const std::string& name : {std::string(c.file), std::string("energy.out")}) {
            const std::string mine = tervane::testing::slurp((a.dir.path() / "B" / name).string());
            EXPECT_FALSE(mine.empty()) << c.file << " " << name;
            EXPECT_TRUE(mine == a.file(name)) << c.file << " " << name << " differs";
        }
    }
}

} // namespace
