// Whole runs of the entity force interaction and the electromagnetic cable forces: the rows of
// their result files, the momentum the forces give the two bodies, and the input errors.

#include "loads/force_interaction.hpp"

#include "support/result_rows.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = TERVANE_TEST_DECKS;

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct LoadRun {
    TempDir dir;
    tervane::testing::ProgramResult res;
    std::string file(const std::string& name) const { return slurp(dir.path() / "out" / name); }
    // Last x, y, z momentum of a part in part.out.
    std::vector<double> momentum(int part) const {
        std::vector<double> m(3, 0.0);
        for (const auto& row : result_rows(file("part.out")))
            if (row[1] == part) m = {row[15], row[16], row[17]};
        return m;
    }
};

void run_changed(LoadRun& r, const std::string& deck,
                 const std::vector<std::pair<std::string, std::string>>& changes = {}) {
    std::string text = slurp(kDecks + "/loads/" + deck);
    for (const auto& [from, to] : changes) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    fs::create_directory(r.dir.path() / "out");
    std::ofstream(r.dir.path() / "deck.k") << text;
    r.res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, r.dir.str());
}

// Two cubes of 8 elements each, 1 N per pair along the line between the pair points.
TEST(ForceInteractRun, PairsPushTheCubesApartWithEqualAndOppositeMomenta) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> changes;
        double fr; // the radial sum on every row
    };
    const Case cases[] = {
        {"nearest centres, force per pair", {}, 8.0},
        {"mid-surface points, force per pair", {{"1, 0, 0, 1", "1, 1, 0, 1"}}, 8.0},
        {"a negative value pulls", {{"0, 1\n1, 1", "0, -1\n1, -1"}}, -8.0},
        // Force per unit volume: the pairs carry the first cube's volume, 1e-6 m3.
        {"per unit volume", {{"1, 0, 0, 1", "1, 0, 0, 0"}}, 1e-6},
    };
    for (const Case& c : cases) {
        LoadRun r;
        run_changed(r, "force_interact.k", c.changes);
        ASSERT_EQ(r.res.exitCode, 0) << c.what << r.res.out << r.res.err;
        const auto rows = result_rows(r.file("force_interact.out"));
        ASSERT_GT(rows.size(), 5u) << c.what;
        for (const auto& row : rows) {
            ASSERT_EQ(row.size(), 7u);
            EXPECT_EQ(row[1], 5.0);
            EXPECT_NEAR(row[6], c.fr, 2e-5 * std::fabs(c.fr)) << c.what << " t " << row[0];
            EXPECT_NEAR(row[5], std::sqrt(row[2] * row[2] + row[3] * row[3] + row[4] * row[4]),
                        1e-5 * std::fabs(row[5]));
        }
        // The first cube lies at smaller x: it is pushed towards -x by a positive value.
        EXPECT_LT(rows.back()[2] * c.fr, 0.0) << c.what;
        const auto m1 = r.momentum(1), m2 = r.momentum(2);
        EXPECT_NE(m1[0], 0.0) << c.what;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(m1[k], -m2[k], 1e-6) << c.what << " " << k;
    }
}

struct Bad {
    const char* what;
    const char* deck;
    std::pair<std::string, std::string> change;
    const char* message;
};

