// Node contact with analytic rigid frustums: the force rule on single nodes, the reaction the
// shape collects, and a whole run of a cube dropped onto a free rigid cylinder.

#include "contact/rigid_shapes.hpp"

#include "support/result_rows.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = TERVANE_TEST_DECKS;

struct Shape {
    std::vector<std::int32_t> i = std::vector<std::int32_t>(100, 0);
    std::vector<double> r = std::vector<double>(100, 0.0);
    Shape(const double p1[3], const double p2[3], double r1, double r2, double k = 0.5) {
        i[0] = 5;
        for (int c = 0; c < 3; ++c)
            r[c] = p1[c], r[3 + c] = p2[c];
        r[6] = r1, r[7] = r2, r[8] = k;
    }
};

struct Pushed {
    double f[3];
    std::int64_t count;
};

// One node at x (mass 2, time step 0.1, position code) among two far external nodes that fix
// the grid; the force on the node.
Pushed push_one(Shape& s, const double x[3], std::int32_t code = 1) {
    const double xs[9] = {x[0], x[1], x[2], -10, -10, -10, 10, 10, 10};
    const double m[3] = {2, 2, 2};
    const std::int32_t ext[3] = {1, 1, 1}, type2[3] = {code, 1, 1};
    float force[9] = {};
    std::vector<std::int32_t> ptr(1001), buk(3);
    const std::int64_t n = tervane::rigid_shape_forces(
        3, xs, m, ext, type2, 1, s.i.data(), s.r.data(), 0.1, force, ptr.data(), buk.data());
    return {{force[0], force[1], force[2]}, n};
}

TEST(RigidShapeContact, ForceRuleOnSingleNodes) {
    const double p1[3] = {0, 0, 0}, p2[3] = {0, 0, 4};
    // Cylinder of radius 1 along z; depth 0.25 at (0.75, 0, 2): F = 0.25 * 0.2 * 2 / 0.01 = 10.
    {
        Shape s(p1, p2, 1, 1);
        const double x[3] = {0.75, 0, 2};
        const Pushed q = push_one(s, x);
        EXPECT_EQ(q.count, 1);
        EXPECT_NEAR(q.f[0], 10.0, 1e-5);
        EXPECT_EQ(q.f[1], 0.0);
        EXPECT_EQ(q.f[2], 0.0);
        // The reaction on the shape, and its moment about the centroid (0, 0, 2): zero here.
        EXPECT_NEAR(s.r[50], -10.0, 1e-12);
        for (int k = 51; k < 56; ++k)
            EXPECT_NEAR(s.r[k], 0.0, 1e-12) << k;
    }
    // Position code 7 (an extra node) takes a tenth of a corner node's force.
    {
        Shape s(p1, p2, 1, 1);
        const double x[3] = {0.75, 0, 2};
        EXPECT_NEAR(push_one(s, x, 7).f[0], 1.0, 1e-6);
    }
    // No force: on the axis (no direction), beyond either end plane, outside the radius.
    for (const auto& x : {std::vector<double>{0, 0, 2}, std::vector<double>{0.5, 0, -0.01},
                          std::vector<double>{0.5, 0, 4.01}, std::vector<double>{0, 1.01, 2}}) {
        Shape s(p1, p2, 1, 1);
        const Pushed q = push_one(s, x.data());
        for (double f : q.f)
            EXPECT_EQ(f, 0.0) << x[0] << " " << x[1] << " " << x[2];
    }
    // Frustum r1 = 2, r2 = 1: at lambda = 0.5 the radius is 1.5, and the normal leans towards
    // the narrow end: n = (L, 0, -(r2 - r1)) / |.| = (4, 0, 1) / sqrt(17).
    {
        Shape s(p1, p2, 2, 1);
        const double in[3] = {1.49, 0, 2}, out[3] = {1.51, 0, 2};
        EXPECT_EQ(push_one(s, out).count, 0);
        const Pushed q = push_one(s, in);
        ASSERT_EQ(q.count, 1);
        const double F = 0.01 * 0.2 * 2 / 0.01;
        EXPECT_NEAR(q.f[0], F * 4 / std::sqrt(17.0), 1e-6);
        EXPECT_NEAR(q.f[2], F * 1 / std::sqrt(17.0), 1e-6);
        EXPECT_EQ(q.f[1], 0.0);
        // Moment of the reaction -F n at x about the centroid S = (0, 0, 2 * 4 * k) with k = 0.5:
        // M = (x - S) x (-F n) = F (n x (x - S)).
        const double n[3] = {4 / std::sqrt(17.0), 0, 1 / std::sqrt(17.0)};
        const double arm[3] = {in[0], in[1], in[2] - 2};
        const double m[3] = {n[1] * arm[2] - n[2] * arm[1], n[2] * arm[0] - n[0] * arm[2],
                             n[0] * arm[1] - n[1] * arm[0]};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(s.r[53 + c], F * m[c], 1e-9) << c;
    }
}

