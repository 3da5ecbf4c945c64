// The inverse map of the shells: a projection onto the face, a quadrilateral whose fourth node
// repeats its third taken as a triangle. Many points in one element give the bits of one point
// at a time, at every lane width.
#include "core/lane_width.hpp"
#include "model/element_shapes.hpp"

#include "element_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace elementtest {
namespace {

using ShellInverseMap = ElementModel;

// Shell 1 (type 92 element 1, code 100 element 1) is the rectangle x = 4, 0 <= y <= 1,
// 0 <= z <= 3; shell 2 (type 91 element 1, code 100 element 2) the triangle of nodes 13, 14,
// 15, stored with its third node twice.
TEST_F(ShellInverseMap, PointsProjectOntoTheFace) {
    const double off_rectangle[3] = {4.5, 0.5, 1.5};
    double s[4] = {9, 9, 9, 9};
    for (const std::int32_t t : {92, 100}) {
        solid_inverse_map(1, t, off_rectangle, s, 0.0);
        EXPECT_NEAR(s[0], 0.0, 1e-12) << t;
        EXPECT_NEAR(s[1], 0.0, 1e-12) << t;
        EXPECT_EQ(s[2], 0.0) << t;
        EXPECT_NEAR(std::fabs(s[3]), 0.5, 1e-12) << t;
    }
    // The triangle's centroid, raised along the normal of the triangle (13, 14, 15).
    const double a[3] = {1, 0.5, 5}, b[3] = {6, 0, 0}, c[3] = {6, 2, 0};
    double u[3], v[3], n[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = b[i] - a[i];
        v[i] = c[i] - a[i];
    }
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    double p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = (a[i] + b[i] + c[i]) / 3.0 + 0.25 * n[i] / len;
    for (const auto& [e, t] : {std::pair{1, 91}, std::pair{2, 100}}) {
        solid_inverse_map(e, t, p, s, 0.0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(s[k], 1.0 / 3.0, 1e-12) << t;
        EXPECT_NEAR(std::fabs(s[3]), 0.25, 1e-12) << t;
    }
}

using ManyPointInverseMap = ElementModel;

// Hexahedron 1 with node 7 pulled out of its box (so that the map is not affine), then pressed
// flat (singular centre Jacobian); the tetrahedron takes the one-point routine. Points inside,
// on the faces, just and far outside (the run-away exit); all of them and the last few (groups
// of lanes cut short).
TEST_F(ManyPointInverseMap, GiveTheBitsOfOnePointAtATime) {
    at(ip_node_coord, 3 * 6 + 1) = 2.9;
    at(ip_node_coord, 3 * 6 + 2) = 1.6;
    at(ip_node_coord, 3 * 6 + 3) = 3.8;
    std::vector<double> points;
    std::uint32_t seed = 7;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 16777216.0;
    };
    for (int k = 0; k < 37; ++k) {
        const double spread = k < 30 ? 3.0 : 1.0e7;
        for (int c = 0; c < 3; ++c)
            points.push_back(spread * (next() - 0.25));
    }
    // Far off on the negative side of every axis: the run-away exit reads magnitudes.
    points.insert(points.end(),
                  {2.0, 0.5, 1.5, 0.0, 0.0, 0.0, 2.9, 1.6, 3.8, -1.0e7, -1.0e7, -1.0e7});
    const auto count = static_cast<std::int32_t>(points.size() / 3);
    const std::int32_t width = lane_width();
    const auto compare = [&](std::int32_t e, std::int32_t t) {
        std::vector<double> one(4 * std::size_t(count), 9.0), many(4 * std::size_t(count), 0.0);
        const double nine[4] = {9.0, 9.0, 9.0, 9.0};
        for (std::int32_t k = 0; k < count; ++k)
            solid_inverse_map(e, t, &points[3 * std::size_t(k)], &one[4 * std::size_t(k)], 0.0);
        // The last n points: groups of lanes cut short, down to a group of one point. 7 and 10
        // leave a rest of two batches whose second holds points that take many passes (the
        // last point runs away in its first).
        for (const std::int32_t w : {1, 2, 4, 8})
            for (const std::int32_t n : {count, 37, 13, 10, 7, 5, 1}) {
                if (!lane_width_runs(w)) continue;
                lane_width_select(w);
                const std::int32_t from = count - n;
                std::fill(many.begin(), many.end(), 9.0);
                solid_inverse_map_many(e, t, &points[3 * std::size_t(from)], n,
                                       &many[4 * std::size_t(from)], 0.0);
                for (std::int32_t k = 0; k < count; ++k)
                    EXPECT_EQ(std::memcmp(k < from ? nine : &one[4 * std::size_t(k)],
                                          &many[4 * std::size_t(k)], 4 * sizeof(double)),
                              0)
                        << "type " << t << " width " << w << " last " << n << " point " << k << ": "
                        << one[4 * k] << " vs " << many[4 * k];
            }
        lane_width_select(width);
    };
    compare(1, kHexLinear);
    compare(1, kTetLinear);
    // Some points must stop inside and some far outside, or the exits go untried.
    std::int32_t in = 0, runaway = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        double s[4], d = 0.0;
        solid_inverse_map(1, kHexLinear, &points[3 * std::size_t(k)], s, 0.0);
        in += natural_outside_distance(s, kHexLinear, 1e-4, d);
        runaway += std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])}) > 1.0e6;
    }
    EXPECT_GE(in, 4);
    EXPECT_GE(runaway, 1);
    // The same off the origin: no corner coordinate is zero, so each corner's term counts.
    const double offset[3] = {0.75, -1.25, 2.5};
    for (int n = 1; n <= kNodes; ++n)
        for (int c = 0; c < 3; ++c)
            at(ip_node_coord, 3 * (n - 1) + c + 1) += offset[c];
    for (std::size_t k = 0; k < points.size(); ++k)
        points[k] += offset[k % 3];
    compare(1, kHexLinear);
    for (int n = 5; n <= 8; ++n)
        at(ip_node_coord, 3 * (n - 1) + 3) = 0.0;
    compare(1, kHexLinear);
}

} // namespace
} // namespace elementtest
