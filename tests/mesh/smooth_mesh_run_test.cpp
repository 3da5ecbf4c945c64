// Mesh smoothing through the program: the echo of *SMOOTH_MESH, a linear box that must not move,
// the geometry error, and the curved surface of a quadratic cylinder read back from the first
// result state.

#include "output/trv_reader.hpp"

#include "support/result_rows.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::string deck_text(const std::string& name) {
    return slurp(std::string(TERVANE_TEST_DECKS) + "/mesh/" + name);
}

// The deck with extra lines put in before "*MAT_".
std::string with_lines(std::string deck, const std::string& lines) {
    deck.insert(deck.find("*MAT_"), lines);
    return deck;
}

tervane::testing::ProgramResult run_deck(const TempDir& dir, const std::string& deck) {
    fs::create_directory(dir.path() / "out");
    std::ofstream(dir.path() / "deck.k") << deck;
    return run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
}

// Node coordinates (code 2000) of the first result state, node by node.
std::vector<std::array<double, 3>> state_coordinates(const TempDir& dir) {
    const auto db = trv_reader::readDatabase(dir.str() + "/out/tervane.trv");
    const auto state = trv_reader::readStateFile(dir.str() + "/out/tervane_0000.trv", db.flags);
    for (const trv_reader::Chunk* c : trv_reader::chunksWithTag(state, 1007)) {
        if (trv_reader::i32At(c->payload, 8) != 2000) continue;
        const std::size_t first = 12 + 40;
        const std::size_t n = (c->payload.size() - first) / 24;
        std::vector<std::array<double, 3>> x(n);
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t j = 0; j < 3; ++j)
                x[k][j] = trv_reader::f64At(c->payload, first + 24 * k + 8 * j);
        return x;
    }
    return {};
}

double radius(const std::array<double, 3>& x) {
    return std::hypot(x[0], x[1]);
}

} // namespace

TEST(SmoothMeshRun, BoxEchoesTheCommandAndKeepsItsNodes) {
    TempDir dir;
    const auto res = run_deck(dir, deck_text("box_smooth.k"));
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const std::string info = slurp(dir.str() + "/out/tervane.info");
    const std::string block = "[ SMOOTH MESH ]\n\n"
                              "  COMMAND ID                  1\n"
                              "  TITLE                       -no title-\n"
                              "  Entity type                 Part\n"
                              "  Entity ID                   1\n"
                              "  alpha_max                   45.0\n"
                              "  Interior                    0\n"
                              "  Geometry ID                 0\n"
                              "  Coordinate system ID        0\n\n";
    EXPECT_NE(info.find(block), std::string::npos) << info;

    // Every node of the 2 x 2 x 2 box on its grid of halves.
    const auto x = state_coordinates(dir);
    ASSERT_EQ(x.size(), 27u);
    for (const auto& p : x)
        for (double c : p)
            EXPECT_EQ(c, 0.5 * std::round(2.0 * c)) << c;
    // Node 14, the centre, in node.out at t = 0.
    const auto rows = result_rows(slurp(dir.str() + "/out/node.out"));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0][0], 0.0);
    EXPECT_EQ(rows[0][1], 14.0);
    for (int k = 2; k < 5; ++k)
        EXPECT_EQ(rows[0][static_cast<std::size_t>(k)], 0.5);
}

TEST(SmoothMeshRun, UnknownGeometryStopsNamingTheField) {
    TempDir dir;
    std::string deck = deck_text("box_smooth.k");
    deck.replace(deck.find("P, 1, 45.0"), 10, "P, 1, 45.0, 0, 7");
    const auto res = run_deck(dir, deck);
    EXPECT_EQ(res.exitCode, 1) << res.out << res.err;
    const std::string err = slurp(dir.str() + "/out/tervane.err");
    // The command's data line (line 9 of the file), field 5.
    EXPECT_NE(err.find("#E#SMOOTH_MESH#deck.k#9,5#Invalid geometry ID#"), std::string::npos)
        << err;
}

