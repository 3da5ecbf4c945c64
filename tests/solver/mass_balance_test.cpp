// Mass balancing of ten-node tetrahedra: the integrated gradients of the modified basis, the
// surface and interior shares on fixture arrays, and a deck that has nothing to balance.
#include "solver/mass_balance.hpp"

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using tervane::BalanceResult;
using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The basis sums to 1 and reproduces linear fields, so over any straight-sided element the
// gradients sum to zero and sum_j x_j g_j^T is the element volume times the identity.
TEST(QtetBalanceGradients, PartitionOfUnityAndLinearFields) {
    const double corners[4][3] = {
        {0.1, 0.0, 0.0}, {2.0, 0.2, 0.0}, {0.3, 1.5, 0.1}, {0.2, 0.4, 1.2}};
    double a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int d = 0; d < 3; ++d)
            a[r][d] = corners[r + 1][d] - corners[0][d];
    const double volume = (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0])) /
                          6.0;
    const double volumes[4] = {volume / 4, volume / 4, volume / 4, volume / 4};
    double g[10][3];
    ASSERT_TRUE(tervane::qtet_balance_gradients(corners, volumes, g));
    const int edges[6][2] = {{0, 1}, {1, 2}, {0, 2}, {1, 3}, {2, 3}, {0, 3}};
    double x[10][3];
    for (int c = 0; c < 4; ++c)
        for (int d = 0; d < 3; ++d)
            x[c][d] = corners[c][d];
    for (int e = 0; e < 6; ++e)
        for (int d = 0; d < 3; ++d)
            x[4 + e][d] = 0.5 * (corners[edges[e][0]][d] + corners[edges[e][1]][d]);
    for (int d = 0; d < 3; ++d) {
        double sum = 0.0;
        for (int j = 0; j < 10; ++j)
            sum += g[j][d];
        EXPECT_NEAR(sum, 0.0, 1e-12);
        for (int k = 0; k < 3; ++k) {
            double m = 0.0;
            for (int j = 0; j < 10; ++j)
                m += x[j][k] * g[j][d];
            EXPECT_NEAR(m, k == d ? volume : 0.0, 1e-9) << k << d;
        }
    }
    const double flat[4][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}};
    EXPECT_FALSE(tervane::qtet_balance_gradients(flat, volumes, g));
}

// Three surface nodes of mass 1, 1, 2 with normal projections 1, 3 and 0 (left out), and an
// interior node.
struct Fixture {
    std::vector<double> mass{1.0, 1.0, 2.0, 4.0};
    std::vector<double> normal{0, 0, 2, 0, 0, 1, 1, 0, 0, 0, 0, 0};
    std::vector<double> g{0, 0, 1, 0, 0, 3, 0, 5, 0, -1, 2, 0};
    std::vector<double> addstat = std::vector<double>(4, 0.0);
    std::vector<std::int32_t> nodes{0, 1, 2, 3};
};

TEST(BalanceSurface, SharesByProjectionWithinTheBounds) {
    const struct {
        double sf_min, sf_max;
        double add0, add1;
    } cases[] = {
        // C = 2, S = 4: factors 0.5 and 1.5.
        {0.5, 4.0, -0.5, 0.5},
        // Clamped: the surface mass after balancing is no longer C.
        {0.8, 1.2, -0.2, 0.2},
        {0.5, 1.2, -0.5, 0.2},
    };
    for (const auto& c : cases) {
        Fixture f;
        BalanceResult r;
        ASSERT_TRUE(tervane::balance_surface(f.nodes, f.mass.data(), f.normal.data(), f.g.data(),
                                             c.sf_min, c.sf_max, f.addstat.data(), r));
        EXPECT_DOUBLE_EQ(r.mass, 2.0);
        EXPECT_NEAR(f.addstat[0], c.add0, 1e-15);
        EXPECT_NEAR(f.addstat[1], c.add1, 1e-15);
        EXPECT_EQ(f.addstat[2], 0.0); // no projection on its normal
        EXPECT_EQ(f.addstat[3], 0.0); // interior
        EXPECT_NEAR(r.added, c.add1, 1e-15);
        EXPECT_NEAR(r.removed, -c.add0, 1e-15);
    }
}

TEST(BalanceSurface, NothingToShareByChangesNothing) {
    Fixture cancel; // projections 1 and -1 sum to 0: factors would be infinite
    cancel.g = {0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0};
    Fixture none; // no gradient at all, as for a part without ten-node tetrahedra
    none.g.assign(12, 0.0);
    for (Fixture* f : {&cancel, &none}) {
        BalanceResult r;
        EXPECT_FALSE(tervane::balance_surface(f->nodes, f->mass.data(), f->normal.data(),
                                              f->g.data(), 0.5, 4.0, f->addstat.data(), r));
        for (const double a : f->addstat)
            EXPECT_EQ(a, 0.0);
    }
}

TEST(BalanceInterior, SharesAThirdPerPassAndSkipsAZeroSum) {
    Fixture f;
    f.normal = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}; // nodes 1, 2, 3 interior
    f.g = {0, 0, 0, -1, 0, 0, -3, 0, 0, 0, 0, 0};
    BalanceResult r;
    // C_i = 7, T = 4: factors 7/4 (node 1) and 7 * 3 / (2 * 4) = 2.625 (node 2), 0 -> 0.5 (node 3).
    tervane::balance_interior(f.nodes, f.mass.data(), f.normal.data(), f.g.data(), 0, 0.5, 4.0,
                              f.addstat.data(), r);
    EXPECT_DOUBLE_EQ(r.mass, 7.0);
    EXPECT_EQ(f.addstat[0], 0.0);
    EXPECT_NEAR(f.addstat[1], 0.75 / 3.0, 1e-15);
    EXPECT_NEAR(f.addstat[2], 1.625 * 2.0 / 3.0, 1e-15);
    EXPECT_NEAR(f.addstat[3], -0.5 * 4.0 / 3.0, 1e-15);
    // Component y has no gradient: T = 0, the pass leaves the masses alone.
    const std::vector<double> before = f.addstat;
    tervane::balance_interior(f.nodes, f.mass.data(), f.normal.data(), f.g.data(), 1, 0.5, 4.0,
                              f.addstat.data(), r);
    EXPECT_EQ(f.addstat, before);
}

// A part of hexahedra has no ten-node tetrahedra: no surface node counts, and the run stops.
TEST(BalanceMassRun, PartWithoutQuadraticTetrahedraStops) {
    for (const char* name : {"BALANCE_MASS", "BALANCE_SURFACE_MASS"}) {
        TempDir dir;
        std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/energy/cube.k");
        deck.erase(deck.find("*END"));
        std::ofstream(dir.path() / "deck.k") << deck << "*" << name << "\n1, 0\n1, 0\n*END\n";
        fs::create_directory(dir.path() / "out");
        const auto res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
        EXPECT_EQ(res.exitCode, 1) << res.out << res.err;
        EXPECT_NE(res.out.find(" Can not find any surface nodes\n"), std::string::npos) << res.out;
    }
}

} // namespace
