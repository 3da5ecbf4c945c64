#include "mesh/trim_projection.hpp"

#include <gtest/gtest.h>

#include <cstdint>

using namespace tervane;

namespace {

// A flat unit square in z = 0 and a right triangle in it; every nodal normal +z.
const double kCoords[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
const double kNormals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
const std::int32_t kQuad[] = {1, 2, 3, 4};
const std::int32_t kTri[] = {1, 2, 4};

TEST(TrimProjection, PointOnAFlatQuadrilateralIsFoundExactly) {
    const double direction[3] = {0, 0, 1};
    struct Case {
        double p[3];
        std::int32_t fixed;
        double xi, eta, t;
    };
    for (const Case& c :
         {Case{{0.25, 0.75, 0.0}, 1, -0.5, 0.5, 0.0}, Case{{0.25, 0.75, 0.2}, 1, -0.5, 0.5, 0.2},
          Case{{0.5, 0.5, -0.1}, 0, 0.0, 0.0, -0.1}}) {
        SCOPED_TRACE(c.p[2]);
        double xi[2] = {0, 0}, t = 0.0, shape[16] = {}, distance = -1.0;
        trim_quad_face_project(kCoords, c.p, kNormals, direction, kQuad, 2, xi, t, shape, c.fixed,
                               distance);
        EXPECT_NEAR(xi[0], c.xi, 1e-12);
        EXPECT_NEAR(xi[1], c.eta, 1e-12);
        EXPECT_NEAR(t, c.t, 1e-12);
        EXPECT_NEAR(distance, std::abs(c.t), 1e-12);
    }
}

TEST(TrimProjection, TrianglePointsNearAndFar) {
    // Inside the triangle above its plane: area coordinates and offset found.
    const double near[3] = {0.25, 0.25, 0.1};
    double z[3] = {0, 0, 0}, t = 0.0, shape[10] = {}, distance = -1.0;
    trim_tri_face_project(kCoords, near, kNormals, kTri, 1, z, t, shape, distance);
    EXPECT_NEAR(z[0], 0.5, 1e-12);
    EXPECT_NEAR(z[1], 0.25, 1e-12);
    EXPECT_NEAR(z[2], 0.25, 1e-12);
    EXPECT_NEAR(t, 0.1, 1e-12);
    EXPECT_NEAR(distance, 0.1, 1e-12);

    // Farther from the plane than the heights: the plane values come back unprojected.
    const double far[3] = {0.25, 0.25, 5.0};
    trim_tri_face_project(kCoords, far, kNormals, kTri, 1, z, t, shape, distance);
    EXPECT_EQ(t, 5.0);
    EXPECT_NEAR(z[0], 0.5, 1e-12);
    EXPECT_EQ(distance, kTrimProjectionFailed);
}

} // namespace
