// Point, distance, volume and box queries on shape records written directly, as the geometry
// fetch hands them out.

#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace {

using namespace tervane;

// Builds a shape record from its leading values. The record starts zeroed, so each value left off
// the end is 0: a pipe given seven values has no bore, no second radius and no sector. Values go
// in by position, which means a later one can only be set by writing out the zeros before it, as
// kSector does.
GeometryShape shape(std::initializer_list<double> values) {
    GeometryShape s{};
    std::size_t k = 0;
    for (double v : values)
        s[k++] = v;
    return s;
}

// Low corner, then high corner. The own-axes fields further on stay zero, so this box is read in
// global axes.
const GeometryShape kUnitBox = shape({0, 0, 0, 1, 1, 1});
// Centre, then two radii. The cases below also use them the other way round (1, 2) and expect the
// same hollow shell, so their order carries no meaning.
const GeometryShape kShell = shape({0, 0, 0, 2, 1});
const GeometryShape kCylinder = shape({0, 0, 0, 0, 0, 10, 1});
// Radius 1 at point 1 and 2 at point 2, with the 0 between them as the bore. The radius grows
// linearly along the axis: at z = 9.9 it is 1.99, so x = 1.95 is inside, while at z = 0.1 it is
// 1.01 and the same x is outside.
const GeometryShape kCone = shape({0, 0, 0, 0, 0, 10, 1, 0, 2});
// Sector of 90 degrees turning right-handed about +z from +x.
const GeometryShape kSector = shape({0, 0, 0, 0, 0, 10, 1, 0, 0, 0, 1, 0, 0, 90});
const GeometryShape kEfp = shape({0, 0, 0, 0, 0, 10, 1, 2, 1.5});
// Grip radius 2 and gauge radius 1 over a length of 10; the shoulder cases at z = 2.5 lie between
// the two.
const GeometryShape kSpecimen = shape({0, 0, 0, 0, 0, 10, 2, 1});
// A point on the plane, its normal along +y, and a thickness tolerance of 0.001. The side opposite
// the normal counts as inside at any depth.
const GeometryShape kPlane = shape({0, 0, 0, 0, 1, 0, 0.001});
// Centre, then the semi-axes 1, 2 and 3. The diagonal case gives 0.8² + (1.6/2)² = 1.28, above 1
// and so outside, although each coordinate alone is within its semi-axis.
const GeometryShape kEllipsoid = shape({0, 0, 0, 1, 2, 3});

// One containment check: the point p against shape s read as the given kind. The same numbers mean
// different things under another kind, so kind and s must be changed together.
struct InsideCase {
    const char* what;
    std::int32_t kind;
    GeometryShape s;
    double p[3];
    double tolerance;
    bool inside;
};