// The cylinder of 4 n segments of 360 / (4 n) degrees: without smoothing the circumferential
// mid-edge and outer face-centre nodes lie on the chords; where the facets turn by less than
// the angle limit (and the chords are within the edge length limit) they move onto the circle at
// the same angle and height. Corners and axial mid-edge nodes never move; the caps stay flat.
TEST(SmoothMeshRun, QuadraticCylinderSurfaceFollowsTheCircleWithinTheLimits) {
    const struct {
        int divisions;
        std::string lines; // put in before the material
        bool curved;
    } cases[] = {
        {2, "*SMOOTH_MESH\nP, 1, 60.0\n", true},
        {4, "*SMOOTH_MESH\nP, 1, 60.0\n", true},
        // 45-degree facets above a 30-degree limit stay straight; 22.5 below it bend.
        {2, "*SMOOTH_MESH\nP, 1, 30.0\n", false},
        {4, "*SMOOTH_MESH\nP, 1, 30.0\n", true},
        // The later command's angle wins.
        {2, "*SMOOTH_MESH\nP, 1, 60.0\n*SMOOTH_MESH\nP, 1, 30.0\n", false},
        {2, "*SMOOTH_MESH\nP, 1, 30.0\n*SMOOTH_MESH\nP, 1, 60.0\n", true},
        // Chords of 0.765 are longer than a 0.5 edge length limit.
        {2, "*SMOOTH_MESH\nP, 1, 60.0, 0, 0, 0, 0.5\n", false},
        // Without a command the part's smoothing angle decides.
        {2, "", false},
    };
    const double pi = 3.141592653589793;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.divisions) + " " + c.lines);
        std::string deck = deck_text("cylinder_quadratic.k");
        deck.replace(deck.find("1, 1, 1, 2"), 10, "1, 1, 1, " + std::to_string(c.divisions));
        TempDir plain_dir, smooth_dir;
        const auto plain = run_deck(plain_dir, deck);
        ASSERT_EQ(plain.exitCode, 0) << plain.out << plain.err;
        const auto smooth = run_deck(smooth_dir, with_lines(deck, c.lines));
        ASSERT_EQ(smooth.exitCode, 0) << smooth.out << smooth.err;
        const auto x0 = state_coordinates(plain_dir);
        const auto x1 = state_coordinates(smooth_dir);
        ASSERT_EQ(x0.size(), x1.size());
        ASSERT_FALSE(x0.empty());

        const int segments = 4 * c.divisions;
        const double chord = std::cos(pi / segments);
        int on_chord = 0, axial = 0;
        for (std::size_t k = 0; k < x0.size(); ++k) {
            SCOPED_TRACE(k + 1);
            EXPECT_NEAR(x1[k][2], x0[k][2], 1e-12);
            const double r0 = radius(x0[k]);
            if (std::abs(r0 - chord) < 1e-9) {
                ++on_chord;
                EXPECT_NEAR(radius(x1[k]), c.curved ? 1.0 : chord, 1e-9);
                EXPECT_NEAR(std::atan2(x1[k][1], x1[k][0]), std::atan2(x0[k][1], x0[k][0]), 1e-9);
            } else if (std::abs(r0 - 1.0) < 1e-9) {
                if (x0[k][2] == 0.5) ++axial;
                for (int j = 0; j < 3; ++j)
                    EXPECT_NEAR(x1[k][std::size_t(j)], x0[k][std::size_t(j)], 1e-12);
            }
        }
        EXPECT_EQ(on_chord, 3 * segments);
        EXPECT_EQ(axial, segments);
        // Straight edges are placed on their chords again, to rounding; without any smoothing
        // nothing is touched at all.
        if (!c.curved) {
            for (std::size_t k = 0; k < x0.size(); ++k)
                for (std::size_t j = 0; j < 3; ++j)
                    EXPECT_NEAR(x1[k][j], x0[k][j], 1e-12) << k + 1;
        }
        if (c.lines.empty()) {
            EXPECT_EQ(x1, x0);
        }
    }
}

TEST(SmoothMeshRun, PartSmoothingAngleCurvesWithoutCommand) {
    std::string deck = deck_text("cylinder_quadratic.k");
    deck.replace(deck.find("*PART\n1, 1\n"), 11, "*PART\n1, 1, 0, 0, 60.0\n");
    TempDir dir;
    const auto res = run_deck(dir, deck);
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    int on_circle = 0;
    for (const auto& p : state_coordinates(dir))
        if (std::abs(radius(p) - 1.0) < 1e-9) ++on_circle;
    // Corners, axial mid-edge nodes and the 24 nodes brought from the chords.
    EXPECT_EQ(on_circle, 16 + 8 + 24);
}

