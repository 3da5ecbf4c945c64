#include "solver/element_phases.hpp"
#include "elements/node_normals.hpp"

#include "model/feature_counts.hpp"
#include "core/pool_fixture.hpp"
#include "model/element_fixture.hpp"
#include "elements/erosion.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"
#include "core/run_phase.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tervane;

namespace {

using elementtest::fill;

// A flat 2 x 2 square of unit bilinear faces in z = 0: nodes 1..9 row by row (node 5 in the
// centre), node 10 free with radius 0.5.
class NodeNormals : public pooltest::PoolFixture {
  protected:
    void SetUp() override {
        PoolFixture::SetUp();
        node_total = 10;
        std::vector<double> x;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) x.insert(x.end(), {double(i), double(j), 0.0});
        x.insert(x.end(), {5, 5, 5});
        fill(ip_node_coord, x);
        std::vector<double> rad(30, 0.0);
        rad[27] = 0.5;
        fill(ip_node_rad, rad);
        std::vector<std::int32_t> free_flag(10, 0);
        free_flag[9] = 1;
        fill(ip_node_free, free_flag);
        db_resize(ip_node_static, 0, 10);
        db_resize(ip_node_norm, 0, 30);
        db_resize(ip_node_area, 0, 10);
        face_total = 4;
        fill(ip_face_1, {1, 2, 5, 4, 2, 2, 2, 3, 6, 5, 2, 2, 4, 5, 8, 7, 2, 2, 5, 6, 9, 8, 2, 2});
        fill(ip_face_4, {1, 1, 1, 1, 1});
        fill(ip_face_5, {0});
        fill(ip_face_ext, {1, 1, 1, 1});
        db_resize(ip_face_static, 0, 4);
    }
};

} // namespace

TEST_F(NodeNormals, FlatSquareSharesAreasByPosition) {
    node_normals_compute();
    const double want[10] = {0.25, 0.5, 0.25, 0.5, 1.0, 0.5, 0.25, 0.5, 0.25, 0.25 * 3.1416};
    for (int n = 1; n <= 10; ++n) EXPECT_NEAR(at(ip_node_area, n), want[n - 1], 1e-12) << n;
    for (int n = 1; n <= 9; ++n) EXPECT_DOUBLE_EQ(at(ip_node_norm, 3 * n), 1.0) << n;
    EXPECT_EQ(at(ip_node_norm, 30), 0.0); // free node: area only
    // Reversed faces turn the normals round.
    for (int f = 1; f <= 4; ++f) at(ip_face_ext, f) = -1;
    node_normals_compute();
    EXPECT_DOUBLE_EQ(at(ip_node_norm, 15), -1.0);
}

TEST_F(NodeNormals, StaticNodesAccumulateOnWhatTheyHold) {
    at(ip_node_static, 5) = 1;
    at(ip_node_area, 5) = 10.0;
    node_normals_compute();
    EXPECT_NEAR(at(ip_node_area, 5), 11.0, 1e-12);
}

TEST_F(NodeNormals, SymmetryPlaneTurnsNormalsIntoThePlane) {
    // Tilt the square by 45 degrees about y: normals (-1, 0, 1)/sqrt 2; node 1 on plane 1
    // (direction x), node 2 on plane 2 whose direction is within 0.98 of the normal.
    for (int n = 1; n <= 9; ++n) at(ip_node_coord, 3 * n) = at(ip_node_coord, 3 * n - 2);
    symmetry_switches[0] = 1;
    std::vector<std::int32_t> plane(10, 0);
    plane[0] = 1;
    plane[1] = 2;
    fill(ip_symm_plane_node, plane);
    const double c = std::sqrt(0.5 * (1 + 0.99)), s = std::sqrt(1 - c * c);
    fill(ip_symm_plane_dir, {1, 0, 0, -c * std::sqrt(0.5) - s * std::sqrt(0.5), 0,
                             c * std::sqrt(0.5) - s * std::sqrt(0.5), 0, 0, 1});
    node_normals_compute();
    EXPECT_NEAR(at(ip_node_norm, 1), 0.0, 1e-12);
    EXPECT_NEAR(at(ip_node_norm, 3), 1.0, 1e-12);
    EXPECT_NEAR(at(ip_node_norm, 4), -std::sqrt(0.5), 1e-12); // |d| = 0.99: unchanged
    EXPECT_NEAR(at(ip_node_norm, 6), std::sqrt(0.5), 1e-12);
}

