// Node, edge and owner incidence of faces, face neighbours across edges and the bucket grid
// of the external faces.

#include "mesh_fixture.hpp"

#include "model/face_incidence.hpp"
#include "build/faces_edges_phase.hpp"

#include <gmock/gmock.h>

namespace meshtest {
namespace {

using ::testing::ElementsAre;

class FaceIncidence : public MeshModel {
  protected:
    std::vector<std::int32_t> cube(double x0) {
        std::vector<std::int32_t> c;
        for (auto [x, y, z] : {std::array<double, 3>{0, 0, 0},
                               {1, 0, 0},
                               {1, 1, 0},
                               {0, 1, 0},
                               {0, 0, 1},
                               {1, 0, 1},
                               {1, 1, 1},
                               {0, 1, 1}})
            c.push_back(node(x0 + x, y, z));
        return c;
    }
    // Tables of the loaded mesh, with the per-node arrays the lists need.
    void tables() {
        faces_edges_tables();
        db_resize(ip_node_face_ptr, 0, node_total + 1LL);
        db_resize(ip_edge_fptr, 0, edge_total + 1LL);
        db_resize(ip_scratch_1, 0, face_total + 1LL);
        db_resize(ip_face_ext, 0, face_total);
    }
    std::vector<std::int32_t> node_list(std::int32_t n) {
        std::vector<std::int32_t> v;
        for (std::int32_t j = at(ip_node_face_ptr, n); j < at(ip_node_face_ptr, n + 1LL); ++j)
            v.push_back(at(ip_node_face_list, j));
        return v;
    }
    std::vector<std::int32_t> edge_list(std::int32_t d) {
        std::vector<std::int32_t> v;
        for (std::int32_t j = at(ip_edge_fptr, d); j < at(ip_edge_fptr, d + 1LL); ++j)
            v.push_back(at(ip_edge_face, j));
        return v;
    }
    std::vector<std::int32_t> row(NamedArray<Pool::i> a, std::int32_t f) {
        std::vector<std::int32_t> v;
        for (int i = 1; i <= 4; ++i)
            v.push_back(at(a, 4LL * (f - 1) + i));
        return v;
    }
    void lists() {
        std::int32_t m = 0;
        node_face_lists(m, 1);
        db_resize(ip_node_face_list, 0, m);
        node_face_lists(m, 2);
        edge_face_lists(m, 1);
        db_resize(ip_edge_face, 0, m);
        edge_face_lists(m, 2);
    }
};

TEST_F(FaceIncidence, NodeAndEdgeListsOfALinearAndAQuadraticHexahedron) {
    const auto a = cube(0);
    const auto b = cube(1);
    const std::int32_t lone = node(9, 9, 9);
    element(2, a);
    element(4, {a[1], b[1], b[2], a[2], a[5], b[5], b[6], a[6]});
    load();
    tables();
    lists();
    // Corner 2 of the first lies on its faces 2, 3, 5 and on the second's 2 further faces.
    const std::int32_t shared = element_face_index(2, 1, 2);
    EXPECT_THAT(node_list(a[1]),
                ElementsAre(2, 3, 5, element_face_index(3, 1, 4), element_face_index(5, 1, 4)));
    EXPECT_EQ(shared, 2);
    // A mid-edge node of the shared face is listed with the faces that carry it.
    const std::int32_t mid = enode(4, 1, 17); // on edge a2-a6
    EXPECT_THAT(node_list(mid), ElementsAre(2, element_face_index(3, 1, 4)));
    EXPECT_TRUE(node_list(lone).empty());
    // Edge a2-a6: the faces of its two owners that hold it, the shared face entered once.
    const std::int32_t d = element_edge_index(10, 1, 2);
    EXPECT_THAT(edge_list(d), ElementsAre(2, 3, element_face_index(3, 1, 4)));
    // Two faces per edge of each hexahedron; three on each of the four shared edges.
    EXPECT_EQ(at(ip_edge_fptr, edge_total + 1LL), 1 + 8 * 2 + 8 * 2 + 4 * 3);
    // Local face numbers of both owners of the shared face.
    const std::int32_t j = at(ip_face_2, shared);
    EXPECT_EQ(at(ip_face_7, j), 2);
    EXPECT_EQ(at(ip_face_7, j + 1), 1);
}

TEST_F(FaceIncidence, ShellFaceIsListedForItsEdges) {
    const auto a = cube(0);
    element(2, a);
    shell(a[1], a[2], a[6], a[5]);
    load();
    tables();
    lists();
    const std::int32_t d = at(ip_shell_edge, 1); // a2-a3, owned by the hexahedron and the shell
    EXPECT_THAT(edge_list(d), ElementsAre(2, 5, 7));
    EXPECT_EQ(at(ip_face_7, at(ip_face_2, 7)), 1);
}

TEST_F(FaceIncidence, FreeFaceNeighboursOfOneHexahedron) {
    const auto a = cube(0);
    element(2, a);
    load();
    tables();
    free_face_neighbours();
    // Face 5 (1 4 3 2): across 1-4 face 1, across 4-3 face 4, across 3-2 face 2, across 2-1
    // face 3.
    EXPECT_THAT(row(ip_face_6, 5), ElementsAre(1, 4, 2, 3));
    EXPECT_THAT(row(ip_face_6, 1), ElementsAre(3, 6, 4, 5));
}

TEST_F(FaceIncidence, InternalFacesAreNoFreeNeighbours) {
    const auto a = cube(0);
    const auto b = cube(1);
    element(2, a);
    element(2, {a[1], b[1], b[2], a[2], a[5], b[5], b[6], a[6]});
    load();
    tables();
    free_face_neighbours();
    EXPECT_THAT(row(ip_face_6, 2), ElementsAre(0, 0, 0, 0)); // the shared face
    // Face 3 of the first (1 2 6 5): across 2-6 the internal face is skipped, the second's
    // face 3 is found.
    EXPECT_EQ(row(ip_face_6, 3)[1], element_face_index(3, 2, 2));
}

TEST_F(FaceIncidence, ThreeSurfaceFacesOnAnEdge) {
    // Two hexahedra meeting along edge a3-a7 only: the second's corners 1 and 5 are the
    // first's 3 and 7.
    const auto a = cube(0);
    std::vector<std::int32_t> b = cube(1);
    b[0] = a[2];
    b[4] = a[6];
    element(2, a);
    element(2, {b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]});
    load();
    tables();
    free_face_neighbours();
    for (std::int32_t f = 1; f <= face_total; ++f)
        at(ip_face_ext, f) = 1;
    external_face_neighbours();
    // Face 2 of the first (2 3 7 6), edge 2 (3-7): the candidates are the first's face 4 and
    // the second's faces 1 and 3; the free search takes the first found, the external search
    // the last one, one per owner (the second's face 3 is not looked at).
    EXPECT_EQ(row(ip_face_6, 2)[1], 4);
    EXPECT_EQ(row(ip_face_neigh, 2)[1], element_face_index(1, 2, 2));
}

// ---- Bucket grid ----------------------------------------------------------------------------

class Buckets : public MeshModel {
  protected:
    // Faces given by their corners (triangles), with their external flags.
    void faces(const std::vector<std::array<std::int32_t, 3>>& corners,
               const std::vector<std::int32_t>& ext) {
        std::vector<std::int32_t> f1;
        for (const auto& c : corners)
            f1.insert(f1.end(), {c[0], c[1], c[2], 0, 1, 1});
        fill(ip_face_1, f1);
        fill(ip_face_ext, ext);
        face_total = static_cast<std::int32_t>(corners.size());
        load();
    }
    std::int32_t run() {
        db_resize(ip_face_ext_ptr, 0, std::max(face_total, 1) + 1LL);
        db_resize(ip_face_ext_nbuk, 0, 3);
        db_resize(ip_face_ext_bound, 0, 6);
        std::int32_t m = 0;
        external_face_buckets(m, 1);
        db_resize(ip_face_ext_buk, 0, m);
        external_face_buckets(m, 2);
        return m;
    }
    std::vector<std::int32_t> dims() {
        return {at(ip_face_ext_nbuk, 1), at(ip_face_ext_nbuk, 2), at(ip_face_ext_nbuk, 3)};
    }
    std::vector<std::int32_t> bucket(std::int32_t b) {
        std::vector<std::int32_t> v;
        for (std::int32_t j = at(ip_face_ext_ptr, b); j < at(ip_face_ext_ptr, b + 1LL); ++j)
            v.push_back(at(ip_face_ext_buk, j));
        return v;
    }
    // n small triangles spread in a box of the given extents.
    void spread(int n, double lx, double ly, double lz) {
        node(0, 0, 0);
        node(lx, ly, lz);
        std::vector<std::array<std::int32_t, 3>> c;
        for (int k = 0; k < n; ++k) {
            const double x = lx * (k % 2 ? 0.9 : 0.1), y = ly * (k / 2 % 2 ? 0.9 : 0.1),
                         z = lz * (0.1 + 0.8 * (k / 4) / std::max(1, (n - 1) / 4));
            const std::int32_t p = node(x, y, z);
            node(x + 1e-3, y, z);
            node(x, y + 1e-3, z);
            c.push_back({p, p + 1, p + 2});
        }
        faces(c, std::vector<std::int32_t>(static_cast<std::size_t>(n), 1));
    }
};

TEST_F(Buckets, CountsFromTheExternalFaces) {
    struct Case {
        int faces;
        double lx, ly, lz;
        std::vector<std::int32_t> dims;
    };
    for (const Case& c :
         {Case{8, 1, 1, 1, {2, 2, 2}}, Case{9, 1, 1, 2, {2, 2, 2}}, Case{0, 1, 1, 1, {1, 1, 1}}}) {
        TearDown();
        SetUp();
        coords.clear();
        if (c.faces == 0) {
            node(0, 0, 0);
            node(1, 1, 1);
            faces({}, {});
        } else {
            spread(c.faces, c.lx, c.ly, c.lz);
        }
        const std::int32_t m = run();
        EXPECT_EQ(dims(), c.dims) << c.faces;
        EXPECT_EQ(m, c.faces) << c.faces;
        EXPECT_NEAR(at(ip_face_ext_bound, 4) - at(ip_face_ext_bound, 1),
                    c.lx + 2e-6 * std::max({c.lx, c.ly, c.lz}), 1e-12);
        if (c.faces == 0) {
            EXPECT_EQ(at(ip_face_ext_ptr, 1), 1);
            EXPECT_EQ(at(ip_face_ext_ptr, 2), 1);
        }
    }
}

TEST_F(Buckets, ListsIncreaseAndFlippedFacesAreEntered) {
    node(0, 0, 0);
    node(1, 1, 1);
    // Four faces near the origin corner, one of them flipped; one internal.
    const std::int32_t p = node(0.1, 0.1, 0.1);
    node(0.2, 0.1, 0.1);
    node(0.1, 0.2, 0.1);
    faces({{p, p + 1, p + 2}, {p, p + 2, p + 1}, {p + 1, p, p + 2}, {p, p + 1, p + 2}},
          {1, 0, -1, 1});
    const std::int32_t m = run();
    EXPECT_EQ(dims(), (std::vector<std::int32_t>{1, 1, 1})); // two counted faces, 8 > 2
    EXPECT_EQ(m, 3);
    EXPECT_THAT(bucket(1), ElementsAre(1, 3, 4));
}

TEST_F(Buckets, PointLikeAndFlatModelsKeepOneBucketAcross) {
    // All nodes on one point: no volume, one bucket (the count would divide by zero).
    node(2, 2, 2);
    node(2, 2, 2);
    node(2, 2, 2);
    faces({{1, 2, 3}}, {1});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(dims(), (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_THAT(bucket(1), ElementsAre(1));
    TearDown();
    SetUp();
    coords.clear();
    // A flat model: 16 faces in the plane z = 0 get one bucket across z.
    std::vector<std::array<std::int32_t, 3>> c;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const std::int32_t q = node(i, j, 0);
            node(i + 0.5, j, 0);
            node(i, j + 0.5, 0);
            c.push_back({q, q + 1, q + 2});
        }
    faces(c, std::vector<std::int32_t>(16, 1));
    run();
    EXPECT_EQ(at(ip_face_ext_nbuk, 3), 1);
    EXPECT_LE(at(ip_face_ext_nbuk, 1) * at(ip_face_ext_nbuk, 2), 16);
}

TEST_F(Buckets, ModelWithNodesAndNoFacesStaysInsideThePointers) {
    node(0, 0, 0);
    node(3, 1, 1);
    faces({}, {});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(dims(), (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_EQ(room(ip_face_ext_ptr), 2);
}

} // namespace
} // namespace meshtest