TEST(LoadInteractionRun, BadInputStopsNamingTheCommand) {
    const Bad cases[] = {
        {"pairing option 2", "force_interact.k", {"1, 0, 0, 1", "1, 2, 0, 1"}, "Invalid value"},
        {"unknown curve",
         "force_interact.k",
         {"1, 0, 0, 1", "9, 0, 0, 1"},
         "Invalid curve/function ID"},
        {"unknown part", "force_interact.k", {"P, 1, P, 2", "P, 1, P, 9"}, "Invalid part ID"},
        // A single node holds no element: the first cube's elements have no partner.
        {"no partner elements",
         "force_interact.k",
         {"P, 1, P, 2", "P, 1, N, 1"},
         "No valid parts found"},
        {"mid-surface pairing of a node set",
         "force_interact.k",
         {"P, 1, P, 2, 1, 0", "P, 1, NS, 2, 1, 1"},
         "Invalid node set ID"},
        {"unknown cable part",
         "em_cables.k",
         {"1, 2, 1, 2, 0.0", "1, 9, 1, 2, 0.0"},
         "Invalid part ID"},
        {"unknown current curve",
         "em_cables.k",
         {"1, 2, 1, 2, 0.0", "1, 2, 1, 7, 0.0"},
         "Invalid curve/function ID"},
    };
    for (const Bad& c : cases) {
        LoadRun r;
        run_changed(r, c.deck, {c.change});
        EXPECT_EQ(r.res.exitCode, 1) << c.what << r.res.out;
        EXPECT_NE(r.res.out.find(c.message), std::string::npos) << c.what << r.res.out;
        EXPECT_TRUE(r.res.out.find("LOAD_FORCE_INTERACT") != std::string::npos ||
                    r.res.out.find("LOAD_EM_CABLE") != std::string::npos)
            << c.what << r.res.out;
    }
}

