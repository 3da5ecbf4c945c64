#include "model/faces.hpp"
#include "model/face_projection.hpp"
#include "model/face_shape_nodes.hpp"

#include "element_fixture.hpp"
#include "model/element_accessors.hpp"
#include "core/vector_tensor.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace elementtest {
namespace {

// Faces of the fixture in the order hexahedron 1, hexahedron 2, tetrahedron, shell list:
//   1 (1 5 8 4)   2 (2 3 7 6) shared by both hexahedra   3 (1 2 6 5)   4 (4 8 7 3)
//   5 (1 4 3 2)   6 (5 6 7 8)   7 (9 10 12 11) hexahedron 2 and shell 1   8 .. 11 hexahedron 2
//   12 .. 15 the tetrahedron (12: 5 8 6)   16 the shell-list triangle (13 14 15)
class Faces : public ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        zeros(solid_family(2).fail, 2);
        zeros(solid_family(1).fail, 1);
        build_faces({{1, 2}, {2, 2}, {1, 1}, {1, 100}, {2, 100}});
    }
    static std::vector<std::int32_t> owners(std::int32_t f) {
        std::vector<std::int32_t> list;
        for (std::int64_t j = at(ip_face_2, f); j < at(ip_face_2, static_cast<std::int64_t>(f) + 1);
             ++j) {
            list.push_back(at(ip_face_3, 2 * j - 1));
            list.push_back(at(ip_face_3, 2 * j));
        }
        return list;
    }
};