// Every node in a row of 2000 along the axis of a cylinder that spans many cells is found:
// the grid visits all the cells of the shape's box, and internal nodes are left alone.
TEST(RigidShapeContact, GridFindsEveryExternalNodeInTheShape) {
    const std::int32_t n = 2000;
    std::vector<double> x(3 * n), m(n, 1.0);
    std::vector<std::int32_t> ext(n, 1);
    for (std::int32_t j = 0; j < n; ++j) {
        x[3 * j] = 0.01 * j;
        x[3 * j + 1] = (j % 3) * 0.5; // a third of them off the shape
        x[3 * j + 2] = 0.25 * std::sin(j);
        if (j % 7 == 0) ext[j] = 0;
    }
    const double p1[3] = {-1, 0, 0}, p2[3] = {21, 0, 0};
    Shape s(p1, p2, 0.3, 0.3);
    std::vector<float> f(3 * n, 0.0f);
    std::vector<std::int32_t> ptr(1001), buk(n);
    const std::int64_t pushed =
        tervane::rigid_shape_forces(n, x.data(), m.data(), ext.data(), nullptr, 1, s.i.data(),
                                    s.r.data(), 1.0, f.data(), ptr.data(), buk.data());
    std::int64_t want = 0;
    double fy = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        const bool inside = ext[j] == 1 && std::hypot(x[3 * j + 1], x[3 * j + 2]) < 0.3 &&
                            std::hypot(x[3 * j + 1], x[3 * j + 2]) > 0.0;
        want += inside ? 1 : 0;
        if (!inside) {
            EXPECT_EQ(f[3 * j + 1], 0.0f) << j;
            EXPECT_EQ(f[3 * j + 2], 0.0f) << j;
        }
        fy += f[3 * j + 1];
    }
    EXPECT_EQ(pushed, want);
    EXPECT_GT(want, 400);
    EXPECT_NEAR(s.r[51], -fy, 1e-6 * std::fabs(fy) + 1e-9);
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A 2 x 2 x 2 steel cube (element size 5 mm, 7.85 g) at 10 m/s onto a free rigid steel
// cylinder (radius 10 mm, 40 mm long along x, 0.098646 kg) lying 0.1 mm below it.
TEST(RigidShapeContactRun, CubeBouncesOffAFreeCylinder) {
    TempDir dir;
    std::string deck = slurp(kDecks + "/contact/shape_drop.k");
    std::string nodes;
    for (int k = 1; k <= 9; ++k)
        nodes += "*OUTPUT_NODE\nN, " + std::to_string(k) + "\n";
    deck.replace(deck.find("*OUTPUT_NODE\nN, 1\n"), 18, nodes);
    fs::create_directory(dir.path() / "out");
    std::ofstream(dir.path() / "deck.k") << deck;
    const auto res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;

    // The bottom nodes never sink into the cylinder by more than 1 % of the element size.
    double deepest = 0.0;
    std::size_t rows = 0;
    for (const auto& row : result_rows(slurp(dir.path() / "out" / "node.out"))) {
        ++rows;
        const double x = row[2], y = row[3], z = row[4];
        if (std::fabs(x) <= 0.02) deepest = std::max(deepest, 0.01 - std::hypot(y, z));
    }
    EXPECT_GT(rows, 100u);
    EXPECT_LT(deepest, 0.01 * 0.005);

    // The cube bounced, and the body took its momentum change.
    const auto part = result_rows(slurp(dir.path() / "out" / "part.out"));
    ASSERT_FALSE(part.empty());
    double cube_pz = 0.0;
    for (const auto& row : part)
        if (row[1] == 1.0) cube_pz = row[17];
    EXPECT_GT(cube_pz, 0.0);
    const double change = cube_pz - 7850.0 * 1e-6 * -10.0;
    const auto body = result_rows(slurp(dir.path() / "out" / "rigid.out"));
    ASSERT_FALSE(body.empty());
    const double body_pz = 0.098646 * body.back()[7];
    EXPECT_NEAR(-body_pz, change, 0.02 * change);
}

// Without *CONTACT the shape pushes nothing: the cube falls through it unchanged.
TEST(RigidShapeContactRun, NoContactCommandNoShapeContact) {
    TempDir dir;
    std::string deck = slurp(kDecks + "/contact/shape_drop.k");
    const std::string contact = "*CONTACT\n1\nP, 1, P, 1, 0.0, 1.0e14\n";
    ASSERT_NE(deck.find(contact), std::string::npos);
    deck.erase(deck.find(contact), contact.size());
    fs::create_directory(dir.path() / "out");
    std::ofstream(dir.path() / "deck.k") << deck;
    const auto res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const auto part = result_rows(slurp(dir.path() / "out" / "part.out"));
    ASSERT_FALSE(part.empty());
    for (const auto& row : part)
        if (row[1] == 1.0) {
            EXPECT_NEAR(row[17], -0.0785, 1e-9) << row[0];
        }
    for (const auto& row : result_rows(slurp(dir.path() / "out" / "rigid.out")))
        EXPECT_EQ(row[7], 0.0) << row[0];
}

} // namespace