// Two parallel 1 m cables 20 mm apart with 1000 A each: the force between infinite wires is
// mu I1 I2 / (2 pi d) = 10 N/m; over the finite length mu I^2 / (2 pi d) (sqrt(L^2 + d^2) - d).
TEST(EmCableRun, ParallelCurrentsAttractAndOppositeCurrentsRepel) {
    const double per_length = 10.0, total = 10.0 * (std::sqrt(1.0 + 0.02 * 0.02) - 0.02);
    for (const double sign : {1.0, -1.0}) {
        LoadRun r;
        run_changed(r, "em_cables.k",
                    sign > 0 ? std::vector<std::pair<std::string, std::string>>{}
                             : std::vector<std::pair<std::string, std::string>>{
                                   {"2\n0, 1000\n1, 1000", "2\n0, -1000\n1, -1000"}});
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const auto rows = result_rows(r.file("load_em_cable.out"));
        ASSERT_GE(rows.size(), 3u);
        for (const auto& row : rows) {
            ASSERT_EQ(row.size(), 14u);
            // Cable 2 lies at +y: drawn towards -y by equal currents.
            EXPECT_NEAR(row[3], -sign * total, 0.03 * total) << row[0];
            EXPECT_NEAR(row[2], 0.0, 1e-9);
            EXPECT_NEAR(row[5], per_length, 0.01 * per_length) << row[0];
            // Straight chains: no curvature.
            EXPECT_NEAR(row[6], 0.0, 1e-6);
            EXPECT_NEAR(row[10], 0.0, 1e-6);
        }
        const auto m1 = r.momentum(1), m2 = r.momentum(2);
        EXPECT_GT(sign * m1[1], 0.0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(m1[k], -m2[k], 1e-9) << k;
        // The cable files of the state: one row per chain point, in chain order along x.
        const fs::path folder = r.dir.path() / "load_em_cable";
        for (const char* name : {"force_3_1_1.out", "force_3_2_1.out"}) {
            const std::string text = slurp(folder / name);
            ASSERT_EQ(text.rfind("# time:", 0), 0u) << name;
            const auto pts = result_rows(text);
            ASSERT_EQ(pts.size(), 100u) << name;
            for (std::size_t k = 0; k < pts.size(); ++k) {
                EXPECT_EQ(pts[k][0], k + 1.0);
                if (k > 0) {
                    EXPECT_GT(pts[k][4], pts[k - 1][4]) << name << " " << k;
                }
            }
        }
        const std::string echo = r.file("tervane.info");
        EXPECT_NE(echo.find("[ ELECTROMAGNETIC CONDUCTOR INTERACTION ]"), std::string::npos);
        EXPECT_NE(echo.find("  Number of segments cable 2  100"), std::string::npos);
    }
}

// A folder for the cable files that cannot be made stops the run naming it, instead of losing
// every cable file of the run.
TEST(EmCableRun, CableFolderThatCannotBeMadeStops) {
    LoadRun r;
    std::ofstream(r.dir.path() / "load_em_cable") << "in the way\n";
    run_changed(r, "em_cables.k");
    EXPECT_EQ(r.res.exitCode, 1) << r.res.out;
    EXPECT_NE(r.res.out.find("load_em_cable"), std::string::npos) << r.res.out;
    EXPECT_NE(r.res.out.find("Error"), std::string::npos) << r.res.out;
}

// A magnetic constant of 0 is the SI value in the run's units, as a force: kN in mm/kg/ms.
TEST(EmCableRun, DefaultMagneticConstantFollowsTheUnitSystem) {
    LoadRun r;
    run_changed(r, "em_cables.k", {{"*UNIT_SYSTEM\nSI", "*UNIT_SYSTEM\nMMKGMS"}});
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_NE(r.file("tervane.info").find("  Magnetic constant           1.2566E-09"),
              std::string::npos)
        << r.file("tervane.info");
}

TEST(EmCableForces, SegmentForceAndCurvature) {
    // Coincident midpoints: no force instead of a division by zero.
    const double dl[3] = {1, 0, 0}, zero[3] = {0, 0, 0};
    double F[3] = {1, 1, 1};
    tervane::em_segment_force(1.0, dl, dl, zero, F);
    for (double f : F)
        EXPECT_EQ(f, 0.0);
    // Parallel elements side by side: -K L1 L2 / R^2 along the separation.
    const double r[3] = {0, 2, 0};
    tervane::em_segment_force(3.0, dl, dl, r, F);
    EXPECT_DOUBLE_EQ(F[1], -0.75);
    EXPECT_EQ(F[0], 0.0);
    // Points on a circle of radius 2 (stride 10 as in the point records): curvature 1/2.
    std::vector<double> pos(10 * 12, 0.0);
    for (int k = 0; k < 12; ++k) {
        pos[10 * k] = 2 * std::cos(0.2 * k);
        pos[10 * k + 1] = 2 * std::sin(0.2 * k);
    }
    double c[4];
    tervane::cable_max_curvature(pos.data(), 12, 10, c);
    EXPECT_NEAR(c[0], 0.5, 0.01);
    tervane::cable_max_curvature(pos.data(), 2, 10, c);
    EXPECT_EQ(c[0], 0.0);
}

} // namespace

namespace {

// The bucket grid finds what the plain list walk finds, ties and queries outside included.
TEST(PointsNearest, GridAgreesWithTheListWalk) {
    std::vector<double> targets, queries;
    unsigned s = 12345;
    const auto next = [&s] {
        s = s * 1103515245u + 12345u;
        return ((s >> 8) % 1000) / 100.0; // 0 .. 9.99 in steps of 0.01: many equal distances
    };
    for (int k = 0; k < 600; ++k)
        targets.insert(targets.end(), {next(), next(), 0.5 * next()});
    // Duplicated targets: the first of them must win.
    targets.insert(targets.end(), targets.begin(), targets.begin() + 30);
    for (int k = 0; k < 400; ++k)
        queries.insert(queries.end(), {next() - 2, next() + 1, next()});
    const auto grid = tervane::points_nearest(targets, queries);
    ASSERT_EQ(grid.size(), 400u);
    for (std::size_t q = 0; q < grid.size(); ++q)
        EXPECT_EQ(grid[q],
                  tervane::point_list_nearest(queries.data() + 3 * q, targets.data(),
                                              static_cast<std::int64_t>(targets.size() / 3)))
            << q;
    EXPECT_EQ(tervane::points_nearest({}, queries)[0], 0);
}

} // namespace
