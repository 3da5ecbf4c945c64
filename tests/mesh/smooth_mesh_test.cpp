// Surface data of the initial mesh on single elements: node normals and areas, the corner
// normal lists, edge feature angles, and that a mesh without smoothing angle does not move.

#include "model/mesh_fixture.hpp"

#include "build/faces_edges_phase.hpp"
#include "elements/high_order_nodes.hpp"
#include "mesh/smooth_mesh.hpp"
#include "model/element_connectivity.hpp"
#include "model/part_reals.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <set>

namespace meshtest {
namespace {

class SmoothMesh : public MeshModel {
  protected:
    // The element of type t with its corners on the unit cube or the unit tetrahedron.
    void unit_element(int t) {
        const bool tet = t == 1 || t == 3 || t == 5;
        std::vector<std::array<double, 3>> corners =
            tet ? std::vector<std::array<double, 3>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}
                : std::vector<std::array<double, 3>>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                                     {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
        std::vector<std::int32_t> ids;
        for (auto [x, y, z] : corners)
            ids.push_back(node(x, y, z));
        element(t, ids);
    }

    // The model build up to the smoothing step: tables, generated nodes placed, one part with
    // the smoothing angle (radians), the node arrays the step writes. Returns the node count
    // before generation.
    std::int32_t build(double part_angle = 0.0) {
        load();
        for (int t = 1; t <= 9; ++t)
            if (element_count(t) > 0) {
                fill(solid_family(t).pid, std::vector<std::int32_t>(std::size_t(element_count(t)), 1));
                fill(solid_family(t).fail, std::vector<std::int32_t>(std::size_t(element_count(t)), 0));
            }
        fill(ip_part_i2u, {1});
        fill(ip_part_matid, {1});
        part_total = 1;
        db_resize(ip_part_rdata, 0, kPartRealWords);
        part_real(1, PartReal::smoothing_angle) = part_angle;
        const std::int32_t n0 = faces_edges_tables();
        const std::int32_t n = node_total;
        for (auto a : {ip_node_i2u, ip_node_u2i, ip_node_u2k, ip_node_bc})
            db_resize(a, 0, n - n0);
        db_resize(ip_node_coord, 0, 3LL * (n - n0));
        for (auto a : {ip_node_ini_coord, ip_node_norm})
            db_resize(a, 0, 3LL * n);
        for (auto a : {ip_node_type, ip_node_type2, ip_node_ext, ip_split_n2m})
            db_resize(a, 0, n);
        db_resize(ip_node_area, 0, n);
        high_order_nodes_place(n0, n, node_id_max);
        for (std::int32_t k = 1; k <= n; ++k)
            at(ip_split_n2m, k) = k;
        db_resize(ip_face_ext, 0, face_total);
        for (std::int32_t f = 1; f <= face_total; ++f) {
            at(ip_face_ext, f) = 1;
            for (int c = 1; c <= 4; ++c)
                if (face_word(f, c) > 0) at(ip_node_ext, face_word(f, c)) = 1;
        }
        const std::int32_t corner_normals = cnorm_ptr_build();
        db_resize(ip_cnorm_val, 0, 3LL * corner_normals);
        return n0;
    }