// Most cases come in pairs just either side of a boundary, so a shifted limit fails one of them.
// For the unit box with zero tolerance, the pair 1.0000005 and 1.000002 holds the built-in margin
// between 5e-7 and 2e-6. The cases with one axis point have a zero-length axis and must report
// outside even at that very point.
TEST(GeometryContains, KindsAndTheirMargins) {
    // Stands for an unbounded box side: with x from -1e20 to 1e20, a point at x = 1e15 is inside
    // while y and z are still limited to 0..1.
    const double big = 1.0e20;
    const InsideCase cases[] = {
        {"no geometry is the whole space", geo_kind::none, {}, {1e30, -1e30, 0}, 0, true},
        {"box, open x axis",
         geo_kind::box,
         shape({-big, 0, 0, big, 1, 1}),
         {1e15, .5, .5},
         0,
         true},
        {"box, within the relative margin", geo_kind::box, kUnitBox, {1.0000005, .5, .5}, 0, true},
        {"box, past the relative margin", geo_kind::box, kUnitBox, {1.000002, .5, .5}, 0, false},
        {"box, within the tolerance", geo_kind::box, kUnitBox, {1.009, .5, .5}, 0.01, true},
        {"shell radii 2, 1 at 1.5", geo_kind::sphere, kShell, {1.5, 0, 0}, 0, true},
        {"shell radii 2, 1 at 0.5", geo_kind::sphere, kShell, {0, 0.5, 0}, 0, false},
        {"shell radii 1, 2 at 1.5", geo_kind::sphere, shape({0, 0, 0, 1, 2}), {0, 0, 1.5}, 0, true},
        {"shell radii 1, 2 at 0.5", geo_kind::sphere, shape({0, 0, 0, 1, 2}), {.5, 0, 0}, 0, false},
        {"full sphere at its centre", geo_kind::sphere, shape({1, 1, 1, 2}), {1, 1, 1}, 0, true},
        {"cylinder inside", geo_kind::pipe, kCylinder, {0.9, 0, 5}, 0, true},
        {"cylinder beyond the radius", geo_kind::pipe, kCylinder, {1.1, 0, 5}, 0, false},
        {"cylinder beyond point 2", geo_kind::pipe, kCylinder, {0, 0, 10.1}, 0, false},
        {"cylinder before point 1", geo_kind::pipe, kCylinder, {0, 0, -0.1}, 0, false},
        {"cone near its wide end", geo_kind::pipe, kCone, {1.95, 0, 9.9}, 0, true},
        {"cone near its narrow end", geo_kind::pipe, kCone, {1.95, 0, 0.1}, 0, false},
        {"hollow pipe, in the wall",
         geo_kind::pipe,
         shape({0, 0, 0, 0, 0, 1, 1, 2}),
         {0, 1.5, .5},
         0,
         true},
        {"hollow pipe, in the bore",
         geo_kind::pipe,
         shape({0, 0, 0, 0, 0, 1, 1, 2}),
         {0, 0.5, .5},
         0,
         false},
        {"sector, 45 degrees", geo_kind::pipe, kSector, {0.7, 0.7, 5}, 0, true},
        {"sector, 135 degrees", geo_kind::pipe, kSector, {-0.7, 0.7, 5}, 0, false},
        {"sector, exactly 90 degrees", geo_kind::pipe, kSector, {0, 0.5, 5}, 0, false},
        {"sector, 315 degrees", geo_kind::pipe, kSector, {0.5, -0.5, 5}, 0, false},
        {"efp on the axis below the dish", geo_kind::efp, kEfp, {0, 0, 9.7}, 0, true},
        {"efp on the axis in the dish", geo_kind::efp, kEfp, {0, 0, 9.8}, 0, false},
        {"efp off the axis below the dish", geo_kind::efp, kEfp, {0.9, 0, 9.9}, 0, true},
        {"efp in the ring", geo_kind::efp, kEfp, {1.2, 0, 9.99}, 0, true},
        {"efp beyond the ring", geo_kind::efp, kEfp, {1.6, 0, 5}, 0, false},
        {"specimen gauge", geo_kind::specimen, kSpecimen, {0.99, 0, 5}, 0, true},
        {"specimen gauge, outside", geo_kind::specimen, kSpecimen, {1.01, 0, 5}, 0, false},
        {"specimen grip", geo_kind::specimen, kSpecimen, {1.99, 0, 1}, 0, true},
        {"specimen shoulder, radius 1.075", geo_kind::specimen, kSpecimen, {1.07, 0, 2.5}, 0, true},
        {"specimen shoulder, outside", geo_kind::specimen, kSpecimen, {1.08, 0, 2.5}, 0, false},
        {"specimen far grip", geo_kind::specimen, kSpecimen, {1.99, 0, 9.99}, 0, true},
        {"specimen end", geo_kind::specimen, kSpecimen, {0, 0, 10}, 0, false},
        {"specimen before its start", geo_kind::specimen, kSpecimen, {0, 0, -0.001}, 0, false},
        {"plane, far behind", geo_kind::plane, kPlane, {0, -5, 0}, 0, true},
        {"plane, within its tolerance", geo_kind::plane, kPlane, {0, 0.0005, 0}, 0, true},
        {"plane, past its tolerance", geo_kind::plane, kPlane, {0, 0.002, 0}, 0, false},
        {"ellipsoid along y", geo_kind::ellipsoid, kEllipsoid, {0, 1.9, 0}, 0, true},
        {"ellipsoid past z", geo_kind::ellipsoid, kEllipsoid, {0, 0, 3.1}, 0, false},
        {"ellipsoid, diagonal", geo_kind::ellipsoid, kEllipsoid, {0.8, 1.6, 0}, 0, false},
        {"seed surfaces bound nothing", geo_kind::seed_node, {}, {0, 0, 0}, 0, false},
        {"pipe with one axis point",
         geo_kind::pipe,
         shape({1, 1, 1, 1, 1, 1, 5}),
         {1, 1, 1},
         0,
         false},
        {"efp with one axis point",
         geo_kind::efp,
         shape({1, 1, 1, 1, 1, 1, 1, 2, 3}),
         {1, 1, 1},
         0,
         false},
        {"specimen with one axis point",
         geo_kind::specimen,
         shape({1, 1, 1, 1, 1, 1, 2, 1}),
         {1, 1, 1},
         0,
         false},
    };
    for (const InsideCase& c : cases) {
        // Must start at 0 for each case, because some kinds only ever set the flag and would leave
        // a 1 from the case before.
        std::int32_t in = 0;
        geometry_contains(c.p, c.s, c.kind, in, c.tolerance);
        EXPECT_EQ(in == 1, c.inside) << c.what;
    }
}

