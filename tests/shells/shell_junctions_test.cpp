// Shell-to-solid junctions: the weights that spread the reaction couple over a solid face, and
// a strip tied at a right angle to a held block that swings back instead of hinging.

#include "shells/shell_junctions.hpp"

#include "support/result_rows.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace tervane;
using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Node 1 the base; nodes 2.. at the given distances along u = (1, 0, 0), off the axis.
std::vector<double> coordinates(const std::vector<double>& d) {
    std::vector<double> x = {0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < d.size(); ++i) {
        x.push_back(d[i]);
        x.push_back(0.3 * static_cast<double>(i));
        x.push_back(-0.2);
    }
    return x;
}

TEST(JunctionFaceWeights, SumToZeroWithAUnitMoment) {
    const double u[3] = {1.0, 0.0, 0.0};
    const struct {
        std::vector<double> d;
        std::vector<double> expected; // empty: only the sums are checked
    } cases[] = {
        // All on the positive side: the nearest node is moved across at distance 0.
        {{0.5, 0.25, 1.0, 0.75}, {-1.0 / 2.25, 3.0 / 2.25, -1.0 / 2.25, -1.0 / 2.25}},
        {{-0.5, -0.25, -1.0, -0.75}, {}},
        {{-0.5, 0.25, -1.0, 0.75}, {}},
        {{-0.2, 0.1, 0.4}, {}},
        {{-0.3, -0.1, 0.0, 0.2, 0.5, 0.6, -0.4, 0.05, 0.15}, {}},
    };
    for (const auto& c : cases) {
        const auto x = coordinates(c.d);
        std::vector<std::int32_t> nodes;
        for (std::size_t i = 0; i < c.d.size(); ++i)
            nodes.push_back(static_cast<std::int32_t>(i) + 2);
        nodes.push_back(0);
        std::vector<double> w(c.d.size(), 99.0);
        ASSERT_TRUE(junction_face_weights(x.data(), 1, u, nodes.data(), w.data()));
        // The moved node counts at distance 0 in the moment.
        double sum = 0.0, moment = 0.0, d_min = 1e20, d_max = -1e20;
        for (double d : c.d) {
            d_min = std::min(d_min, d);
            d_max = std::max(d_max, d);
        }
        for (std::size_t i = 0; i < c.d.size(); ++i) {
            sum += w[i];
            const bool moved =
                (d_min >= 0.0 && c.d[i] == d_min) || (d_max < 0.0 && c.d[i] == d_max);
            moment += w[i] * (moved ? 0.0 : c.d[i]);
        }
        EXPECT_NEAR(sum, 0.0, 1e-6) << c.d.size();
        EXPECT_NEAR(moment, -1.0, 1e-6) << c.d.size();
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(w[i], c.expected[i], 1e-12) << i;
    }
}

// Four nodes of a face on the positive side: the nearest gets 3 / S2, the other three -1 / S2,
// S2 the sum of their three distances.
TEST(JunctionFaceWeights, NearestOfFourOnOneSideTakesThreeOverS2) {
    const double u[3] = {0.0, 0.0, 1.0};
    const std::vector<double> x = {0, 0, 0, 0, 0, 0.1, 1, 0, 0.3, 1, 1, 0.4, 0, 1, 0.2};
    const std::int32_t nodes[] = {2, 3, 4, 5, 0};
    double w[4];
    ASSERT_TRUE(junction_face_weights(x.data(), 1, u, nodes, w));
    const double s2 = 0.3 + 0.4 + 0.2;
    EXPECT_NEAR(w[0], 3.0 / s2, 1e-12);
    for (int i : {1, 2, 3})
        EXPECT_NEAR(w[i], -1.0 / s2, 1e-12);
}

// No list, and a face in the plane through the base node across u: no weights.
TEST(JunctionFaceWeights, NoWeightsWithoutAnArm) {
    const double u[3] = {0.0, 0.0, 1.0};
    const std::vector<double> x = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::int32_t flat[] = {2, 3, 4, 0};
    const std::int32_t none[] = {0};
    double w[3] = {7.0, 7.0, 7.0};
    EXPECT_FALSE(junction_face_weights(x.data(), 1, u, flat, w));
    EXPECT_FALSE(junction_face_weights(x.data(), 1, u, none, w));
    EXPECT_EQ(w[0], 7.0);
}

// The strip on the block, given 1 m/s across its plane: the tip (node 1014) moves out and
// comes back past its start, the kinetic energy never above the initial 1.57 J. The same strip
// hinged at its root would only keep turning away. The junction spring's energy is in the
// elastic column, so after the first cycle the balance holds: 1.57 J less the share of the
// root row (0.3925 kg at 1 m/s: 0.196 J), which the ties stop at once. Without the junction's
// energy it swung between 0.43 and 1.38 J.
TEST(ShellJunctionRun, TiedStripSwingsBack) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    const auto res = run_program(
        TERVANE_EXE, {"-i", std::string(TERVANE_TEST_DECKS) + "/shells/junction.k", "-o", "out"},
        dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const auto nodes = result_rows(slurp(dir.str() + "/out/node.out"));
    ASSERT_GE(nodes.size(), 50u);
    double largest = 0.0, smallest = 0.0;
    for (const auto& row : nodes) {
        ASSERT_EQ(row[1], 1014.0);
        largest = std::max(largest, row[6]); // dy
        smallest = std::min(smallest, row[6]);
    }
    EXPECT_GT(largest, 2.0e-3);
    EXPECT_LT(smallest, -2.0e-3);
    const auto energies = result_rows(slurp(dir.str() + "/out/energy.out"));
    ASSERT_GE(energies.size(), 50u);
    EXPECT_NEAR(energies.front().back(), 1.57, 1e-6);
    for (const auto& row : energies) {
        EXPECT_LE(row[7], 1.5700001) << "time " << row[0];
        if (row[0] > 0.0) {
            EXPECT_NEAR(row.back(), 1.57 - 0.19625, 0.015) << "time " << row[0];
        }
    }
}

} // namespace
