/*
 * Checks the matrix that places an included file's points, and its use on points. The tests change
 * a few fields of a default Placement, build the matrix through place and compare the moved point
 * with one worked by hand. The last test sets matrix entries directly to reach the division by w.
 */
#include "input_parser/transform_matrix.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ip = tervane::input_parser;
using ip::Vec3;

namespace {

struct Placement {
    // These defaults must give exactly the identity matrix, so a case shows the effect of just the
    // fields it sets.
    Vec3 reference{0, 0, 0}, target{0, 0, 0}, axis{1, 0, 0}, plane{0, 1, 0}, scale{1, 1, 1};
    std::int32_t flag = 0;
    Vec3 unit{1, 1, 1};
    ip::TransformMatrix enclosing;
};

Vec3 place(const Placement& p, const Vec3& point) {
    ip::TransformMatrix m;
    ip::makeIncludeTransform(m, p.enclosing, p.unit, p.reference, p.target, p.axis, p.plane,
                             p.scale, p.flag);
    return ip::transformPoints(m, {point}).front();
}

void expect_near(const Vec3& a, const Vec3& b) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], 1e-12) << i;
}

} // namespace

TEST(TransformMatrix, Placements) {
    Placement defaults;
    ip::TransformMatrix m;
    ip::makeIncludeTransform(m, defaults.enclosing, defaults.unit, defaults.reference,
                             defaults.target, defaults.axis, defaults.plane, defaults.scale, 0);
    EXPECT_EQ(m.m, ip::TransformMatrix().m);

    Placement scaled;
    scaled.scale = {2, 2, 2};
    scaled.reference = scaled.target = {1, 0, 0};
    // Scaling is about the reference point: 1 + 2 * (2 - 1) = 3.
    expect_near(place(scaled, {2, 0, 0}), {3, 0, 0});

    Placement moved;
    moved.target = {10, 0, 0};
    expect_near(place(moved, {1, 2, 3}), {11, 2, 3});

    Placement turned;
    // The axis is where x goes and the plane vector where y goes, here a quarter turn about z.
    turned.axis = {0, 1, 0};
    turned.plane = {-1, 0, 0};
    expect_near(place(turned, {1, 0, 0}), {0, 1, 0});
    expect_near(place(turned, {0, 1, 0}), {-1, 0, 0});
    expect_near(place(turned, {0, 0, 1}), {0, 0, 1});

    Placement mirrored;
    mirrored.flag = 1;
    expect_near(place(mirrored, {0, 0, 1}), {0, 0, -1});

    Placement zero;
    zero.axis = zero.plane = {0, 0, 0};
    // Zero vectors give no direction, and the point stays unturned.
    expect_near(place(zero, {1, 2, 3}), {1, 2, 3});

    Placement parallel;
    parallel.axis = {1, 0, 0};
    parallel.plane = {2, 0, 0};
    parallel.target = {0, 5, 0};
    // Parallel vectors span no plane: only x = 3 survives, and the target then adds 5 to y.
    expect_near(place(parallel, {3, 4, 5}), {3, 5, 0});

    Placement units;
    units.unit = {0.001, 0.001, 0.001};
    // Entry 3 is the x shift. The enclosing transform comes after the units, so 1000 * 0.001 + 5 =
    // 6.
    units.enclosing.m[3] = 5.0;
    expect_near(place(units, {1000, 0, 0}), {6, 0, 0});
}

TEST(TransformMatrix, Points) {
    EXPECT_TRUE(ip::transformPoints(ip::TransformMatrix(), {}).empty());
    ip::TransformMatrix w0;
    w0.m[15] = 0.0; // w = 0 for every point at the origin's plane
    w0.m[3] = 1.0;
    const std::vector<Vec3> out = ip::transformPoints(w0, {{2, 3, 4}});
    // With w = 0 the division is left out, and x is just 2 + 1.
    expect_near(out[0], {3, 3, 4});
    ip::TransformMatrix half;
    half.m[15] = 2.0;
    expect_near(ip::transformPoints(half, {{2, 4, 6}})[0], {1, 2, 3});
}