// A point that arrives inside stays inside for kinds that only set the flag, while the sector
// of a pipe can still take it away.
TEST(GeometryContains, IncomingFlag) {
    // Radius about 0.99 and z = 5 put this point within the pipe's radius and length, so only its
    // angle of 135 degrees, outside the 90 degree sector, can clear the flag.
    const double p[3] = {-0.7, 0.7, 5};
    std::int32_t in = 1;
    geometry_contains(p, kSector, geo_kind::pipe, in, 0.0);
    EXPECT_EQ(in, 0);
    in = 1;
    // About 8.66 from the centre, well outside the outer radius of 2, yet the sphere leaves the
    // incoming 1 alone.
    const double far[3] = {5, 5, 5};
    geometry_contains(far, kShell, geo_kind::sphere, in, 0.0);
    EXPECT_EQ(in, 1);
}

// One distance check. The distance is negative inside the material and positive outside it, and
// the hole of a shell counts as outside. The expected g points from p towards the nearest surface,
// whichever side p is on.
struct DistanceCase {
    const char* what;
    std::int32_t kind;
    GeometryShape s;
    double p[3];
    double distance;
    double g[3];
};

TEST(GeometryDistance, SignedDistanceAndDirection) {
    // The corner case: from (2, 3, 1.5) to the corner (1, 1, 1) the offsets are 1, 2 and 0.5, and
    // 1 + 4 + 0.25 = 5.25. Dividing the offsets by r gives the expected unit direction.
    const double r = std::sqrt(5.25);
    // Own axes: x along global y, y along global -x, so z stays z.
    const GeometryShape turned = shape({0, 0, 0, 1, 1, 1, 0, 1, 0, -1, 0, 0, 0, 0, 0, -1});
    // At the box centre all three axes tie and the expected direction is (1, 1, 1), which is not
    // unit length; the other directions are unit vectors or zero. For the turned box, global
    // (-0.5, 3, 0.5) is (3, 0.5, 0.5) in own axes, 2 past the own x face, and the way back is
    // global -y.
    const DistanceCase cases[] = {
        {"shell, in the hole", geo_kind::sphere, kShell, {0.5, 0, 0}, 0.5, {1, 0, 0}},
        {"shell, in the wall", geo_kind::sphere, kShell, {0, 1.2, 0}, -0.2, {0, -1, 0}},
        {"shell, outside", geo_kind::sphere, kShell, {0, 0, -3}, 1.0, {0, 0, 1}},
        {"box, past a corner", geo_kind::box, kUnitBox, {2, 3, 1.5}, r, {-1 / r, -2 / r, -0.5 / r}},
        {"box, its centre", geo_kind::box, kUnitBox, {.5, .5, .5}, -0.5, {1, 1, 1}},
        {"box, nearer the low x face", geo_kind::box, kUnitBox, {.1, .5, .4}, -0.1, {-1, 0, 0}},
        {"box in own axes", geo_kind::box, turned, {-0.5, 3, 0.5}, 2.0, {0, -1, 0}},
        {"cylinder, inside", geo_kind::pipe, kCylinder, {0.5, 0, 5}, -0.5, {1, 0, 0}},
        {"cylinder, near its first end",
         geo_kind::pipe,
         kCylinder,
         {0, 0.2, 0.1},
         -0.1,
         {0, 0, -1}},
        {"cylinder, outside radially", geo_kind::pipe, kCylinder, {3, 0, 5}, 2.0, {-1, 0, 0}},
        {"cylinder, before point 1", geo_kind::pipe, kCylinder, {0, 0, -2}, 2.0, {0, 0, 1}},
        {"pipe with one axis point",
         geo_kind::pipe,
         shape({1, 1, 1, 1, 1, 1, 5}),
         {1, 1, 2},
         1e20,
         {0, 0, 0}},
        {"plane has no distance", geo_kind::plane, kPlane, {0, 1, 0}, 1e20, {0, 0, 0}},
    };
    for (const DistanceCase& c : cases) {
        // The 7s show up a component that the query leaves unwritten, since the kinds without a
        // distance must still return a zero direction.
        double d = 0.0, g[3] = {7, 7, 7};
        // The 1.0e20 passed here is also the distance expected for a plane and for a pipe with a
        // zero-length axis.
        geometry_distance(c.p, c.s, c.kind, 1.0e20, d, g);
        EXPECT_NEAR(d, c.distance, 1e-12) << c.what;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(g[k], c.g[k], 1e-12) << c.what << " component " << k;
    }
}

