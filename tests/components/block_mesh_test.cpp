#include "components/block_mesh.hpp"

#include "core/pool_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

using namespace tervane;

namespace {

using P3 = std::array<double, 3>;

// A block grid with storage extents e, points i fastest, then j, then k.
struct Grid {
    std::int32_t e1, e2, e3;
    std::vector<double> pos, work;
    std::vector<std::int32_t> ids;
    Grid(std::int32_t a, std::int32_t b, std::int32_t c)
        : e1(a), e2(b), e3(c), pos(3 * std::size_t(a + 1) * (b + 1) * (c + 1), 0.0),
          work(pos.size(), 0.0), ids(pos.size() / 3, 0) {}
    std::size_t at(std::int32_t i, std::int32_t j, std::int32_t k) const {
        return std::size_t(i + (e1 + 1) * (j + (e2 + 1) * k));
    }
    P3 p(std::int32_t i, std::int32_t j, std::int32_t k) const {
        const std::size_t w = 3 * at(i, j, k);
        return {pos[w], pos[w + 1], pos[w + 2]};
    }
    void set(std::int32_t i, std::int32_t j, std::int32_t k, P3 x) {
        std::copy(x.begin(), x.end(), pos.begin() + static_cast<std::ptrdiff_t>(3 * at(i, j, k)));
    }
};

double norm(P3 a) {
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

constexpr double kOrigin[3] = {0.0, 0.0, 0.0};

// A face on the plane x = 0.3 fitted onto the unit sphere ends on it, spread evenly (the
// relaxation balances the chords), and its displacement fades linearly to the opposite face.
TEST(BlockFaceFit, SphereFaceEndsOnTheSphereAndBlendsIntoTheBlock) {
    const std::int32_t n = 4;
    Grid g(n, n, n);
    for (std::int32_t k = 0; k <= n; ++k)
        for (std::int32_t j = 0; j <= n; ++j)
            for (std::int32_t i = 0; i <= n; ++i)
                g.set(i, j, k, {0.3, -0.3 + 0.6 * j / n, -0.3 + 0.6 * k / n});
    const double sphere[4] = {0.0, 0.0, 0.0, 1.0};
    block_face_sphere_fit(g.pos.data(), g.work.data(), n, n, n, n, n, n, 2, sphere);
    for (std::int32_t k = 0; k <= n; ++k)
        for (std::int32_t j = 0; j <= n; ++j) {
            EXPECT_NEAR(norm(g.p(n, j, k)), 1.0, 1.0e-14);
            EXPECT_EQ(g.p(0, j, k)[0], 0.3); // the opposite face stays
            // Halfway through the block, half of the face's displacement.
            const std::size_t w = 3 * g.at(n, j, k);
            EXPECT_NEAR(g.p(2, j, k)[0], 0.3 + 0.5 * g.work[w], 1.0e-14);
        }
    // Symmetric about the face centre (to the convergence of the one-sided sweeps), and the
    // middle row evenly spread in angle.
    EXPECT_NEAR(g.p(n, 1, 2)[1], -g.p(n, 3, 2)[1], 1.0e-7);
    const auto angle = [&](std::int32_t j) { return std::atan2(g.p(n, j, 2)[1], g.p(n, j, 2)[0]); };
    EXPECT_NEAR(angle(1) - angle(0), angle(2) - angle(1), 1.0e-3);
}

// The relaxation of a cylinder fit moves points in the cross-section only: unevenly spaced
// layers along the axis keep their z, which only a projection could change.
TEST(BlockFaceFit, CylinderRelaxationKeepsEveryZ) {
    const std::int32_t n = 3;
    Grid g(n, n, n);
    const double z[4] = {0.0, 0.1, 0.7, 1.0};
    for (std::int32_t k = 0; k <= n; ++k)
        for (std::int32_t j = 0; j <= n; ++j)
            for (std::int32_t i = 0; i <= n; ++i)
                g.set(i, j, k, {0.1 + 0.2 * i / n, -0.1 + 0.2 * j / n, z[k]});
    const double circle[7] = {0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0};
    block_face_fit(g.pos.data(), g.work.data(), n, n, n, n, n, n, 2, 1, kOrigin,
                   block_fit::cylinder, circle);
    for (std::int32_t k = 0; k <= n; ++k)
        for (std::int32_t j = 0; j <= n; ++j) {
            const P3 p = g.p(n, j, k);
            EXPECT_EQ(p[2], z[k]);
            EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1.0e-14);
        }
}

// Wrap over the whole block maps every point once, without relaxation: (x cos f, y, x sin f)
// with f from -angle at k = 0 to 0 at the last layer.
TEST(BlockFaceFit, WrapTurnsEveryLayerAboutTheYAxis) {
    Grid g(2, 1, 4);
    for (std::int32_t k = 0; k <= 4; ++k)
        for (std::int32_t j = 0; j <= 1; ++j)
            for (std::int32_t i = 0; i <= 2; ++i)
                g.set(i, j, k, {0.5 * i, 1.0 + j, 9.0});
    const double angle = 1.2;
    block_face_fit(g.pos.data(), g.work.data(), 2, 1, 4, 2, 1, 4, 0, 1, kOrigin, block_fit::wrap,
                   &angle);
    Grid strip(2, 1, 4);
    strip.pos = std::vector<double>(g.pos.size(), 0.0);
    for (std::int32_t k = 0; k <= 4; ++k)
        for (std::int32_t j = 0; j <= 1; ++j)
            for (std::int32_t i = 0; i <= 2; ++i) {
                const double f = k * angle / 4 - angle;
                const P3 p = g.p(i, j, k);
                EXPECT_NEAR(p[0], 0.5 * i * std::cos(f), 1.0e-15);
                EXPECT_EQ(p[1], 1.0 + j);
                EXPECT_NEAR(p[2], 0.5 * i * std::sin(f), 1.0e-15);
                strip.set(i, j, k, {0.5 * i, 1.0 + j, 9.0});
            }
    // The two-layer wrap gives the same block, and the displacements in its work grid.
    block_angular_wrap(strip.pos.data(), strip.work.data(), 2, 1, 4, 2, 4, angle);
    EXPECT_EQ(strip.pos, g.pos);
    EXPECT_EQ(strip.work, g.work);
}

TEST(BlockFaceFit, EmptyBlockStaysAndLongBlockSparesTheNextLayer) {
    Grid point(0, 0, 0);
    point.set(0, 0, 0, {0.2, 0.0, 0.0});
    const double sphere[4] = {0.0, 0.0, 0.0, 1.0};
    block_face_sphere_fit(point.pos.data(), point.work.data(), 0, 0, 0, 0, 0, 0, 1, sphere);
    EXPECT_EQ(point.p(0, 0, 0), (P3{0.2, 0.0, 0.0}));
    EXPECT_EQ(point.work, std::vector<double>(3, 0.0));

    // 1000 cells long: the weight of the layer next to the fitted face is 0.999, not below.
    const std::int32_t n = 1000;
    Grid rod(n, 1, 1);
    for (std::int32_t k = 0; k <= 1; ++k)
        for (std::int32_t j = 0; j <= 1; ++j)
            for (std::int32_t i = 0; i <= n; ++i)
                rod.set(i, j, k, {0.5 * i / n, 0.01 * j, 0.01 * k});
    block_face_sphere_fit(rod.pos.data(), rod.work.data(), n, 1, 1, n, 1, 1, 2, sphere);
    EXPECT_NEAR(norm(rod.p(n, 1, 1)), 1.0, 1.0e-15);
    EXPECT_EQ(rod.p(n - 1, 1, 1), (P3{0.5 * (n - 1) / n, 0.01, 0.01}));
    EXPECT_GT(rod.p(n - 2, 1, 1)[0], 0.5 * (n - 2) / n);
}

// Two cubes of 2 x 2 x 2 cells side by side; inside the first, a point moved next to another.
TEST(BlockNodeMerge, BoundaryPointsOnlyAndTheFirstStaysMaster) {
    Grid a(2, 2, 2), b(2, 2, 2);
    std::int32_t running = 0;
    for (std::int32_t k = 0; k <= 2; ++k)
        for (std::int32_t j = 0; j <= 2; ++j)
            for (std::int32_t i = 0; i <= 2; ++i) {
                a.set(i, j, k, {0.5 * i, 0.5 * j, 0.5 * k});
                a.ids[a.at(i, j, k)] = ++running;
            }
    for (std::int32_t k = 0; k <= 2; ++k)
        for (std::int32_t j = 0; j <= 2; ++j)
            for (std::int32_t i = 0; i <= 2; ++i) {
                b.set(i, j, k, {1.0 + 0.5 * i, 0.5 * j, 0.5 * k});
                b.ids[b.at(i, j, k)] = ++running;
            }
    block_node_merge(a.pos.data(), b.pos.data(), a.ids.data(), b.ids.data(), 2, 2, 2, 2, 2, 2, 2,
                     2, 2, 2, 1.0e-4f);
    for (std::int32_t k = 0; k <= 2; ++k)
        for (std::int32_t j = 0; j <= 2; ++j) {
            EXPECT_EQ(b.ids[b.at(0, j, k)], -a.ids[a.at(2, j, k)]);
            EXPECT_GT(b.ids[b.at(1, j, k)], 0);
        }

    // Self merge: the point (1, 1, 0) on the boundary moved onto (0, 1, 0); the interior point
    // (1, 1, 1) moved next to (1, 1, 0) is not on the boundary and is never merged.
    Grid c = a;
    c.set(1, 1, 0, c.p(0, 1, 0));
    c.set(1, 1, 1, {0.5, 0.5, 0.00001});
    block_node_merge(c.pos.data(), c.pos.data(), c.ids.data(), c.ids.data(), 2, 2, 2, 2, 2, 2, 2,
                     2, 2, 2, -1.0e-4f);
    EXPECT_EQ(c.ids[c.at(0, 1, 0)], a.ids[a.at(0, 1, 0)]);
    EXPECT_EQ(c.ids[c.at(1, 1, 0)], -a.ids[a.at(0, 1, 0)]);
    EXPECT_EQ(c.ids[c.at(1, 1, 1)], a.ids[a.at(1, 1, 1)]);
    std::int32_t duplicates = 0;
    for (std::int32_t v : c.ids)
        duplicates += v < 0 ? 1 : 0;
    EXPECT_EQ(duplicates, 1);
}

// Collapsing two opposite edges of any cube face gives half the cube as a pentahedron; the
// rewrite must find it and keep the element's orientation (its volume positive).
TEST(HexaCollapseToPrism, EveryFaceCollapseBecomesAPositivePrism) {
    constexpr int kUnit[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                 {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // Faces as corner cycles (corners from 0).
    constexpr int kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                  {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    // Signed volume of the prism form: the quadrilateral (a, b, c, d) and the ridge e - f as a
    // collapsed hexahedron, by its five tetrahedra about corner a (a cube split).
    const auto volume = [&](const std::int32_t n[8], const std::vector<P3>& x) {
        const auto tet = [&](int p, int q, int r, int s) {
            const P3 &a = x[std::size_t(n[p])], &b = x[std::size_t(n[q])],
                     &c = x[std::size_t(n[r])], &d = x[std::size_t(n[s])];
            const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const double w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
            return ((u[1] * v[2] - u[2] * v[1]) * w[0] + (u[2] * v[0] - u[0] * v[2]) * w[1] +
                    (u[0] * v[1] - u[1] * v[0]) * w[2]) /
                   6.0;
        };
        return tet(0, 1, 3, 4) + tet(1, 2, 3, 6) + tet(1, 4, 5, 6) + tet(3, 6, 7, 4) +
               tet(1, 3, 4, 6);
    };
    for (const auto& f : kFaces)
        for (int turn = 0; turn < 2; ++turn) {
            // Corners f[turn] and f[turn + 1] become one, and f[turn + 3] with f[turn + 2].
            const int a = f[turn], b = f[(turn + 1) % 4], c = f[(turn + 2) % 4],
                      d = f[(turn + 3) % 4];
            std::vector<P3> x(8);
            std::int32_t nodes[8];
            for (int q = 0; q < 8; ++q) {
                x[std::size_t(q)] = {double(kUnit[q][0]), double(kUnit[q][1]),
                                     double(kUnit[q][2])};
                nodes[q] = q;
            }
            nodes[b] = a;
            nodes[c] = d;
            SCOPED_TRACE(::testing::Message() << "corner " << b + 1 << " = " << a + 1 << ", "
                                            << c + 1 << " = " << d + 1);
            ASSERT_EQ(hexa_collapse_to_prism(nodes), 1);
            EXPECT_EQ(nodes[4], nodes[5]);
            EXPECT_EQ(nodes[6], nodes[7]);
            EXPECT_NEAR(volume(nodes, x), 0.5, 1.0e-12);
        }
}

TEST(HexaCollapseToPrism, TableOfPlainCases) {
    const struct {
        std::array<std::int32_t, 8> in;
        std::int32_t flag;
        std::array<std::int32_t, 8> out;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8}, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {{1, 2, 3, 4, 1, 6, 7, 4}, 1, {2, 6, 7, 3, 1, 1, 4, 4}},
        // Three corners on one node, no face collapsed to an edge: kept as it is.
        {{1, 1, 3, 4, 1, 6, 7, 8}, 1, {1, 1, 3, 4, 1, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        std::array<std::int32_t, 8> n = c.in;
        EXPECT_EQ(hexa_collapse_to_prism(n.data()), c.flag);
        EXPECT_EQ(n, c.out);
    }
}

} // namespace

namespace {

// A wrap on a face across the layers has no angle step (k_hi = k_lo): no generator asks for it,
// and it stops as an internal error rather than placing points at NaN.
TEST(BlockFaceFitDeath, WrapOnAnEndFaceIsAnInternalError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Grid g(1, 1, 2);
    const double angle = 0.5;
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            block_face_fit(g.pos.data(), g.work.data(), 1, 1, 2, 1, 1, 2, 5, 1, kOrigin,
                           block_fit::wrap, &angle);
        },
        ::testing::ExitedWithCode(1), "internal error");
}

} // namespace
