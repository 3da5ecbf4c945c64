#include "model/face_projection.hpp"
#include "support/face_nodes.hpp"

#include "core/pool_fixture.hpp"
#include "model/element_fixture.hpp"
#include "model/face_shapes.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace tervane;

namespace {

constexpr double kThird = 1.0 / 3.0;

struct Result {
    double xi[3] = {0, 0, 0};
    double distance = 0.0;
    double outside = 0.0;
};

Result project(const std::vector<double>& coords, std::int32_t kind, std::array<double, 3> p,
               std::int32_t mode) {
    std::vector<std::int32_t> nodes;
    for (std::size_t j = 1; j <= coords.size() / 3; ++j) nodes.push_back(std::int32_t(j));
    Result r;
    if (kind % 2 == 1)
        tri_face_project_point(coords.data(), p.data(), nodes.data(), kind, r.xi, r.distance,
                               r.outside, mode);
    else
        quad_face_project_point(coords.data(), p.data(), nodes.data(), kind, r.xi, r.distance,
                                r.outside, mode);
    return r;
}

const std::vector<double> kTriangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};
const std::vector<double> kSquare = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

TEST(FaceProjection, FlatTriangleAndSquare) {
    struct Case {
        const char* name;
        const std::vector<double>* face;
        std::int32_t kind;
        std::array<double, 3> point;
        std::int32_t mode;
        std::array<double, 3> xi;
        double distance;
        double outside;
    };
    const double beyond = 0.1 / std::sqrt(2.0); // 0.1 of the height of corner 1
    const Case cases[] = {
        {"above, mode 0", &kTriangle, 1, {kThird, kThird, 0.3}, 0, {kThird, kThird, kThird},
         0.3, 0.0},
        {"above, mode 1", &kTriangle, 1, {kThird, kThird, 0.3}, 1, {kThird, kThird, kThird},
         0.3, 0.3},
        {"below", &kTriangle, 1, {kThird, kThird, -0.3}, 0, {kThird, kThird, kThird}, -0.3, 0.0},
        {"beyond the hypotenuse, mode 0", &kTriangle, 1, {0.55, 0.55, 0}, 0, {-0.1, 0.55, 0.55},
         0.0, 0.1},
        {"beyond the hypotenuse, mode 1", &kTriangle, 1, {0.55, 0.55, 0}, 1, {-0.1, 0.55, 0.55},
         0.0, beyond},
        // Natural-coordinate excess in both modes: h_xi is 1, not the geometric 0.1.
        {"square overshoot, mode 1", &kSquare, 2, {1.1, 0.5, 0}, 1, {1.2, 0, 0}, 0.0, 0.2},
        {"square overshoot, mode 0", &kSquare, 2, {1.1, 0.5, 0}, 0, {1.2, 0, 0}, 0.0, 0.2},
        {"square centre", &kSquare, 2, {0.5, 0.5, 0}, 0, {0, 0, 0}, 0.0, 0.0},
        {"square above a corner", &kSquare, 2, {0.75, 0.25, -0.4}, 1, {0.5, -0.5, 0}, -0.4, 0.4},
    };
    for (const Case& c : cases) {
        const Result r = project(*c.face, c.kind, c.point, c.mode);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.xi[k], c.xi[k], 1e-6) << c.name << " " << k;
        EXPECT_NEAR(r.distance, c.distance, 1e-6) << c.name;
        EXPECT_NEAR(r.outside, c.outside, 1e-6) << c.name;
    }
}

TEST(FaceProjection, FailuresReportedThroughTheOutputs) {
    // Start coordinate L1 = -0.6 in the plane: rejected at once, the plane distance kept.
    Result r = project(kTriangle, 1, {0.8, 0.8, 0}, 0);
    EXPECT_EQ(r.outside, kProjectionFailed);
    EXPECT_EQ(r.distance, 0.0);
    EXPECT_NEAR(r.xi[0], -0.6, 1e-12);
    // Farther than every height: rejected, the plane distance kept.
    r = project(kTriangle, 1, {0.2, 0.2, 2.0}, 1);
    EXPECT_EQ(r.outside, kProjectionFailed);
    EXPECT_DOUBLE_EQ(r.distance, 2.0);
    // A quadrilateral collapsed to a line: singular at the start, zero steps up to the limit.
    const std::vector<double> line = {0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0};
    r = project(line, 2, {0.5, 0.1, 0}, 0);
    EXPECT_EQ(r.outside, kProjectionFailed);
    EXPECT_EQ(r.distance, kProjectionFailed);
    // Far off the square's side: the iterate leaves the bounds.
    r = project(kSquare, 2, {3.0, 0.5, 0}, 0);
    EXPECT_EQ(r.outside, kProjectionFailed);
    EXPECT_EQ(r.distance, kProjectionFailed);
    // A triangle without area has nothing to project onto.
    r = project({0, 0, 0, 1, 0, 0, 2, 0, 0}, 1, {0.5, 0.5, 0}, 0);
    EXPECT_EQ(r.outside, kProjectionFailed);
    EXPECT_EQ(r.distance, kProjectionFailed);
}

