// The edge-end normal of mesh smoothing on hexahedra: which face group governs an edge at one
// of its ends on a box edge (by flatness, or by a reference normal in mode 2), at a corner whose
// faces are not at right angles (the corner correction), and when a group of faces runs across
// the edge (the cross flag).

#include "model/mesh_fixture.hpp"

#include "build/faces_edges_phase.hpp"
#include "mesh/edge_end_normal.hpp"
#include "model/element_connectivity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace meshtest {
namespace {

using smoothing::EndNormal;

constexpr double kDegree = 0.017453292519943295;

class EdgeEndNormal : public MeshModel {
  protected:
    // A hexahedron of part 1 with its corners in the usual order.
    void hex(const std::array<std::array<double, 3>, 8>& corners) {
        std::vector<std::int32_t> ids;
        for (const auto& [x, y, z] : corners)
            ids.push_back(at_or_new(x, y, z));
        element(2, ids);
    }
    static std::array<std::array<double, 3>, 8> box(double x0, double y0, double z0) {
        return {{{x0, y0, z0},
                 {x0 + 1, y0, z0},
                 {x0 + 1, y0 + 1, z0},
                 {x0, y0 + 1, z0},
                 {x0, y0, z0 + 1},
                 {x0 + 1, y0, z0 + 1},
                 {x0 + 1, y0 + 1, z0 + 1},
                 {x0, y0 + 1, z0 + 1}}};
    }
    // The node at (x, y, z), made when there is none.
    std::int32_t at_or_new(double x, double y, double z) {
        for (std::size_t k = 0; k < coords.size(); ++k)
            if (coords[k] == std::array<double, 3>{x, y, z})
                return static_cast<std::int32_t>(k + 1);
        return node(x, y, z);
    }
    std::int32_t node_at(double x, double y, double z) const {
        for (std::size_t k = 0; k < coords.size(); ++k)
            if (coords[k] == std::array<double, 3>{x, y, z})
                return static_cast<std::int32_t>(k + 1);
        ADD_FAILURE() << "no node at " << x << " " << y << " " << z;
        return 0;
    }

    // The tables the smoothing step finds, and its working values with no coordinate systems.
    void build() {
        load();
        fill(solid_family(2).pid, std::vector<std::int32_t>(std::size_t(element_count(2)), 1));
        faces_edges_tables();
        work = std::make_unique<smoothing::Work>(node_total, node_total);
    }

    EndNormal end(std::int32_t p, std::int32_t q, double alpha_degrees, std::int32_t mode = 0,
                  const double* reference = nullptr) {
        return smoothing::edge_end_normal(*work, p, q, 1, alpha_degrees * kDegree, mode, reference,
                                          0);
    }

    std::unique_ptr<smoothing::Work> work;
};

void expect_vector(const double* v, std::array<double, 3> expected, double tolerance = 1e-12) {
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(v[k], expected[static_cast<std::size_t>(k)], tolerance) << k;
}

// On the box edge x = 1, z = 1 of two hexahedra side by side along y, the faces at the edge's
// end form two flat groups (x and z): the mode turns 1 and the group of the first face gathered
// governs; in mode 2 the group nearest the reference does. Nothing runs across the edge. A node
// inside a block has no surface face: mode 1, no normal, no angle.
TEST_F(EdgeEndNormal, BoxEdgeByFlatnessOrByReference) {
    hex(box(0, 0, 0));
    hex(box(0, 1, 0));
    build();
    const std::int32_t p = node_at(1, 1, 1), q = node_at(1, 2, 1);
    const EndNormal first = end(p, q, 45.0);
    EXPECT_EQ(first.mode, 1);
    EXPECT_EQ(first.cross, 0);
    expect_vector(first.normal, {1, 0, 0});
    EXPECT_EQ(first.theta, 0.0);
    expect_vector(first.face_sum, {std::sqrt(0.5), 0, std::sqrt(0.5)});
    const double near_z[3] = {0.1, 0.0, 1.0}, near_x[3] = {1.0, 0.0, 0.1};
    expect_vector(end(p, q, 45.0, 2, near_z).normal, {0, 0, 1});
    expect_vector(end(p, q, 45.0, 2, near_x).normal, {1, 0, 0});
    EXPECT_EQ(end(p, q, 45.0, 2, near_z).mode, 2);

    SetUp();
    coords.clear();
    family.clear();
    for (double x : {0.0, 1.0})
        for (double y : {0.0, 1.0})
            for (double z : {0.0, 1.0})
                hex(box(x, y, z));
    build();
    const EndNormal inside = end(node_at(1, 1, 1), node_at(1, 1, 2), 45.0);
    EXPECT_EQ(inside.mode, 1);
    expect_vector(inside.normal, {0, 0, 0});
    EXPECT_EQ(inside.theta, 0.0);
}

// At the corner (1, 0, 1 + t) of a hexahedron whose top is tilted about y, the edge along +y has
// the face y = 0 running across it; of the two flat groups left, the x face governs, and since
// it is nearly perpendicular to both others the normal becomes their cross product turned
// towards it: the line where the y face and the tilted top meet, not the x face's normal.
TEST_F(EdgeEndNormal, CornerNormalIsWhereTheOtherTwoGroupsMeet) {
    const double t = 0.1;
    hex({{{0, 0, 0},
          {1, 0, 0},
          {1, 1, 0},
          {0, 1, 0},
          {0, 0, 1},
          {1, 0, 1 + t},
          {1, 1, 1 + t},
          {0, 1, 1}}});
    build();
    const EndNormal r = end(node_at(1, 0, 1 + t), node_at(1, 1, 1 + t), 45.0);
    EXPECT_EQ(r.cross, 1);
    const double c = 1.0 / std::sqrt(1.0 + t * t);
    expect_vector(r.normal, {c, 0, t * c});
    EXPECT_EQ(r.theta, 0.0);
}

// A prism whose x face is turned 30 degrees about z: at the corner (1, 0, 1) the edge runs along
// that face, and the face y = 0 runs across it. The x face governs, is not perpendicular to the
// cross group, and holds fewer than four faces: the cross group's direction leaves its normal,
// which turns to x, and the arc over the edge turns through 60 degrees.
TEST_F(EdgeEndNormal, CrossGroupLeavesTheNormalOfAFewFaceGroup) {
    const double u = std::tan(30.0 * kDegree);
    hex({{{0, 0, 0},
          {1, 0, 0},
          {1 + u, 1, 0},
          {0, 1, 0},
          {0, 0, 1},
          {1, 0, 1},
          {1 + u, 1, 1},
          {0, 1, 1}}});
    build();
    const EndNormal r = end(node_at(1, 0, 1), node_at(1 + u, 1, 1), 45.0);
    EXPECT_EQ(r.cross, 1);
    expect_vector(r.normal, {1, 0, 0});
    EXPECT_NEAR(r.theta, 60.0 * kDegree, 1e-12);
}

} // namespace
} // namespace meshtest
