// The Poisson-disk sampler: spacing of the uniform variant, growth steps, repeatability, the
// graded radii near a second geometry, the switch to sparse cells, and the point sequence of
// both variants and both cell storages against a plain rendering of the method.
#include "particles/poisson_disk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>

namespace {

using namespace tervane;
using namespace tervane::geometry;

float gap(Point3f a, Point3f b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

PoissonDiskSampler uniform_box(float spacing, float edge) {
    return PoissonDiskSampler(std::make_shared<GeometryDistance>(), spacing, spacing, true,
                              {0, 0, 0}, {edge, edge, edge}, -1, {}, 20 * spacing, 1000);
}

TEST(PoissonDisk, UniformPointsKeepTheirRadiusApartFillTheBoxAndRepeat) {
    PoissonDiskSampler a = uniform_box(1.0f, 6.0f);
    EXPECT_NEAR(a.cell_size(), 0.9f / std::sqrt(3.0f), 1e-6f);
    const std::vector<Point3f> p = a.sample();
    ASSERT_GT(p.size(), 100u);
    // The uniform variant looks at the 3 x 3 x 3 cells around a candidate only: points in
    // neighbouring cells keep the radius, points two cells apart may come closer.
    const float cell = a.cell_size();
    const auto cell_of = [&](float x) { return static_cast<int>(std::trunc(x / cell)); };
    for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_TRUE(p[i].x >= 0 && p[i].x <= 6 && p[i].y >= 0 && p[i].y <= 6 && p[i].z >= 0 &&
                    p[i].z <= 6);
        float nearest = 1e30f;
        for (std::size_t j = 0; j < p.size(); ++j) {
            if (j == i) continue;
            nearest = std::min(nearest, gap(p[i], p[j]));
            if (std::abs(cell_of(p[i].x) - cell_of(p[j].x)) <= 1 &&
                std::abs(cell_of(p[i].y) - cell_of(p[j].y)) <= 1 &&
                std::abs(cell_of(p[i].z) - cell_of(p[j].z)) <= 1) {
                EXPECT_GE(gap(p[i], p[j]), 0.9f);
            }
        }
        // A sampled box has no hole wider than the growth step.
        EXPECT_LT(nearest, 1.8f);
    }
    PoissonDiskSampler b = uniform_box(1.0f, 6.0f);
    const std::vector<Point3f> q = b.sample();
    ASSERT_EQ(q.size(), p.size());
    EXPECT_EQ(std::memcmp(p.data(), q.data(), p.size() * sizeof(Point3f)), 0);
}

TEST(PoissonDisk, GradedRadiiFollowTheDistanceToTheFineGeometry) {
    // Fine spacing 0.5 inside a sphere of radius 1 at the box centre, coarse 1 beyond 1.
    ShapeRecord sphere{};
    sphere[0] = sphere[1] = sphere[2] = 5.0f;
    sphere[3] = 1.0f;
    PoissonDiskSampler s(std::make_shared<GeometryDistance>(), 1.0f, 0.5f, false, {0, 0, 0},
                         {10, 10, 10}, geo_kind::sphere, sphere, 1.0f, 1000);
    const std::vector<Point3f> p = s.sample();
    std::size_t near = 0, far = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const float r = gap(p[i], {5, 5, 5});
        for (std::size_t j = i + 1; j < p.size(); ++j) {
            const float d = gap(p[i], p[j]);
            // No pair closer than the fine radius; where a point and its parent both lie beyond
            // the transition, not closer than the coarse one.
            EXPECT_GE(d, 0.4225f - 1e-5f);
            if (r > 3.8f && gap(p[j], {5, 5, 5}) > 3.8f) {
                EXPECT_GE(d, 0.845f - 1e-5f);
            }
        }
        (r < 1.0f ? near : far) += 1;
    }
    // The sphere (4.19 of 1000) holds far more than its volume share of points.
    ASSERT_GT(far, 0u);
    EXPECT_GT(static_cast<double>(near) / static_cast<double>(p.size()), 4.0 * 4.19 / 1000.0);
}