    static std::array<double, 3> vec(NamedArray<Pool::r> a, std::int32_t n) {
        return {at(a, 3LL * n - 2), at(a, 3LL * n - 1), at(a, 3LL * n)};
    }
};

TEST_F(SmoothMesh, UnitHexahedronSurfaceData) {
    unit_element(2);
    build();
    const std::vector<double> before(ptr(ip_node_coord), ptr(ip_node_coord) + 24);
    smooth_mesh(8);
    const double s = 1.0 / std::sqrt(3.0);
    for (std::int32_t n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const auto x = vec(ip_node_coord, n);
        const auto v = vec(ip_node_norm, n);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(v[std::size_t(k)], x[std::size_t(k)] == 0.0 ? -s : s, 1e-15);
        EXPECT_DOUBLE_EQ(at(ip_node_area, n), 0.75);
        // Three corner normals, one per face at the node: the three axis directions.
        ASSERT_EQ(at(ip_cnorm_ptr, n + 1) - at(ip_cnorm_ptr, n), 3);
        std::set<int> axes;
        for (std::int32_t j = at(ip_cnorm_ptr, n); j < at(ip_cnorm_ptr, n + 1); ++j) {
            const auto c = vec(ip_cnorm_val, j);
            for (int k = 0; k < 3; ++k)
                if (std::abs(c[std::size_t(k)]) == 1.0) axes.insert(k);
        }
        EXPECT_EQ(axes.size(), 3u);
    }
    EXPECT_EQ(at(ip_cnorm_ptr, 1), 1);
    EXPECT_EQ(at(ip_cnorm_ptr, 9), 25);
    // Right angles in the degrees of pi = 3.14159.
    ASSERT_EQ(edge_total, 12);
    for (std::int32_t d = 1; d <= 12; ++d)
        EXPECT_NEAR(at(ip_edge_sharp, d), 90.00001872, 1e-8) << d;
    for (std::int64_t k = 1; k <= 24; ++k) {
        EXPECT_EQ(at(ip_node_coord, k), before[std::size_t(k - 1)]);
        EXPECT_EQ(at(ip_node_ini_coord, k), at(ip_node_coord, k));
    }
}

// The area shares of each face kind, as they stand (kinds 3, 5 and 6 do not sum to 1): the node
// areas of one element add up to the sum over its faces of area times the kind's share total.
TEST_F(SmoothMesh, NodeAreasTakeTheShareOfEachFaceKind) {
    const struct {
        int type;
        double total; // sum of node areas
    } cases[] = {
        {1, 1.5 + std::sqrt(0.75)},
        {2, 6.0},
        {3, (1.5 + std::sqrt(0.75)) * (3 * 0.25 + 3 * 0.0833)},
        {4, 6.0 * (4 * 0.1736111111111111 + 4 * 0.06944444444444445 + 0.027777777777777776)},
        {5, (1.5 + std::sqrt(0.75)) * (3 * 0.166666 + 6 * 0.066666 + 0.1)},
        {6, 6.0 * (4 * 0.1111 + 8 * 0.0555 + 4 * 0.0278)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        SetUp();
        coords.clear();
        family.clear();
        unit_element(c.type);
        build();
        smooth_mesh(c.type % 2 == 1 ? 4 : 8);
        double sum = 0.0;
        for (std::int32_t n = 1; n <= node_total; ++n)
            sum += at(ip_node_area, n);
        EXPECT_NEAR(sum, c.total, 1e-12);
    }
}

// A quadratic cube with a smoothing angle: every face is flat, so nothing bends, and the
// generated nodes keep their places; a node on two faces gets the unit mean of their normals.
TEST_F(SmoothMesh, FlatQuadraticFacesStayFlat) {
    unit_element(4);
    const std::int32_t n0 = build(60.0 * 0.017453292519943295);
    const std::vector<double> before(ptr(ip_node_coord), ptr(ip_node_coord) + 3 * node_total);
    smooth_mesh(n0);
    hexq_center_nodes_update(n0);
    for (std::int64_t k = 1; k <= 3LL * node_total; ++k) {
        EXPECT_NEAR(at(ip_node_coord, k), before[std::size_t(k - 1)], 1e-15) << k;
        EXPECT_EQ(at(ip_node_ini_coord, k), at(ip_node_coord, k));
    }
    // Edge node 9 lies on the edge (1, 2), faces y = 0 and z = 0.
    const auto v = vec(ip_node_norm, enode(4, 1, 9));
    EXPECT_NEAR(v[0], 0.0, 1e-15);
    EXPECT_NEAR(v[1], -std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(v[2], -std::sqrt(0.5), 1e-15);
    // The centre node lies on no external face.
    EXPECT_THAT(vec(ip_node_norm, enode(4, 1, 27)), ::testing::ElementsAre(0.0, 0.0, 0.0));
}

// A quadratic hexahedron whose face 1 (corners 1, 5, 8, 4) lies on the wall of a trimmed hole of
// radius 1 about the z axis, the element reaching out to radius 2 over 45 degrees. The face's
// generated nodes go onto the wall; a hole whose radius misses the face by more than 1e-4 of
// it leaves everything in place.
TEST_F(SmoothMesh, HoleFaceNodesGoOntoTheWall) {
    const double pi = 3.141592653589793;
    for (double hole_radius : {1.0, 1.0002}) {
        SCOPED_TRACE(hole_radius);
        SetUp();
        coords.clear();
        family.clear();
        std::vector<std::int32_t> ids;
        for (double z : {0.0, 1.0})
            for (auto [r, a] : {std::pair{1.0, -pi / 8}, {2.0, -pi / 8}, {2.0, pi / 8}, {1.0, pi / 8}})
                ids.push_back(node(r * std::cos(a), r * std::sin(a), z));
        element(4, ids);
        const std::int32_t n0 = build();
        db_resize(ip_trim_nhole, 0, node_total);
        for (std::int32_t k : {1, 4, 5, 8})
            at(ip_trim_nhole, k) = 1;
        db_resize(ip_trim_rhole, 0, 20);
        at(ip_trim_rhole, 6) = 1.0;
        at(ip_trim_rhole, 7) = hole_radius;
        keyword_counts[166 - 1] = 1;
        const std::vector<double> before(ptr(ip_node_coord), ptr(ip_node_coord) + 3 * node_total);
        smooth_mesh(n0);
        hexq_center_nodes_update(n0);
        const bool on_wall = hole_radius == 1.0;
        // Face 1's higher-order nodes: edge nodes on (1, 5), (5, 8), (8, 4), (4, 1), centre 21.
        for (int local : {17, 16, 20, 12, 21}) {
            SCOPED_TRACE(local);
            const std::int32_t p = enode(4, 1, local);
            const auto x = vec(ip_node_coord, p);
            const std::array<double, 3> x0 = {before[3 * std::size_t(p - 1)],
                                              before[3 * std::size_t(p - 1) + 1],
                                              before[3 * std::size_t(p - 1) + 2]};
            EXPECT_NEAR(std::hypot(x[0], x[1]), on_wall ? 1.0 : std::hypot(x0[0], x0[1]), 1e-12);
            EXPECT_NEAR(std::atan2(x[1], x[0]), std::atan2(x0[1], x0[0]), 1e-12);
            EXPECT_EQ(x[2], x0[2]);
        }
        // Every node: the caps stay flat, and the initial positions follow.
        for (std::int32_t p = 1; p <= node_total; ++p) {
            EXPECT_NEAR(at(ip_node_coord, 3LL * p), before[3 * std::size_t(p - 1) + 2], 1e-9) << p;
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(at(ip_node_ini_coord, 3LL * (p - 1) + k + 1),
                          at(ip_node_coord, 3LL * (p - 1) + k + 1));
        }
        if (!on_wall) {
            for (std::size_t k = 0; k < before.size(); ++k)
                EXPECT_EQ(at(ip_node_coord, std::int64_t(k) + 1), before[k]) << k;
        }
    }
}

} // namespace
} // namespace meshtest
