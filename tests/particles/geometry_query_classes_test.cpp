// The single-precision geometry queries of the particle generator on shape records alone:
// inside tests and distances of boxes, spheres and pipes, the pipes that have no axis or no
// radial direction, and the kinds that answer neither.
#include "particles/geometry_query_classes.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tervane;
using namespace tervane::geometry;

ShapeRecord record(std::initializer_list<float> words) {
    ShapeRecord r{};
    std::size_t k = 0;
    for (const float w : words)
        r[k++] = w;
    return r;
}

const GeometryInside inside(0);
const GeometryDistance distance;

TEST(GeometryQueryClasses, BoxInsideOnItsFacesAndDistanceTowardsTheNearestFace) {
    const ShapeRecord box = record({0, 0, 0, 2, 1, 1});
    EXPECT_TRUE(inside.contains({2, 0.5f, 0.5f}, geo_kind::box, box));
    EXPECT_FALSE(inside.contains({2.001f, 0.5f, 0.5f}, geo_kind::box, box));
    // On a face: distance 0, direction along that face's axis.
    SurfaceDistance d = distance.distance({2, 0.5f, 0.5f}, geo_kind::box, box, 0);
    EXPECT_EQ(d.distance, 0.0f);
    EXPECT_EQ(d.direction.x, 1.0f);
    EXPECT_EQ(d.direction.y, 0.0f);
    // Inside, equally far from the upper y and upper z faces: both components.
    d = distance.distance({1, 0.75f, 0.75f}, geo_kind::box, box, 0);
    EXPECT_FLOAT_EQ(d.distance, -0.25f);
    EXPECT_EQ(d.direction.y, 1.0f);
    EXPECT_EQ(d.direction.z, 1.0f);
    EXPECT_EQ(d.direction.x, 0.0f);
    // Outside beyond an edge: the vector to the box.
    d = distance.distance({3, -1, 0.5f}, geo_kind::box, box, 0);
    EXPECT_FLOAT_EQ(d.distance, std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(d.direction.x, -1.0f / std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(d.direction.y, 1.0f / std::sqrt(2.0f));
}

TEST(GeometryQueryClasses, HollowSphereTakesARelativeToleranceAndTheNearerSurface) {
    const ShapeRecord sphere = record({0, 0, 0, 2, 5});
    struct Case {
        float r;
        bool in;
    } cases[] = {{1.9999f, false}, {2.0f, true}, {5.0f, true}, {5.000001f, true}, {5.01f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(inside.contains({c.r, 0, 0}, geo_kind::sphere, sphere), c.in) << c.r;
    const SurfaceDistance d = distance.distance({0, 3, 0}, geo_kind::sphere, sphere, 0);
    EXPECT_FLOAT_EQ(d.distance, -1.0f);
    EXPECT_FLOAT_EQ(d.direction.y, -1.0f); // towards the inner surface
    const SurfaceDistance centre = distance.distance({0, 0, 0}, geo_kind::sphere, sphere, 0);
    EXPECT_EQ(centre.distance, 0.0f);
    EXPECT_EQ(centre.direction.x, 0.0f);
}

TEST(GeometryQueryClasses, PipeEndsSectorAndRadii) {
    // Axis along z from 0 to 10, radii 1 and 2 at both ends (R3 = R4 = 0 take the first end's),
    // sector of 90 degrees opening from +x towards +y.
    const ShapeRecord pipe = record({0, 0, 0, 0, 0, 10, 1, 2, 0, 0, 1, 0, 0, 90});
    const float r = 1.5f, c = r / std::sqrt(2.0f);
    EXPECT_TRUE(inside.contains({c, c, 5}, geo_kind::pipe, pipe));        // 45 degrees
    EXPECT_FALSE(inside.contains({-c, c, 5}, geo_kind::pipe, pipe));      // 135 degrees
    EXPECT_FALSE(inside.contains({c, -c, 5}, geo_kind::pipe, pipe));      // 315 degrees
    EXPECT_FALSE(inside.contains({c, c, 10.5f}, geo_kind::pipe, pipe));   // beyond end 2
    EXPECT_FALSE(inside.contains({0.5f, 0.1f, 5}, geo_kind::pipe, pipe)); // in the bore
    // Distance: between the walls the nearer wall wins.
    const ShapeRecord full = record({0, 0, 0, 0, 0, 10, 1, 2});
    SurfaceDistance d = distance.distance({1.8f, 0, 5}, geo_kind::pipe, full, 0);
    EXPECT_NEAR(d.distance, -0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(d.direction.x, 1.0f);
    d = distance.distance({1.5f, 0, -1}, geo_kind::pipe, full, 0);
    EXPECT_FLOAT_EQ(d.distance, 1.0f);
    EXPECT_FLOAT_EQ(d.direction.z, 1.0f);
}

TEST(GeometryQueryClasses, PipeWithoutAxisOrRadialDirectionIsOutsideAtDistanceZero) {
    const ShapeRecord no_axis = record({1, 1, 1, 1, 1, 1, 0, 2});
    EXPECT_FALSE(inside.contains({1, 1, 1}, geo_kind::pipe, no_axis));
    SurfaceDistance d = distance.distance({1.5f, 1, 1}, geo_kind::pipe, no_axis, 0);
    EXPECT_EQ(d.distance, 0.0f);
    EXPECT_EQ(d.direction.x, 0.0f);
    // A point on the axis: inside a solid pipe without a sector, but no sector can be told.
    const ShapeRecord solid = record({0, 0, 0, 0, 0, 10, 0, 2});
    EXPECT_TRUE(inside.contains({0, 0, 5}, geo_kind::pipe, solid));
    d = distance.distance({0, 0, 5}, geo_kind::pipe, solid, 0);
    EXPECT_EQ(d.distance, 0.0f);
    EXPECT_EQ(d.direction.z, 0.0f);
    const ShapeRecord sector = record({0, 0, 0, 0, 0, 10, 0, 2, 0, 0, 1, 0, 0, 90});
    EXPECT_FALSE(inside.contains({0, 0, 5}, geo_kind::pipe, sector));
    // A reference direction along the axis gives no sector either.
    const ShapeRecord along = record({0, 0, 0, 0, 0, 10, 0, 2, 0, 0, 0, 0, 1, 90});
    EXPECT_FALSE(inside.contains({0.5f, 0.5f, 5}, geo_kind::pipe, along));
}

TEST(GeometryQueryClasses, KindsWithoutRulesAreNeverInsideAndHaveNoSurface) {
    const ShapeRecord any = record({0, 0, 0, 1, 1, 1});
    EXPECT_TRUE(inside.contains({1e6f, 0, 0}, geo_kind::none, any));
    for (const std::int32_t kind : {4, 5, 7, 8, 9, 11}) {
        EXPECT_FALSE(inside.contains({0.5f, 0.5f, 0.5f}, kind, any)) << kind;
        const SurfaceDistance d = distance.distance({0.5f, 0.5f, 0.5f}, kind, any, 1);
        EXPECT_EQ(d.distance, kNoSurface) << kind;
        EXPECT_EQ(d.direction.x, 0.0f);
    }
}

} // namespace
