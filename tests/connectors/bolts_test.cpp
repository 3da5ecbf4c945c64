// The pure parts of the bolt and weld features: section forces of a bolt from its surface
// forces, the damage table, the weld's triangle projection and its layer counts.

#include "connectors/bolts.hpp"
#include "connectors/weld_generation.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace tervane {
namespace {

// A bolt of 11 surface nodes along z (node k at z = k), forces on its two end nodes.
struct AxialBolt {
    std::vector<std::int32_t> nodes;
    std::vector<double> x;
    std::vector<float> f;
    AxialBolt() {
        for (int k = 0; k <= 10; ++k) {
            nodes.push_back(k + 1);
            x.insert(x.end(), {0.0, 0.0, double(k)});
            f.insert(f.end(), {0.0f, 0.0f, 0.0f});
        }
    }
    void end_forces(float bottom, float top) {
        f[2] = bottom;
        f[3 * 10 + 2] = top;
    }
};

TEST(BoltForces, EndForcesGiveTheNormalForceInTensionOnly) {
    struct Case {
        float bottom, top;
        double fn;
    };
    for (const Case c :
         {Case{-500.0f, 500.0f, 500.0}, Case{500.0f, -500.0f, 0.0}, Case{0.0f, 0.0f, 0.0}}) {
        AxialBolt b;
        b.end_forces(c.bottom, c.top);
        double axis[3] = {0.0, 0.0, 1.0}, fn = -1.0, ft = -1.0;
        std::vector<double> slices(3000);
        bolt_section_forces(b.nodes, b.x.data(), b.f.data(), axis, fn, ft, slices.data());
        EXPECT_DOUBLE_EQ(fn, c.fn) << c.bottom;
        EXPECT_DOUBLE_EQ(ft, 0.0);
        // Re-aligned from the end centroids.
        EXPECT_DOUBLE_EQ(axis[2], 1.0);
    }
}

TEST(BoltForces, ShearAcrossTheMiddleAndAxisFromTheEnds) {
    AxialBolt b;
    b.f[0] = 300.0f;       // bottom node pushed along +x
    b.f[3 * 10] = -300.0f; // top node along -x
    // A tilted stored axis is re-aligned with the bolt.
    double axis[3] = {0.6, 0.0, 0.8}, fn = 0.0, ft = 0.0;
    std::vector<double> slices(3000);
    bolt_section_forces(b.nodes, b.x.data(), b.f.data(), axis, fn, ft, slices.data());
    EXPECT_DOUBLE_EQ(ft, 300.0);
    EXPECT_DOUBLE_EQ(fn, 0.0);
    EXPECT_DOUBLE_EQ(axis[0], 0.0);
    EXPECT_DOUBLE_EQ(axis[2], 1.0);
    // No contact forces: nothing carried.
    bolt_section_forces(b.nodes, b.x.data(), nullptr, axis, fn, ft, slices.data());
    EXPECT_EQ(fn, 0.0);
    EXPECT_EQ(ft, 0.0);
}

TEST(BoltForces, DamageTable) {
    struct Case {
        double fn, ft, eint;
        std::array<double, 3> limits;
        double damage;
    };
    const Case cases[] = {
        {30.0, 40.0, 0.0, {100.0, 100.0, 0.0}, 0.5}, // force ratio alone
        {60.0, 80.0, 0.0, {50.0, 50.0, 0.0}, 1.0},   // capped
        {0.0, 0.0, 2.0, {0.0, 0.0, 4.0}, 0.5},       // energy alone
        {60.0, 80.0, 2.0, {50.0, 50.0, 4.0}, 0.5},   // both: the smaller ratio
        {60.0, 80.0, -8.0, {50.0, 50.0, 4.0}, 1.0},  // energy ratio below -1: force alone
        {0.0, 0.0, -8.0, {0.0, 0.0, 4.0}, 0.0},      // energy alone below -1
        {60.0, 80.0, 9.0, {0.0, 50.0, 0.0}, 0.0},    // no complete criterion
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(bolt_damage(c.fn, c.ft, c.eint, c.limits.data()), c.damage)
            << c.fn << " " << c.eint;
}

TEST(WeldGeometry, TriangleProjection) {
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
    const double down[3] = {0, 0, -1};
    double x[3], score = 0.0;
    // Inside: the foot, scored by the distance along the cast.
    const double inside[3] = {0.25, 0.25, 2.0};
    ASSERT_TRUE(weld_triangle_project(a, b, c, inside, down, x, score));
    EXPECT_DOUBLE_EQ(x[0], 0.25);
    EXPECT_DOUBLE_EQ(x[2], 0.0);
    EXPECT_DOUBLE_EQ(score, 2.0);
    // Beyond edge BC: moved to its foot, the miss weighted ten times.
    const double outside[3] = {1.0, 1.0, 0.0};
    ASSERT_TRUE(weld_triangle_project(a, b, c, outside, down, x, score));
    EXPECT_NEAR(x[0], 0.5, 1e-15);
    EXPECT_NEAR(x[1], 0.5, 1e-15);
    EXPECT_NEAR(score, std::sqrt(10.0 * 0.5), 1e-14);
    // Beyond corner A.
    const double behind[3] = {-1.0, -1.0, 0.0};
    ASSERT_TRUE(weld_triangle_project(a, b, c, behind, down, x, score));
    EXPECT_EQ(x[0], 0.0);
    EXPECT_NEAR(score, std::sqrt(10.0 * 2.0), 1e-14);
    // A cast parallel to the triangle finds nothing (rather than corner A with score 0).
    const double along[3] = {1, 0, 0};
    EXPECT_FALSE(weld_triangle_project(a, b, c, inside, along, x, score));
}

TEST(WeldGeometry, LayerCounts) {
    struct Case {
        std::vector<double> lengths;
        std::int32_t layers;
        std::vector<std::int32_t> counts;
    };
    const Case cases[] = {
        {{4.0}, 8, {8}},
        {{3.0, 1.0}, 10, {7, 3}}, // 7.5 and 2.5 round to 8 and 3: the 8 loses one
        {{5.0, 5.0}, 10, {5, 5}},
        {{10.0, 0.1, 0.1}, 3, {1, 1, 1}}, // every piece keeps one layer
        {{1.0, 1.0, 1.0}, 2, {1, 1, 1}},  // a sum above N that cannot fall stays
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> counts(c.lengths.size());
        weld_layer_counts(c.lengths, c.layers, counts);
        EXPECT_EQ(counts, c.counts) << c.layers;
    }
}

} // namespace
} // namespace tervane
