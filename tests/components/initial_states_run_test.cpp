// Initial states given at nodes or by the distance to a weld, through the program: a weld
// block (part 1, x 0-0.01, elements 1-8, nodes 1-27) against a base bar (part 2, x 0.01-0.11,
// 10 x 2 x 2 elements 9-48, nodes 28-126), both copper, and the damage of the first
// element.out block.

#include "support/deck_edit.hpp"
#include "support/result_rows.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/components/";
constexpr const char* kHazLine = "*INITIAL_STATE_HAZ\n6, 1, 6, 2, 11, 12\n";

using tervane::testing::replaced;

struct DeckRun {
    tervane::testing::ProgramResult result;
    std::string info, messages;
    std::map<std::pair<int, int>, double> damage; // (element, point) of the first block
};

DeckRun run(const std::string& deck) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    std::ofstream(dir.path() / "deck.k") << deck;
    DeckRun r;
    r.result = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
    r.info = slurp(dir.str() + "/out/tervane.info");
    r.messages = slurp(dir.str() + "/out/tervane.err");
    const auto rows = result_rows(slurp(dir.str() + "/out/element.out"));
    for (const auto& row : rows) {
        if (row.size() < 18 || row[0] != rows.front()[0]) continue;
        r.damage[{static_cast<int>(row[1]), static_cast<int>(row[2])}] = row[17];
    }
    return r;
}

// x of point q of a base element: the hexahedron's points sit at the centre -+ 0.57735 of the
// half edge, xi negative at points 1, 4, 5 and 8.
double base_point_x(int element, int q) {
    const double centre = 0.015 + 0.01 * ((element - 9) % 10);
    const bool low = q == 1 || q == 4 || q == 5 || q == 8;
    return centre + (low ? -1.0 : 1.0) * 0.005 * 0.57735;
}

// Half a unit in the last of the column's five digits (0.dddddE+xx).
double column_tolerance(double v) {
    const double scale = std::pow(10.0, std::floor(std::log10(std::max(std::abs(v), 1e-12))) + 1);
    return 5e-6 * scale * (1.0 + 1e-6);
}

} // namespace

