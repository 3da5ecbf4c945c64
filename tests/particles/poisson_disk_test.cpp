// The Poisson-disk sampler: spacing of the uniform variant, growth steps, repeatability, the
// graded radii near a second geometry and the switch to sparse cells.
#include "particles/poisson_disk.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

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

} // namespace