// The plane position of a natural point: triangle corners (0,0), (1,0), (0,1); the square
// [0, 1]^2 for quadrilaterals.
std::array<double, 2> plane_of(std::int32_t kind, const std::array<double, 3>& a) {
    if (kind % 2 == 1) return {a[1], 1.0 - a[0] - a[1]};
    return {0.5 * (a[0] + 1.0), 0.5 * (a[1] + 1.0)};
}

// A curved surface z = f(x, y) that every higher-order face reproduces exactly.
double bump(double x, double y) {
    return 0.2 * x * y + 0.1 * x * x;
}

TEST(FaceProjection, CurvedFacesFindTheFootAndTheNormalDistance) {
    struct Case {
        std::int32_t kind;
        std::array<double, 3> foot; // natural coordinates of the foot
        double distance;
    };
    const Case cases[] = {
        {3, {0.2, 0.5, 0.3}, 0.05},     {5, {0.6, 0.1, 0.3}, -0.04},
        {4, {0.3, -0.6, 0}, 0.05},      {6, {-0.7, 0.4, 0}, -0.03},
        {3, {-0.1, 0.6, 0.5}, 0.02}, // foot just beyond an edge
        {6, {1.1, 0.2, 0}, 0.02},
    };
    for (const Case& c : cases) {
        std::vector<double> coords;
        for (const auto& a : face_natural_nodes(c.kind)) {
            const auto q = plane_of(c.kind, a);
            coords.insert(coords.end(), {q[0], q[1], bump(q[0], q[1])});
        }
        const auto q = plane_of(c.kind, c.foot);
        double n[3] = {-(0.2 * q[1] + 0.2 * q[0]), -(0.2 * q[0]), 1.0};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const std::array<double, 3> p = {q[0] + c.distance * n[0] / len,
                                         q[1] + c.distance * n[1] / len,
                                         bump(q[0], q[1]) + c.distance * n[2] / len};
        for (std::int32_t mode : {0, 1}) {
            const Result r = project(coords, c.kind, p, mode);
            const int count = c.kind % 2 == 1 ? 3 : 2;
            // Converged means a residual below sqrt(1e-7 A), about 3e-4 here.
            for (int k = 0; k < count; ++k)
                EXPECT_NEAR(r.xi[k], c.foot[k], 1e-3) << c.kind << " " << k;
            EXPECT_NEAR(r.distance, c.distance, 5e-4) << c.kind;
            EXPECT_LT(r.outside, 1.0) << c.kind;
            if (mode == 1) {
                EXPECT_GE(r.outside, std::abs(c.distance) - 5e-4) << c.kind;
            }
        }
    }
}

// One triangle face of a model, seen through the face tables.
class ModelFace : public pooltest::PoolFixture {
  protected:
    void SetUp() override {
        PoolFixture::SetUp();
        node_total = 3;
        elementtest::fill(ip_node_coord, kTriangle);
        face_total = 1;
        elementtest::fill(ip_face_1, {1, 2, 3, 0, 1, 0});
        elementtest::fill(ip_face_4, {1, 1});
        elementtest::fill(ip_face_5, {0});
        elementtest::fill(ip_face_ext, {1});
    }
};

TEST_F(ModelFace, ReversedExternalFaceTurnsTheSign) {
    const double below[3] = {kThird, kThird, -0.3};
    double xi[3], distance = 0.0, outside = 0.0;
    face_project_point(below, 1, xi, distance, outside, 1);
    EXPECT_NEAR(distance, -0.3, 1e-9);
    EXPECT_NEAR(outside, 0.3, 1e-9);
    at(ip_face_ext, 1) = -1;
    face_project_point(below, 1, xi, distance, outside, 1);
    EXPECT_NEAR(distance, 0.3, 1e-9);
    // A failure value turns too.
    const double far[3] = {0.3, 0.3, 0.0};
    at(ip_node_coord, 9) = 0.0;
    at(ip_node_coord, 8) = 0.0; // node 3 onto node 1: no area
    face_project_point(far, 1, xi, distance, outside, 0);
    EXPECT_EQ(distance, -kProjectionFailed);
    EXPECT_EQ(outside, kProjectionFailed);
}

} // namespace
