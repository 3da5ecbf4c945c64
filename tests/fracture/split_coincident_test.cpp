// Quadratic tetrahedra separated along a shared face whose mid-side nodes were made apart on
// each side: the coincident mid-side nodes are grouped so that they never split.

#include "model/mesh_fixture.hpp"

#include "build/faces_edges_phase.hpp"
#include "elements/tetq.hpp"
#include "fracture/split_setup.hpp"
#include "model/user_exports.hpp"
#include "model/element_connectivity.hpp"
#include "model/feature_counts.hpp"
#include "model/parts.hpp"
#include "model/solid_families.hpp"

#include <gmock/gmock.h>

#include <set>

namespace meshtest {
namespace {

class SplitCoincident : public MeshModel {
  protected:
    // Tetrahedron 1 over the face A B C with apex (0, 0, 1), tetrahedron 2 below it; corners A,
    // B, C of tetrahedron 2 are copies. Mid-side nodes in edge order 1-2, 2-3, 3-1, 2-4, 3-4,
    // 1-4, each tetrahedron its own.
    void build(double failure_type) {
        using P = std::array<double, 3>;
        const P corners[2][4] = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                 {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
        constexpr int edges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {1, 3}, {2, 3}, {0, 3}};
        for (int t = 0; t < 2; ++t) {
            std::vector<std::int32_t> list;
            for (const P& c : corners[t])
                list.push_back(node(c[0], c[1], c[2]));
            for (const auto& e : edges) {
                const P& a = corners[t][e[0]];
                const P& b = corners[t][e[1]];
                list.push_back(node((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2));
            }
            element(kTetQuadratic, list);
        }
        load();
        faces_edges_tables();
        const std::int32_t ids[] = {3001, 3002};
        element_u2i_map.build(ids);
        for (std::int32_t e = 1; e <= 2; ++e) {
            element_u2i_map.word(element_u2i_map.slot(3000 + e), 1) = e;
            element_u2i_map.word(element_u2i_map.slot(3000 + e), 2) = kTetQuadratic;
            element_u2i_map.word(element_u2i_map.slot(3000 + e), 3) = kTetQuadratic;
        }
        fill(solid_family(kTetQuadratic).pid, {1, 1});
        fill(ip_part_matid, {1});
        fill(ip_mat_parm, std::vector<double>(kMatParmWords, 0.0));
        at(ip_mat_parm, 81) = failure_type;
        material_total = 1;
        fill(ip_node_type, std::vector<std::int32_t>(static_cast<std::size_t>(node_total), 1));
        // Corner groups A, B, C: node k of tetrahedron 1 with node 10 + k.
        std::vector<std::int32_t> ptr{1}, list;
        for (std::int32_t k = 1; k <= 3; ++k) {
            for (auto [n, e] : {std::pair{k, 3001}, std::pair{10 + k, 3002}}) {
                std::vector<std::int32_t> row(12, 0);
                row[0] = 100 + n;
                row[1] = 1;
                row[3] = e;
                list.insert(list.end(), row.begin(), row.end());
            }
            ptr.push_back(ptr.back() + 2);
        }
        fill(ip_split_ptr, ptr);
        fill(ip_split_list, list);
        fill(ip_split_idata, std::vector<std::int32_t>(30, 7));
        fill(ip_split_rdata, std::vector<double>(45, 0.0));
        split_group_count = 3;
        split_arrays_after_faces(node_total);
    }
    static std::int32_t row(std::int32_t r, int w) { return at(ip_split_list, 12LL * (r - 1) + w); }
};

TEST_F(SplitCoincident, MidSideNodesOfTheSeparatedFacePairUp) {
    build(2.0);
    ASSERT_EQ(split_group_count, 6);
    std::set<std::set<std::int32_t>> pairs;
    for (std::int32_t g = 4; g <= 6; ++g) {
        const std::int32_t r0 = at(ip_split_ptr, g), r1 = at(ip_split_ptr, g + 1LL);
        ASSERT_EQ(r1 - r0, 2) << g;
        EXPECT_EQ(at(ip_split_idata, 10LL * (g - 1) + 2), 0) << "kind of group " << g;
        std::set<std::int32_t> nodes;
        for (std::int32_t r = r0; r < r1; ++r) {
            const std::int32_t n = row(r, 1);
            nodes.insert(n);
            EXPECT_EQ(row(r, 2), 1);
            EXPECT_EQ(at(ip_split_n2g, 2LL * n - 1), r);
            EXPECT_EQ(at(ip_split_n2g, 2LL * n), g);
            // The element that holds the node, as internal index and type.
            EXPECT_EQ(row(r, 4), n <= 10 ? 1 : 2);
            EXPECT_EQ(row(r, 5), kTetQuadratic);
        }
        pairs.insert(nodes);
    }
    // Mid-side nodes 5, 6, 7 of each tetrahedron lie on the shared face.
    EXPECT_EQ(pairs, (std::set<std::set<std::int32_t>>{{5, 15}, {6, 16}, {7, 17}}));
    // The corner groups are as they were, and the other mid-side nodes stay alone.
    EXPECT_EQ(at(ip_split_ptr, 4), 7);
    for (std::int32_t n : {8, 9, 10, 18, 19, 20})
        EXPECT_EQ(at(ip_split_n2g, 2LL * n), 0) << n;
}

// A quadratic tetrahedron has 4 points for its 10 nodes: a mid-side member takes the point
// nearest to it, a corner member the point of its number.
TEST_F(SplitCoincident, MembersBeyondThePointCountTakeTheNearestPoint) {
    build(2.0);
    tetq_shape_tables();
    split_copy_positions_setup();
    for (std::int32_t r = 1; r < at(ip_split_ptr, split_group_count + 1LL); ++r) {
        const std::int32_t n = row(r, 1), e = row(r, 4), q = row(r, 6);
        ASSERT_GE(q, 1);
        ASSERT_LE(q, 4);
        const std::int32_t local = n <= 10 ? n : n - 10;
        if (local <= 4) {
            EXPECT_EQ(q, local) << n;
            continue;
        }
        double d[5] = {};
        for (std::int32_t p = 1; p <= 4; ++p) {
            double x[3];
            ip_coord_(e, kTetQuadratic, p, x);
            for (int c = 0; c < 3; ++c) {
                const double v = x[c] - at(ip_node_coord, 3LL * (n - 1) + c + 1);
                d[p] += v * v;
            }
        }
        for (std::int32_t p = 1; p <= 4; ++p)
            EXPECT_LE(d[q], d[p]) << "node " << n << " point " << p;
    }
}

TEST_F(SplitCoincident, NoGroupsOnFacesOfElementsThatDoNotSplit) {
    build(1.0);
    EXPECT_EQ(split_group_count, 3);
}

} // namespace
} // namespace meshtest