TEST(GeometryVolume, ByKind) {
    // The shell has 4/3 pi (2³ - 1³), hence the factor 7. The pipe has pi (1 - 0.5²) 10: its
    // second radii of 7 and its 30 degree sector must not change the result. Plane, specimen and
    // seed kinds report 0.
    const struct {
        std::int32_t kind;
        GeometryShape s;
        double volume;
    } cases[] = {
        {geo_kind::box, shape({0, 0, 0, 1, 2, 3}), 6.0},
        {geo_kind::sphere, kShell, 7.0 * 4.1887902047863905},
        {geo_kind::pipe, shape({0, 0, 0, 0, 0, 10, 1, 0.5, 7, 7, 0, 0, 0, 30}), 0.75 * 10 * M_PI},
        {geo_kind::ellipsoid, kEllipsoid, 6.0 * 4.1887902047863905},
        {geo_kind::plane, kPlane, 0.0},
        {geo_kind::specimen, kSpecimen, 0.0},
        {geo_kind::seed_node, shape({1}), 0.0},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, so a kind that should report 0 has to write it.
        double v = -1.0;
        geometry_volume(c.s, c.kind, v);
        EXPECT_NEAR(v, c.volume, 1e-12) << "kind " << c.kind;
    }
}

// Boxes may be wider than the shape. The cone takes its larger radius at both ends, the efp is
// padded by 3.5 = 2 + 1.5 on every side, and the specimen by its grip radius of 2, also past its
// ends. A plane gives an empty box at the origin.
TEST(GeometryBoundingBox, ByKindInSinglePrecision) {
    const struct {
        std::int32_t kind;
        GeometryShape s;
        float lo[3], hi[3];
    } cases[] = {
        {geo_kind::box, kUnitBox, {0, 0, 0}, {1, 1, 1}},
        {geo_kind::sphere, shape({1, 0, 0, 0.5, 2}), {-1, -2, -2}, {3, 2, 2}},
        {geo_kind::pipe, kCone, {-2, -2, 0}, {2, 2, 10}},
        {geo_kind::efp, kEfp, {-3.5f, -3.5f, -3.5f}, {3.5f, 3.5f, 13.5f}},
        {geo_kind::specimen, kSpecimen, {-2, -2, -2}, {2, 2, 12}},
        {geo_kind::ellipsoid, kEllipsoid, {-1, -2, -3}, {1, 2, 3}},
        {geo_kind::plane, kPlane, {0, 0, 0}, {0, 0, 0}},
        {geo_kind::box, shape({0.1, 0, 0, 1, 1, 1}), {0.1f, 0, 0}, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        float lo[3], hi[3];
        geometry_bounding_box(c.s, c.kind, lo, hi, 0);
        for (int d = 0; d < 3; ++d) {
            // Compared exactly, not within a tolerance: the box starting at 0.1 must give the
            // float nearest to 0.1.
            EXPECT_EQ(lo[d], c.lo[d]) << "kind " << c.kind << " axis " << d;
            EXPECT_EQ(hi[d], c.hi[d]) << "kind " << c.kind << " axis " << d;
        }
    }
}

// A box in its own axes: mode 1 keeps the own frame, mode 0 turns it into global axes.
TEST(GeometryBoundingBox, OwnAxesBox) {
    // After the corners come the own x axis (0, 1, 0), the own y axis (-1, 0, 0), the origin (5,
    // 0, 0) and the -1 that marks a box in own axes.
    const GeometryShape turned = shape({0, 0, 0, 2, 1, 1, 0, 1, 0, -1, 0, 0, 5, 0, 0, -1});
    float lo[3], hi[3];
    geometry_bounding_box(turned, geo_kind::box, lo, hi, 1);
    EXPECT_EQ(hi[0], 2.0f);
    EXPECT_EQ(hi[1], 1.0f);
    // Own x from 0 to 2 becomes global y from 0 to 2. Own y from 0 to 1 runs along global -x from
    // the origin at 5, giving x from 5 down to 4, so low and high must be sorted again after the
    // turn.
    geometry_bounding_box(turned, geo_kind::box, lo, hi, 0);
    EXPECT_EQ(lo[0], 4.0f);
    EXPECT_EQ(hi[0], 5.0f);
    EXPECT_EQ(lo[1], 0.0f);
    EXPECT_EQ(hi[1], 2.0f);
    EXPECT_EQ(lo[2], 0.0f);
    EXPECT_EQ(hi[2], 1.0f);
}

} // namespace