// With Interior the bending of the outer edges is carried into the layer below: nodes inside
// the cylinder move outwards, in their planes, while the surface stays where
// the smoothing without Interior put it.
TEST(SmoothMeshRun, InteriorCarriesTheBendingInwards) {
    const std::string deck = deck_text("cylinder_quadratic.k");
    TempDir outer_dir, inner_dir;
    const auto outer = run_deck(outer_dir, with_lines(deck, "*SMOOTH_MESH\nP, 1, 60.0\n"));
    ASSERT_EQ(outer.exitCode, 0) << outer.out << outer.err;
    const auto inner = run_deck(inner_dir, with_lines(deck, "*SMOOTH_MESH\nP, 1, 60.0, 1\n"));
    ASSERT_EQ(inner.exitCode, 0) << inner.out << inner.err;
    const auto x0 = state_coordinates(outer_dir);
    const auto x1 = state_coordinates(inner_dir);
    ASSERT_EQ(x0.size(), x1.size());
    int moved = 0;
    for (std::size_t k = 0; k < x0.size(); ++k) {
        SCOPED_TRACE(k + 1);
        const double r0 = radius(x0[k]), r1 = radius(x1[k]);
        // Face-centre nodes are found by an iteration that stops at 1e-3 of a line length.
        EXPECT_NEAR(x1[k][2], x0[k][2], 1e-6);
        if (r0 > 0.9) {
            EXPECT_NEAR(r1, r0, 1e-12);
            continue;
        }
        EXPECT_GE(r1, r0 - 1e-12);
        if (r1 > r0 + 1e-6) {
            ++moved;
            // Never further than the outer edges bulge.
            EXPECT_LT(r1 - r0, 1.0 - std::cos(3.141592653589793 / 8.0));
        }
    }
    EXPECT_GT(moved, 0);
}

// A ball of radius 1 (density 1000) meshed flat-faced loses 6.5 % of the sphere's mass; with its
// quadratic or cubic surface smoothed at 45 degrees it comes within 0.5 %.
TEST(SmoothMeshRun, CurvedBallComesCloseToTheSphere) {
    const double sphere = 4000.0 / 3.0 * 3.141592653589793;
    const auto mass = [](const std::string& info) {
        const std::size_t s = info.find("[ PART DATA ]");
        const std::size_t f = info.find("  Mass  ", s);
        return s == std::string::npos || f == std::string::npos ? 0.0
                                                                 : std::stod(info.substr(f + 30));
    };
    for (const char* order : {"2", "3"}) {
        SCOPED_TRACE(order);
        const std::string deck =
            with_lines(slurp(std::string(TERVANE_TEST_DECKS) + "/components/ball_n4.k"),
                       std::string("*CHANGE_P-ORDER\nP, 1, ") + order + "\n");
        TempDir flat_dir, smooth_dir;
        const auto flat = run_deck(flat_dir, deck);
        ASSERT_EQ(flat.exitCode, 0) << flat.out << flat.err;
        const auto smooth = run_deck(smooth_dir, with_lines(deck, "*SMOOTH_MESH\nP, 1, 45.0\n"));
        ASSERT_EQ(smooth.exitCode, 0) << smooth.out << smooth.err;
        EXPECT_NEAR(mass(slurp(flat_dir.str() + "/out/tervane.info")) / sphere, 0.935, 0.001);
        EXPECT_NEAR(mass(slurp(smooth_dir.str() + "/out/tervane.info")) / sphere, 1.0, 0.005);
    }
}

// A drilled hole in a quadratic plate: the face nodes of the hole wall are brought onto the
// cylinder, which they only touch at the corners without the hole marks.
TEST(SmoothMeshRun, HoleWallNodesLieOnTheCylinder) {
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/mesh/trim_hole.k");
    deck.insert(deck.find("*MAT_"), "*CHANGE_P-ORDER\nP, 1, 2\n");
    TempDir dir;
    const auto res = run_deck(dir, deck);
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    // The nodes left inside the hole belong to no element and stay where they were (at most
    // 0.01 * sqrt(2) from the axis); the chords of the 16-sided wall pass at 0.0147.
    int on_wall = 0, on_chord = 0;
    for (const auto& p : state_coordinates(dir)) {
        const double r = std::hypot(p[0] - 0.05, p[1] - 0.05);
        if (std::abs(r - 0.015) < 1e-9) ++on_wall;
        if (r > 0.0145 && r < 0.015 - 1e-9) ++on_chord;
    }
    EXPECT_EQ(on_chord, 0);
    // Per plane 16 corners and 16 edge nodes, per layer 16 mid-height and 16 face nodes.
    EXPECT_EQ(on_wall, 3 * 32 + 2 * 32);
}