TEST(PoissonDisk, CellsTurnSparseAboveFiftyMillion) {
    // Cells of 0.9 / sqrt(3); n = ceil(edge / cell) + 1 per axis.
    const float cell = 0.9f * 0.57735026f;
    const auto edge_for = [&](float n) { return (n - 1.5f) * cell; };
    EXPECT_FALSE(uniform_box(1.0f, 6.0f).sparse());
    EXPECT_FALSE(uniform_box(1.0f, edge_for(368.0f)).sparse()); // 368^3 = 49,836,032
    EXPECT_TRUE(uniform_box(1.0f, edge_for(369.0f)).sparse());  // 369^3 = 50,243,409
    EXPECT_TRUE(uniform_box(1.0f, edge_for(1000.0f)).sparse());
}

TEST(PoissonDisk, BlockTwisterGivesTheStandardSequence) {
    // Past several refills; the standard fixes the 10,000th word of seed 5489.
    for (const std::uint32_t seed : {1U, 5489U, 0xffffffffU}) {
        Mt19937Block block(seed);
        std::mt19937 plain(seed);
        std::uint32_t last = 0;
        for (int i = 0; i < 10000; ++i) {
            last = block();
            ASSERT_EQ(last, static_cast<std::uint32_t>(plain())) << seed << " word " << i;
        }
        if (seed == 5489U) {
            EXPECT_EQ(last, 4123659995U);
        }
    }
}

// The method written out plainly: one draw per call, every cell of the range visited in
// order, a map from cell index to the cell's points.
std::vector<Point3f> plain_sample(float coarse, float fine, bool uniform, Point3f lo, Point3f hi,
                                  const ShapeRecord* grading, float transition) {
    const GeometryDistance distance;
    const float k = uniform ? 0.9f : 0.845f, rc = coarse * k, rf = fine * k,
                cell = rc * 0.57735026f;
    const float a[3] = {lo.x, lo.y, lo.z}, b[3] = {hi.x, hi.y, hi.z};
    std::int64_t n[3];
    for (int d = 0; d < 3; ++d)
        n[d] = static_cast<std::int64_t>(std::ceil((b[d] - a[d]) / cell)) + 1;
    std::mt19937 random(1U);
    const auto draw = [&](float x, float y) {
        const auto w = static_cast<std::uint32_t>(random());
        return x + (y - x) * (5.9604645e-08f * static_cast<float>(w >> 8));
    };
    struct P {
        Point3f p;
        float r;
    };
    std::vector<P> points;
    std::map<std::int64_t, std::vector<std::size_t>> cells;
    std::vector<std::size_t> queue;
    const auto cell_of = [&](Point3f p, std::int64_t* c) {
        const float x[3] = {p.x - a[0], p.y - a[1], p.z - a[2]};
        for (int d = 0; d < 3; ++d)
            c[d] = std::clamp<std::int64_t>(
                static_cast<std::int64_t>(std::clamp(std::trunc(x[d] / cell), -1.0f, 4.0e18f)), 0,
                n[d] - 1);
    };
    const auto add = [&](Point3f p) {
        float r = rc;
        if (grading != nullptr) {
            const float d = distance.distance(p, geo_kind::sphere, *grading, transition).distance;
            r = rf + (rc - rf) * std::clamp(d / transition, 0.0f, 1.0f);
        }
        std::int64_t c[3];
        cell_of(p, c);
        cells[c[0] + n[0] * (c[1] + n[1] * c[2])].push_back(points.size());
        queue.push_back(points.size());
        points.push_back({p, r});
    };
    const float x = draw(lo.x, hi.x), y = draw(lo.y, hi.y), z = draw(lo.z, hi.z);
    add({x, y, z});
    for (std::size_t front = 0; front < queue.size(); ++front) {
        const P parent = points[queue[front]];
        const float r = uniform ? rc : parent.r;
        bool success = false;
        for (int attempt = 0; attempt < 30; ++attempt) {
            const float rho = draw(r, 2.0f * r), theta = draw(0.0f, 6.2831855f),
                        phi = draw(0.0f, 3.1415927f);
            const Point3f c{parent.p.x + rho * (std::sin(phi) * std::cos(theta)),
                            parent.p.y + rho * (std::sin(phi) * std::sin(theta)),
                            parent.p.z + rho * std::cos(phi)};
            if (c.x < lo.x || c.x > hi.x || c.y < lo.y || c.y > hi.y || c.z < lo.z || c.z > hi.z)
                continue;
            std::int64_t cc[3];
            cell_of(c, cc);
            const std::int64_t m =
                uniform ? 1 : static_cast<std::int64_t>(std::ceil(std::max(rc, parent.r) / cell)) + 1;
            bool free = true;
            for (std::int64_t kk = std::max<std::int64_t>(cc[2] - m, 0);
                 kk <= std::min(cc[2] + m, n[2] - 1); ++kk)
                for (std::int64_t j = std::max<std::int64_t>(cc[1] - m, 0);
                     j <= std::min(cc[1] + m, n[1] - 1); ++j)
                    for (std::int64_t i = std::max<std::int64_t>(cc[0] - m, 0);
                         i <= std::min(cc[0] + m, n[0] - 1); ++i) {
                        const auto it = cells.find(i + n[0] * (j + n[1] * kk));
                        if (it == cells.end()) continue;
                        for (const std::size_t q : it->second) {
                            const float dx = points[q].p.x - c.x, dy = points[q].p.y - c.y,
                                        dz = points[q].p.z - c.z;
                            const float lim = uniform ? rc : std::min(parent.r, points[q].r);
                            if (dx * dx + dy * dy + dz * dz < lim * lim) free = false;
                        }
                    }
            if (!free) continue;
            add(c);
            success = true;
        }
        if (success) queue.push_back(queue[front]);
    }
    std::vector<Point3f> out;
    for (const P& p : points)
        out.push_back(p.p);
    return out;
}