TEST_F(Faces, SharedFaceIsListedOnceWithBothOwners) {
    EXPECT_EQ(face_total, 16);
    EXPECT_EQ(element_face_index(2, 1, 2), 2);
    EXPECT_EQ(element_face_index(1, 2, 2), 2);
    EXPECT_EQ(owners(2), (std::vector<std::int32_t>{1, 2, 2, 2}));
    EXPECT_EQ(owners(7), (std::vector<std::int32_t>{2, 2, 1, 100}));
    EXPECT_EQ(element_face_index(1, 1, 100), 7);
    EXPECT_EQ(element_face_index(3, 1, 91), 0);

    std::int32_t faces[6];
    std::int32_t count = -1;
    element_faces(1, 1, faces, count);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(faces[0], 12);
    EXPECT_EQ(faces[4], 0);
    EXPECT_EQ(faces[5], 0);
    element_faces(2, 100, faces, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(faces[0], 16);
    element_faces(1, 91, faces, count);
    EXPECT_EQ(count, 0);

    // Neighbours across faces: hexahedron 2 behind face 2; once it fails, nobody.
    std::int32_t pairs[12];
    element_face_neighbours(1, 2, pairs);
    EXPECT_EQ(pairs[2], 2);
    EXPECT_EQ(pairs[3], 2);
    for (int k : {0, 1, 4, 5, 6, 7, 8, 9, 10, 11})
        EXPECT_EQ(pairs[k], 0) << k;
    element_face_neighbours(2, 2, pairs);
    EXPECT_EQ(pairs[0], 1);
    EXPECT_EQ(pairs[2], 1); // face 7: the shell
    EXPECT_EQ(pairs[3], 100);
    element_fail_set(2, 2, 1);
    element_face_neighbours(1, 2, pairs);
    EXPECT_EQ(pairs[2], 0);
}

TEST_F(Faces, OuterCornersLieOnExternalFaces) {
    // Both hexahedra span the model (one element thick): every corner on an external face,
    // hexahedron 2 also with its face under the shell counted internal.
    EXPECT_EQ(element_outer_corner_count(1, 2), 8);
    EXPECT_EQ(element_outer_corner_count(2, 2), 8);
    EXPECT_EQ(element_outer_corner_count(1, 1), 4);
    EXPECT_EQ(element_outer_corner_count(1, 100), 0);
    // Faces 3 to 6 in symmetry planes (internal): only face 1 (1 5 8 4) is left outside.
    for (std::int64_t f = 3; f <= 6; ++f)
        at(ip_face_ext, f) = 0;
    EXPECT_EQ(element_outer_corner_count(1, 2), 4);
    at(ip_face_ext, 6) = -1; // (5 6 7 8), external with the normal reversed
    EXPECT_EQ(element_outer_corner_count(1, 2), 6);
}

TEST_F(Faces, FindByCornersInEitherDirection) {
    struct Case {
        std::array<std::int32_t, 4> tuple;
        std::int32_t filter, face;
    };
    const Case cases[] = {
        {{2, 3, 7, 6}, 0, 2},
        {{6, 7, 3, 2}, 0, 2},
        {{7, 6, 2, 3}, 0, 2},
        {{3, 2, 6, 7}, 1, 2},
        {{5, 8, 6, 0}, 0, 12},
        {{8, 5, 6, 0}, 0, 12},
        {{13, 15, 14, 0}, 0, 16},
        {{11, 12, 10, 9}, 1, 7},
        // Not a face: corners in the wrong cycle, or nodes of no common face.
        {{2, 7, 3, 6}, 0, 0},
        {{1, 2, 3, 5}, 0, 0},
        // Only quadratic elements: the linear ones are passed over.
        {{2, 3, 7, 6}, 2, 0},
        {{13, 14, 15, 0}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tuple[0] * 1000 + c.tuple[1] * 100 + c.tuple[2] * 10 + c.filter);
        EXPECT_EQ(face_find_by_nodes(c.tuple.data(), c.filter), c.face);
    }
}

TEST_F(Faces, FindBySplitCopies) {
    // Node 2 is split into copies 2 and 16 of group 1; node 16 carries hexahedron 2 in its
    // incidence list, while the faces still name node 2.
    zeros(ip_split_n2g, 2 * (kNodes + 1));
    at(ip_split_n2g, 2 * 2) = 1;
    at(ip_split_n2g, 2 * 16) = 1;
    fill(ip_split_ptr, {1, 3});
    zeros(ip_split_list, 24);
    at(ip_split_list, 1) = 2;
    at(ip_split_list, 13) = 16;
    const std::int32_t end = at(ip_node_ccon1, kNodes + 1);
    db_resize(ip_node_ccon1, 0, 1);
    at(ip_node_ccon1, kNodes + 2) = end + 1;
    db_resize(ip_node_ccon2, 0, 2);
    at(ip_node_ccon2, 2 * end - 1) = 2;
    at(ip_node_ccon2, 2 * end) = 2;
    const std::int32_t tuple[4] = {16, 9, 11, 6};
    EXPECT_EQ(face_find_by_nodes(tuple, 0), 0); // splitting off: node 16 is on no face
    node_split_switch = 1;
    EXPECT_EQ(face_find_by_nodes(tuple, 0), 8);
    const std::int32_t reversed[4] = {16, 6, 11, 9};
    EXPECT_EQ(face_find_by_nodes(reversed, 0), 8);
}

TEST_F(Faces, NodesKindsAndParts) {
    std::int32_t nodes[16];
    face_nodes(16, nodes);
    EXPECT_EQ(nodes[0], 13);
    EXPECT_EQ(nodes[2], 15);
    for (int k = 3; k < 16; ++k)
        EXPECT_EQ(nodes[k], 0) << k;
    // A quadrilateral record that repeats its third corner.
    at(ip_face_1, 6 * 15 + 4) = 15;
    face_nodes(16, nodes);
    EXPECT_EQ(nodes[3], 0);
    EXPECT_EQ(face_kind(16), 1);
    at(ip_face_1, 6 * 15 + 6) = 42;
    std::int32_t a = 0, b = 0;
    face_kind_info(16, a, b);
    EXPECT_EQ(a, 42);
    EXPECT_EQ(b, 1);

    // Hexahedron 2 in part 2: an internal face takes its second owner, an external one its
    // only owner; a flipped face its first.
    at(solid_family(2).pid, 2) = 2;
    std::int32_t part = 0;
    EXPECT_EQ(face_part(2, part), 2);
    EXPECT_EQ(part, 2);
    EXPECT_EQ(face_ext_part(2), 0);
    EXPECT_EQ(face_part(1, part), 1);
    EXPECT_EQ(face_ext_part(1), 1);
    at(ip_face_ext, 2) = -1;
    EXPECT_EQ(face_part(2, part), 1);
    EXPECT_EQ(face_ext_part(2), 2);

    double c[3];
    face_ini_center(12, c); // nodes 5 8 6 shifted by -0.5
    EXPECT_NEAR(c[0], 2.0 / 3 - 0.5, 1e-12);
    EXPECT_NEAR(c[2], 2.5, 1e-12);
}

TEST_F(Faces, FacesAroundANode) {
    std::int32_t faces[kNodeFaceListBound];
    std::int32_t count = 0;
    node_faces(2, faces, count);
    EXPECT_EQ(std::vector<std::int32_t>(faces, faces + count),
              (std::vector<std::int32_t>{2, 3, 5, 8, 10}));
    node_faces(13, faces, count);
    EXPECT_EQ(std::vector<std::int32_t>(faces, faces + count),
              (std::vector<std::int32_t>{13, 14, 15, 16}));
    std::int32_t two[3] = {0, 0, -1};
    EXPECT_FALSE(node_faces_bounded(2, two, 2, count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(two[2], -1);

    // Faces of user element 11 (hexahedron 1) that hold node 6.
    zeros(ip_element_u2i, 3 * 12);
    at(ip_element_u2i, 3 * 11 - 2) = 1;
    at(ip_element_u2i, 3 * 11 - 1) = 2;
    at(ip_element_u2i, 3 * 11) = 2;
    element_faces_with_node(6, 11, faces, count);
    EXPECT_EQ(std::vector<std::int32_t>(faces, faces + count),
              (std::vector<std::int32_t>{2, 3, 6}));
    element_faces_with_node(6, 5, faces, count); // no element has id 5
    EXPECT_EQ(count, 0);
}

TEST_F(Faces, NormalsCentroidsAndBoxes) {
    double n[3];
    element_face_normal(1, 2, 2, n); // x = 2 face of hexahedron 1
    EXPECT_NEAR(std::abs(n[0]), 1.0, 1e-12);
    EXPECT_NEAR(n[1], 0.0, 1e-12);
    element_face_normal(1, 2, 1, n);
    element_face_normal(1, 1, 1, n); // 5 8 6: the tetrahedron's base
    EXPECT_NEAR(std::abs(n[2]), 1.0, 1e-12);
    element_face_normal(1, 92, 1, n); // the quadrilateral shell on x = 4
    EXPECT_NEAR(std::abs(n[0]), 1.0, 1e-12);
    element_face_normal(1, 91, 1, n); // the triangle 13 14 15
    double expected[3];
    {
        const double d1[3] = {5, 1.5, -5}, d2[3] = {0, 2, 0};
        vec_cross(d1, d2, expected);
        double length = 0.0;
        vec_normalize(expected, length);
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(n[k], expected[k], 1e-12);
    // Outward normals of opposite faces of a box point away from each other.
    double a[3], b[3];
    element_face_normal(1, 2, 5, a);
    element_face_normal(1, 2, 6, b);
    EXPECT_NEAR(a[2] * b[2], -1.0, 1e-12);

    double c[3];
    EXPECT_EQ(face_centroid(2, c), 2);
    EXPECT_NEAR(c[0], 2.0, 1e-12);
    EXPECT_NEAR(c[1], 0.5, 1e-12);
    EXPECT_NEAR(c[2], 1.5, 1e-12);
    EXPECT_EQ(face_centroid(16, c), 1);
    EXPECT_NEAR(c[0], 13.0 / 3, 1e-12);

    double lo[3], hi[3];
    face_bbox(12, lo, hi);
    EXPECT_EQ(lo[0], 0.0);
    EXPECT_EQ(hi[0], 2.0);
    EXPECT_EQ(lo[2], 3.0);
    EXPECT_EQ(hi[2], 3.0);
}

TEST_F(Faces, NormalsAndPointsAtLocalCoordinates) {
    // Face 2 (2 3 7 6) on x = 2: xi runs from node 2 to node 3 (y), eta from 3 to 7 (z).
    double local[3] = {0.0, 0.0, 0.0}, n[3], x[3];
    face_normal_at(2, local, n);
    EXPECT_NEAR(n[0], 1.0, 1e-12);
    EXPECT_EQ(local[0], 0.0); // a regular point is left as it is
    face_point_coord(2, local, x);
    EXPECT_NEAR(x[0], 2.0, 1e-12);
    EXPECT_NEAR(x[1], 0.5, 1e-12);
    EXPECT_NEAR(x[2], 1.5, 1e-12);
    double corner[3] = {1.0, 1.0, 0.0};
    face_point_coord(2, corner, x);
    EXPECT_NEAR(x[2], 3.0, 1e-12);
    EXPECT_NEAR(x[1], 1.0, 1e-12);
    at(ip_face_ext, 2) = -1;
    face_normal_at(2, local, n);
    EXPECT_NEAR(n[0], -1.0, 1e-12);

    // The triangle 5 8 6 of the tetrahedron: its centroid, normal along z.
    double tri[3] = {1.0 / 3, 1.0 / 3, 0.0};
    face_point_coord(12, tri, x);
    EXPECT_NEAR(tri[2], 1.0 / 3, 1e-15);
    EXPECT_NEAR(x[0], 2.0 / 3, 1e-12);
    EXPECT_NEAR(x[1], 1.0 / 3, 1e-12);
    face_normal_at(12, tri, n);
    EXPECT_NEAR(std::abs(n[2]), 1.0, 1e-12);

    // Corner 3 (node 7) moved onto the middle of the diagonal between its neighbours 3 and 6:
    // at that corner the two tangents are antiparallel, and the point is drawn inwards until
    // they are not.
    at(ip_node_coord, 3 * 7 - 2) = 2.0;
    at(ip_node_coord, 3 * 7 - 1) = 0.5;
    at(ip_node_coord, 3 * 7) = 1.5;
    double collapsed[3] = {1.0, 1.0, 0.0};
    face_normal_at(2, collapsed, n);
    EXPECT_LT(collapsed[0], 1.0);
    EXPECT_DOUBLE_EQ(collapsed[0], collapsed[1]);
    EXPECT_NEAR(std::abs(n[0]), 1.0, 1e-9);
}

TEST_F(Faces, ACollapsedQuadrilateralTakesItsThirdCornerTwice) {
    // Face 2 (2 3 7 6) becomes (2 3 7 7), as a wedge meshed as a hexahedron gives it: the
    // fourth corner of its shape lies on node 7 (2, 1, 3), never on a node 0.
    at(ip_face_1, 6 * (2 - 1) + 4) = 7; // six words per face record, the corners first
    double corner4[3] = {-1.0, 1.0, 0.0}, x[3], n[3];
    face_point_coord(2, corner4, x);
    EXPECT_DOUBLE_EQ(x[0], 2.0);
    EXPECT_DOUBLE_EQ(x[1], 1.0);
    EXPECT_DOUBLE_EQ(x[2], 3.0);
    double middle[3] = {0.0, 0.0, 0.0};
    face_point_coord(2, middle, x);
    EXPECT_DOUBLE_EQ(x[0], 2.0);
    double local[3] = {0.0, -0.5, 0.0};
    face_normal_at(2, local, n);
    EXPECT_NEAR(std::abs(n[0]), 1.0, 1e-12);
    EXPECT_NEAR(n[1], 0.0, 1e-12);
    EXPECT_NEAR(n[2], 0.0, 1e-12);
    // A point 0.5 off the triangle 2 3 7 projects onto it.
    const double point[3] = {2.5, 0.8, 0.5};
    double xi[3], distance = 0.0, outside = 0.0;
    face_project_point(point, 2, xi, distance, outside, 0);
    EXPECT_NEAR(std::abs(distance), 0.5, 1e-9);
    EXPECT_EQ(outside, 0.0);
}

// The shape's nodes: a quadrilateral whose fourth corner repeats its third has that corner in
// the fourth place where face_nodes lists 0; other faces as face_nodes lists them.
TEST_F(Faces, ShapeNodesRepeatTheThirdCornerOfACollapsedQuadrilateral) {
    at(ip_face_1, 6 * (2 - 1) + 4) = 7; // face 2 (2 3 7 6) made (2 3 7 7)
    const struct {
        std::int32_t face, fourth_listed, fourth_shape;
    } cases[] = {{2, 0, 7}, {1, 4, 4}, {12, 0, 0}}; // collapsed, plain quadrilateral, triangle
    for (const auto& c : cases) {
        std::int32_t listed[kFaceNodesMax], shape[kFaceNodesMax];
        face_nodes(c.face, listed);
        face_shape_nodes(c.face, shape);
        EXPECT_EQ(listed[3], c.fourth_listed) << c.face;
        EXPECT_EQ(shape[3], c.fourth_shape) << c.face;
        for (int k = 0; k < kFaceNodesMax; ++k) {
            if (k == 3) continue;
            EXPECT_EQ(shape[k], listed[k]) << c.face << " " << k;
        }
    }
}

TEST_F(Faces, OwnerPointsAndUserIds) {
    std::int32_t points[16];
    face_owner_points(12, points); // external face of the linear tetrahedron
    EXPECT_EQ(points[0], 1);
    for (int k = 1; k < 16; ++k)
        EXPECT_EQ(points[k], 0);
    face_owner_points(2, points); // internal: the second owner, hexahedron 2's local face 1
    EXPECT_EQ(std::vector<std::int32_t>(points, points + 5),
              (std::vector<std::int32_t>{1, 5, 8, 4, 0}));
    face_owner_points(3, points); // external: hexahedron 1's local face 3
    EXPECT_EQ(points[1], 2);
    EXPECT_EQ(face_element_user_id(2), 11);
    at(ip_face_ext, 2) = -1;
    EXPECT_EQ(face_element_user_id(2), 12);
    EXPECT_EQ(face_element_user_id(16), 32);
    EXPECT_EQ(face_shell_index(16), 2);
    EXPECT_EQ(face_shell_index(7), 0);
}

TEST_F(Faces, ShellsAndAxes) {
    std::int32_t code = 0, s = 2;
    shell_family_of(code, s);
    EXPECT_EQ(code, 91);
    EXPECT_EQ(s, 1);
    code = 0;
    s = 1;
    shell_family_of(code, s);
    EXPECT_EQ(code, 92);
    // Triangle 13 14 15 (15 repeated).
    EXPECT_EQ(shell_edge_position(2, 15, 13), 3);
    EXPECT_EQ(shell_edge_position(2, 13, 15), -1);
    EXPECT_EQ(shell_edge_position(2, 13, 13), 0);
    EXPECT_EQ(shell_edge_position(1, 11, 9), 4);
    EXPECT_EQ(shell_edge_position(1, 9, 12), 0);

    const std::int32_t rows[][3] = {{4, 6, 1}, {5, 7, 3}, {1, 2, 0}, {2, 4, 2}, {0, 7, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(axis_code_common(r[0], r[1]), r[2]) << r[0] << r[1];
}

TEST_F(Faces, ExternalFacesNextToPoints) {
    std::int32_t faces[3];
    double shares[3];
    ip_external_faces(1, 2, 1, faces, shares); // corner point: x-, y-, z- faces
    EXPECT_EQ(faces[0], 1);
    EXPECT_EQ(faces[1], 3);
    EXPECT_EQ(faces[2], 5);
    EXPECT_EQ(shares[1], 3 * 0.25);
    ip_external_faces(1, 2, 7, faces, shares); // x+ is the shared face: none
    EXPECT_EQ(faces[0], 0);
    EXPECT_EQ(shares[0], 0.0);
    EXPECT_EQ(faces[1], 4);
    EXPECT_EQ(faces[2], 6);

    // A quadratic hexahedron whose faces are hexahedron 1's: its centre point 27 touches none,
    // point 21 only the x- face.
    fill(solid_family(4).face, {1, 2, 3, 4, 5, 6});
    ip_external_faces(1, 4, 27, faces, shares);
    EXPECT_EQ(faces[0] + faces[1] + faces[2], 0);
    ip_external_faces(1, 4, 21, faces, shares);
    EXPECT_EQ(faces[0], 1);
    EXPECT_NEAR(shares[0], 1.0 / 9, 1e-15);
    EXPECT_EQ(faces[1] + faces[2], 0);
    ip_external_faces(1, 1, 1, faces, shares);
    EXPECT_EQ(faces[0] + faces[1] + faces[2], 0);
}

TEST_F(Faces, LocalCoordinatesOfFaceNodes) {
    double xi[3];
    face_node_local_coord(2, 7, xi); // third corner of a quadrilateral
    EXPECT_EQ(xi[0], 1.0);
    EXPECT_EQ(xi[1], 1.0);
    face_node_local_coord(12, 6, xi); // third corner of a triangle
    EXPECT_EQ(xi[2], 1.0);
    face_node_local_coord(2, 1, xi);
    EXPECT_EQ(xi[0] + xi[1] + xi[2], 0.0);

    // Face 2 as a nine-node quadrilateral: mid-side nodes 20..23, centre 24.
    at(ip_face_1, 6 + 5) = 4;
    std::vector<std::int32_t> f4(ptr(ip_face_4), ptr(ip_face_4) + face_total + 1);
    for (std::size_t k = 2; k < f4.size(); ++k)
        f4[k] = 6;
    for (std::size_t k = 0; k < f4.size(); ++k)
        at(ip_face_4, static_cast<std::int64_t>(k + 1)) = f4[k];
    db_resize(ip_face_5, 0, 5);
    for (std::int64_t k = 1; k <= 5; ++k)
        at(ip_face_5, k) = 19 + static_cast<std::int32_t>(k);
    std::int32_t nodes[16];
    face_nodes(2, nodes);
    EXPECT_EQ(nodes[4], 20);
    EXPECT_EQ(nodes[8], 24);
    face_node_local_coord(2, 21, xi);
    EXPECT_EQ(xi[0], 1.0);
    EXPECT_EQ(xi[1], 0.0);
    face_node_local_coord(2, 24, xi); // the centre node is not listed
    EXPECT_EQ(xi[0], 0.0);
    EXPECT_EQ(xi[1], 0.0);
}

TEST_F(Faces, NormalPointersOfASingleHexahedron) {
    build_faces({{1, 2}});
    node_total = 8;
    EXPECT_EQ(cnorm_ptr_build(), 24);
    for (std::int64_t n = 1; n <= 8; ++n)
        EXPECT_EQ(at(ip_cnorm_ptr, n), 3 * n) << n;
    EXPECT_EQ(at(ip_cnorm_ptr, 9), 24);
}

TEST_F(Faces, NodeOnTheOuterSurfaceAndPartsAtANode) {
    zeros(ip_node_ext, kNodes);
    at(ip_node_ext, 1) = 1;
    EXPECT_EQ(node_is_external(1), 1);
    EXPECT_EQ(node_is_external(2), 0);
    // Node 2 split into copies 2 and 16 of one sub-group, 1 of another: 2 is external once a
    // copy of its own sub-group is.
    zeros(ip_split_n2g, 2 * kNodes);
    at(ip_split_n2g, 2 * 2) = 1;
    fill(ip_split_ptr, {1, 4});
    zeros(ip_split_list, 36);
    const std::int32_t entries[3][2] = {{2, 1}, {1, 2}, {3, 1}};
    for (int k = 0; k < 3; ++k) {
        at(ip_split_list, 12 * k + 1) = entries[k][0];
        at(ip_split_list, 12 * k + 2) = entries[k][1];
    }
    node_split_switch = 1;
    EXPECT_EQ(node_is_external(2), 0); // node 1 is in the other sub-group
    at(ip_node_ext, 3) = 1;
    EXPECT_EQ(node_is_external(2), 1);

    // Node 6: faces 2 (both hexahedra) and 13 (the tetrahedron); parts 1 and 2.
    at(solid_family(1).pid, 1) = 2;
    fill(ip_node_face_ptr, {1, 1, 1, 1, 1, 1, 3});
    fill(ip_node_face_list, {2, 13});
    std::int32_t parts[4] = {};
    std::int32_t count = 0;
    node_parts(6, count, parts, 4);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(parts[0], 1);
    EXPECT_EQ(parts[1], 2);
}

} // namespace
} // namespace elementtest