TEST_F(NodeNormals, RecomputedOnAChangedMeshOrEveryThirdCycle) {
    cycle_counter = 4;
    node_normals_update();
    EXPECT_EQ(at(ip_node_area, 5), 0.0);
    mesh_changed = -1;
    node_normals_update();
    EXPECT_NEAR(at(ip_node_area, 5), 1.0, 1e-12);
}

// The cycle's refresh visits only the nodes the previous pass left non-zero: after a face has
// left the surface and a node has moved, it must give exactly what a pass over every node
// gives (node 1 then lies on no external face and ends with zeros).
TEST_F(NodeNormals, RefreshOfTheCycleEqualsAFullPass) {
    node_normals_compute();
    at(ip_face_ext, 1) = 0;
    at(ip_node_coord, 3 * 6) = 0.3;
    at(ip_node_free, 10) = 0;
    mesh_changed = 0;
    cycle_counter = 3;
    node_normals_update();
    const std::vector<double> norm(ptr(ip_node_norm), ptr(ip_node_norm) + 30);
    const std::vector<double> area(ptr(ip_node_area), ptr(ip_node_area) + 10);
    EXPECT_EQ(area[0], 0.0);
    EXPECT_EQ(area[9], 0.0);
    EXPECT_GT(area[4], 0.0);
    node_normals_compute();
    EXPECT_EQ(norm, std::vector<double>(ptr(ip_node_norm), ptr(ip_node_norm) + 30));
    EXPECT_EQ(area, std::vector<double>(ptr(ip_node_area), ptr(ip_node_area) + 10));
}

TEST_F(NodeNormals, FaceAreaRules) {
    double area = 0.0;
    // The 4 x 4 weights sum to 3.99996 on the reference square of area 4.
    EXPECT_NEAR(face_area(1, area), 0.99999, 2e-7);
    EXPECT_EQ(area, face_area(1, area));
    at(ip_face_1, 4) = 0; // face 1 as the triangle 1 2 5: area 1/2 by the 6-point rule
    at(ip_face_1, 5) = 1;
    EXPECT_NEAR(face_area(1, area), 0.5 * 3 * (0.22338158 + 0.1099517) * 0.5 * 2, 1e-6);
}

// Face 1 (1 2 5 4) with its fourth corner on its third, (1 2 5 5): the triangle 1 2 5 of area
// 1/2. Its area and its shares of the nodal areas are the triangle's; node 4 keeps only its
// quarter of face 3, and the fourth shape node's share goes to node 5.
TEST_F(NodeNormals, AQuadrilateralWithItsThirdCornerTwiceSharesAsItsTriangle) {
    at(ip_face_1, 4) = 5;
    double area = 0.0;
    EXPECT_NEAR(face_area(1, area), 0.5 * 0.99999, 2e-6); // the 4 x 4 weights' share
    node_normals_compute();
    double total = 0.0;
    for (int n = 1; n <= 9; ++n) {
        total += at(ip_node_area, n);
        EXPECT_NEAR(at(ip_node_norm, 3 * n), 1.0, 1e-12) << n;
    }
    EXPECT_NEAR(total, 3.5, 1e-12);
    EXPECT_NEAR(at(ip_node_area, 4), 0.25, 1e-12);
    // The triangle's corners share it by thirds (to the rule's rounded points), on top of their
    // quarters of the other faces.
    EXPECT_NEAR(at(ip_node_area, 1), 0.5 / 3, 1e-7);
    EXPECT_NEAR(at(ip_node_area, 2), 0.25 + 0.5 / 3, 1e-7);
    EXPECT_NEAR(at(ip_node_area, 5), 0.75 + 0.5 / 3, 2e-7);
}