TEST(PoissonDisk, BothCellStoragesGiveThePlainMethodsPointsInItsOrder) {
    ShapeRecord sphere{};
    sphere[0] = 1.0f, sphere[1] = -0.5f, sphere[2] = 2.0f, sphere[3] = 0.8f;
    struct Case {
        const char* what;
        float coarse, fine;
        Point3f lo, hi;
        const ShapeRecord* grading;
    } cases[] = {
        // Walls on every side of a flat box, offset from the origin: the padded grid's border.
        {"uniform, flat box", 0.3f, 0.3f, {-1.1f, 0.2f, -3.0f}, {2.5f, 1.0f, 0.4f}, nullptr},
        {"uniform, a cell wide in y", 1.0f, 1.0f, {0, 0, 0}, {9.0f, 0.4f, 7.0f}, nullptr},
        {"graded around a sphere", 0.5f, 0.25f, {-1, -2, 0}, {3, 1, 4}, &sphere},
    };
    for (const Case& c : cases) {
        const bool uniform = c.coarse == c.fine;
        const std::vector<Point3f> plain =
            plain_sample(c.coarse, c.fine, uniform, c.lo, c.hi, c.grading, 1.0f);
        ASSERT_GT(plain.size(), 50u) << c.what;
        for (const std::int64_t limit : {PoissonDiskSampler::kDenseCellLimit, std::int64_t{0}}) {
            PoissonDiskSampler s(std::make_shared<GeometryDistance>(), c.coarse, c.fine, uniform,
                                 c.lo, c.hi, c.grading != nullptr ? geo_kind::sphere : -1,
                                 c.grading != nullptr ? *c.grading : ShapeRecord{}, 1.0f, 10, limit);
            EXPECT_EQ(s.sparse(), limit == 0);
            const std::vector<Point3f> p = s.sample();
            ASSERT_EQ(p.size(), plain.size()) << c.what << " limit " << limit;
            EXPECT_EQ(std::memcmp(p.data(), plain.data(), p.size() * sizeof(Point3f)), 0)
                << c.what << " limit " << limit;
        }
    }
}

} // namespace