// Damage 0.5 (1 - d / 0.02) within 0.02 of the weld face at x = 0.01, 0 beyond; the weld part
// stays undamaged, its yield stress at the curve's maximum.
TEST(HeatAffectedZoneRun, DamageFallsWithTheDistanceFromTheWeld) {
    const DeckRun r = run(slurp(kDecks + "haz.k"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    ASSERT_EQ(r.damage.size(), 48u * 8u);
    for (const auto& [point, d] : r.damage) {
        const auto [e, q] = point;
        double expected = 0.0;
        if (e >= 9) {
            const double x = base_point_x(e, q);
            if (x < 0.03) expected = 0.5 * (1.0 - (x - 0.01) / 0.02);
        }
        EXPECT_NEAR(d, expected, column_tolerance(expected)) << e << " " << q;
    }
    EXPECT_NE(r.info.find("[ INITIAL STATE HAZ ]\n\n  Weld entity type            Part\n"
                          "  Weld ID                     1\n  Base entity type            Part\n"
                          "  Base ID                     2\n  Yield stress curve ID       11\n"
                          "  Damage curve ID             12\n\n"),
              std::string::npos)
        << r.info;
}

// A weld given as a path (along y at x = 0.01, z = 0.005): only base points are touched, at
// their distance from the line. A weld part without elements has no weld face: every distance
// is then 1e20, which takes the damage curve's last ordinate.
TEST(HeatAffectedZoneRun, PathWeldAndWeldWithoutFaces) {
    const std::string deck = slurp(kDecks + "haz.k");
    const DeckRun path = run(replaced(deck, "6, 1, 6, 2, 11, 12",
                                      "-11, 5, 6, 2, 11, 12\n*PATH\n5\n0.01, -1, 0.005\n"
                                      "0.01, 1, 0.005"));
    ASSERT_EQ(path.result.exitCode, 0) << path.result.out << path.result.err;
    ASSERT_EQ(path.damage.size(), 48u * 8u);
    for (const auto& [point, d] : path.damage) {
        const auto [e, q] = point;
        double expected = 0.0;
        if (e >= 9) {
            const bool low_z = q <= 4;
            const double layer = ((e - 9) / 20) * 0.005;
            const double z = layer + 0.0025 + (low_z ? -1.0 : 1.0) * 0.0025 * 0.57735;
            const double dx = base_point_x(e, q) - 0.01, dz = z - 0.005;
            const double dist = std::sqrt(dx * dx + dz * dz);
            if (dist < 0.02) expected = 0.5 * (1.0 - dist / 0.02);
        }
        EXPECT_NEAR(d, expected, column_tolerance(expected)) << e << " " << q;
    }
    EXPECT_NE(path.info.find("  Weld entity type            Path\n"), std::string::npos)
        << path.info;

    const DeckRun empty = run(replaced(replaced(deck, "6, 1, 6, 2, 11, 12", "6, 3, 6, 2, 11, 12"),
                                       "0.02, 0.0\n", "0.02, 0.3\n*PART\n3, 1\n"));
    ASSERT_EQ(empty.result.exitCode, 0) << empty.result.out << empty.result.err;
    for (const auto& [point, d] : empty.damage)
        EXPECT_EQ(d, point.first >= 9 ? 0.3 : 0.0) << point.first << " " << point.second;
}

// Errors stop the run naming the field: the curves are fields 5 and 6, the entities 2 and 4.
TEST(HeatAffectedZoneRun, BadInputStopsAtItsField) {
    const std::string deck = slurp(kDecks + "haz.k");
    const struct {
        const char* line;
        const char* where;
        const char* text;
    } cases[] = {
        {"6, 1, 6, 2, 99, 12", ",5 in file", "Invalid curve/function ID (99)"},
        {"6, 1, 6, 2, 11, 98", ",6 in file", "Invalid curve/function ID (98)"},
        {"6, 7, 6, 2, 11, 12", ",2 in file", "Invalid part ID (7)"},
        {"7, 7, 6, 2, 11, 12", ",2 in file", "Invalid part set ID (7)"},
        {"6, 1, 6, 9, 11, 12", ",4 in file", "Invalid part ID (9)"},
        {"-11, 5, 6, 2, 11, 12", ",2 in file", "Invalid path ID"},
        {"6, 1, 2, 1, 11, 12", ",3 in file", "Invalid entity type"},
    };
    for (const auto& c : cases) {
        const DeckRun r = run(replaced(deck, "6, 1, 6, 2, 11, 12", c.line));
        EXPECT_EQ(r.result.exitCode, 1) << c.line << r.result.out;
        const std::string text = r.result.out + r.result.err;
        EXPECT_NE(text.find(c.where), std::string::npos) << c.line << text;
        EXPECT_NE(text.find(c.text), std::string::npos) << c.line << text;
    }
}

namespace {

// Yield stress 3e8 and damage 2 (x - 0.01) at every base node.
std::string weldsim_block(const std::string& extra = "") {
    std::string block = "*INITIAL_STATE_WELDSIM\n0, 0, 0, 0, 0, 0, 0\n";
    for (int k = 0; k <= 2; ++k)
        for (int j = 0; j <= 2; ++j)
            for (int i = 0; i <= 10; ++i) {
                const double x = 0.01 + 0.01 * i;
                block += std::to_string(28 + i + 11 * j + 33 * k) + ", 3.0e8, " +
                         std::to_string(2.0 * (x - 0.01)) + ", 0, 0, 0, 0\n";
            }
    return block + extra;
}

} // namespace

// Trilinear interpolation of a linear field is exact: every base point takes 2 (x_p - 0.01);
// the weld part, without node values, stays at 0.
TEST(WeldSimulationStateRun, DamageInterpolatedFromTheNodes) {
    const DeckRun r = run(replaced(slurp(kDecks + "haz.k"), kHazLine, weldsim_block()));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    ASSERT_EQ(r.damage.size(), 48u * 8u);
    for (const auto& [point, d] : r.damage) {
        const auto [e, q] = point;
        const double expected = e >= 9 ? 2.0 * (base_point_x(e, q) - 0.01) : 0.0;
        EXPECT_NEAR(d, expected, std::max(1e-5 * expected, column_tolerance(expected)))
            << e << " " << q;
    }
}

// A mark of 2 or more keeps every element with such a corner untouched; an all-zero line
// neither marks nor clears a node; a later plain line makes a node usable again.
TEST(WeldSimulationStateRun, MarksAndZeroLines) {
    const std::string base = slurp(kDecks + "haz.k");
    // Node 28 (x = 0.01, corner of element 9 only) marked 2 by a second command.
    const DeckRun marked = run(replaced(
        base, kHazLine,
        weldsim_block("*INITIAL_STATE_WELDSIM\n2, 0, 0, 0, 0, 0, 0\n28, 1.0, 0.9, 0, 0, 0, 0\n")));
    ASSERT_EQ(marked.result.exitCode, 0) << marked.result.out;
    for (int q = 1; q <= 8; ++q)
        EXPECT_EQ((marked.damage.at({9, q})), 0.0) << q;
    EXPECT_NEAR((marked.damage.at({10, 1})), 2.0 * (base_point_x(10, 1) - 0.01), 1e-6);
    // The same node given again with mark 0 and then with six zeros: usable, with its value.
    const DeckRun again = run(replaced(
        base, kHazLine,
        weldsim_block("*INITIAL_STATE_WELDSIM\n2, 0, 0, 0, 0, 0, 0\n28, 1.0, 0.9, 0, 0, 0, 0\n"
                      "*INITIAL_STATE_WELDSIM\n0, 0, 2, 0, 0, 0, 0\n28, 0, 0.05, 0, 0, 0, 0\n"
                      "29, 0, 0, 0, 0, 0, 0\n")));
    ASSERT_EQ(again.result.exitCode, 0) << again.result.out;
    // Point 1 of element 9, nearest node 28 (now 0.05 x 2); its x = 0.01 corners hold 0, the
    // x = 0.02 corners 0.02 (node 29's zero line changed nothing).
    const double near = (1.0 + 0.57735) / 2.0;
    const double expected = near * near * near * 0.1 + (1.0 - near) * 0.02;
    EXPECT_NEAR((again.damage.at({9, 1})), expected, column_tolerance(expected));
}

// A node that is not in the model stops the run with message 16.
TEST(WeldSimulationStateRun, UnknownNodeStops) {
    const DeckRun r = run(replaced(slurp(kDecks + "haz.k"), kHazLine,
                                   weldsim_block("999999, 1.0, 1.0, 0, 0, 0, 0\n")));
    EXPECT_EQ(r.result.exitCode, 1) << r.result.out;
    EXPECT_NE((r.result.out + r.result.err).find("Invalid node ID"), std::string::npos)
        << r.result.out;
}

// Nodal directions: the echo block; the copper keeps no frame, so nothing is stored and the
// run ends normally; an unknown node gives a warning for its line and the run goes on.
TEST(MaterialDirectionNodesRun, EchoAndUnknownNodes) {
    const std::string base = slurp(kDecks + "haz.k");
    const DeckRun r = run(replaced(base, kHazLine,
                                   "*INITIAL_MATERIAL_DIRECTION\n28, 1, 0, 0, 0, 1, 0\n"
                                   "29, 1, 0, 0, 0, 1, 0\n"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    EXPECT_NE(r.info.find("[ INITIAL MATERIAL DIRECTION ]\n\n  Direction type              node "
                          "values\n  Number of nodes             2\n\n"),
              std::string::npos)
        << r.info;
    const DeckRun unknown = run(replaced(base, kHazLine,
                                         "*INITIAL_MATERIAL_DIRECTION\n28, 1, 0, 0, 0, 1, 0\n"
                                         "999999, 1, 0, 0, 0, 1, 0\n"));
    EXPECT_EQ(unknown.result.exitCode, 0) << unknown.result.out;
    EXPECT_NE(unknown.messages.find("Invalid node ID"), std::string::npos) << unknown.messages;
}
