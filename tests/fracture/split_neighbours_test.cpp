// Split groups of two separated hexahedra: node map, face and edge neighbours across the split,
// member faces, damage points, opposed faces and the common normal.

#include "model/mesh_fixture.hpp"

#include "build/faces_edges_phase.hpp"
#include "fracture/split_setup.hpp"
#include "model/element_connectivity.hpp"
#include "model/feature_counts.hpp"

#include <gmock/gmock.h>

#include <set>

namespace meshtest {
namespace {

// Builds two hexahedra that meet at x = 1 without sharing nodes, declares the coinciding nodes as
// split groups, and checks the arrays derived from those groups. SetUp loads the model and its
// face and edge tables first, then writes the rows with user ids, and lets the split set-up calls
// turn these into internal numbers and neighbour links. The tests read the results straight from
// the 1-based pool arrays, mostly through row(), and use pairs as the reference for which nodes
// belong together.
class SplitNeighbours : public MeshModel {
  protected:
    // Hexahedron 1 on [0, 1], hexahedron 2 on [1, 2] with private copies of the four nodes of
    // x = 1; each base node and its copy form a group (base first), as the copy set-up leaves
    // them (user ids).
    void SetUp() override {
        MeshModel::SetUp();
        std::vector<std::int32_t> a, b;
        for (auto [x, y, z] : {std::array<double, 3>{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                               {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}})
            a.push_back(node(x, y, z));
        for (auto [x, y, z] : {std::array<double, 3>{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0},
                               {1, 0, 1}, {2, 0, 1}, {2, 1, 1}, {1, 1, 1}})
            b.push_back(node(x, y, z));
        element(2, a);
        element(2, b);
        load();
        faces_edges_tables();
        const std::int32_t ids[] = {2001, 2002};
        // Rows name elements by user id, so the map must lead from 2001 and 2002 to internal
        // elements 1 and 2 before the split set-up runs; word 1 holds that number.
        element_u2i_map.build(ids);
        for (std::int32_t e = 1; e <= 2; ++e) {
            element_u2i_map.word(element_u2i_map.slot(2000 + e), 1) = e;
            element_u2i_map.word(element_u2i_map.slot(2000 + e), 2) = 2;
            element_u2i_map.word(element_u2i_map.slot(2000 + e), 3) = 2;
        }
        // Base nodes 2, 3, 6, 7 of element 1; their copies 9, 12, 13, 16 in element 2.
        pairs = {{2, 9}, {3, 12}, {6, 13}, {7, 16}};
        // Group g owns rows ptr[g] up to but excluding ptr[g + 1]. With two rows per group the
        // pointers become 1, 3, 5, 7, 9, the last one closing group 4.
        std::vector<std::int32_t> ptr{1}, list;
        for (auto [base, copy] : pairs) {
            for (auto [n, e] : {std::pair{base, 2001}, std::pair{copy, 2002}}) {
                std::vector<std::int32_t> row(12, 0);
                // Indices here start at 0 while row() counts words from 1, so row[0] is word 1 and
                // row[3] is word 4.
                row[0] = 100 + n;
                row[1] = 1;
                row[3] = e;
                list.insert(list.end(), row.begin(), row.end());
            }
            ptr.push_back(ptr.back() + 2);
        }
        fill(ip_split_ptr, ptr);
        fill(ip_split_list, list);
        split_group_count = 4;
        split_arrays_after_faces(node_total);
        split_copy_positions_setup();
    }
    // Word w of row r, both counted from 1, with 12 words to a row: row(2, 1) is entry 13.
    static std::int32_t row(std::int32_t r, int w) { return at(ip_split_list, 12LL * (r - 1) + w); }

    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
};

// The map keeps two words per node, row then group. Following it to a row must lead back to the
// same node, now by internal number instead of user id.
TEST_F(SplitNeighbours, NodeMapMatchesTheRows) {
    EXPECT_EQ(node_split_switch, 1);
    for (std::int32_t n = 1; n <= node_total; ++n) {
        const std::int32_t r = at(ip_split_n2g, 2LL * n - 1), g = at(ip_split_n2g, 2LL * n);
        if (r == 0) {
            EXPECT_EQ(g, 0) << "node " << n;
            continue;
        }
        EXPECT_EQ(row(r, 1), n);
        EXPECT_GE(r, at(ip_split_ptr, g));
        EXPECT_LT(r, at(ip_split_ptr, g + 1LL));
        EXPECT_EQ(row(r, 2), 1);
        EXPECT_EQ(row(r, 3), 0);
    }
    std::int32_t grouped = 0;
    for (auto [base, copy] : pairs) {
        EXPECT_EQ(node_split_group(base), node_split_group(copy));
        grouped += 2;
    }
    // Four pairs give 8 grouped nodes, and the closing pointer 9 less 1 gives 8 rows.
    EXPECT_EQ(grouped, at(ip_split_ptr, 5) - 1);
}

TEST_F(SplitNeighbours, OnlyTheSeparatedFacesPointAcrossAndBothWays) {
    std::int32_t linked = 0;
    for (std::int32_t f = 1; f <= face_total; ++f) {
        const std::int32_t g = at(ip_split_face_neigh, f);
        if (g == 0) continue;
        ++linked;
        EXPECT_EQ(at(ip_split_face_neigh, g), f);
        // Both lie in the plane x = 1, one face of each element.
        const auto cf = corners(f), cg = corners(g);
        const std::set<std::int32_t> corners_f(cf.begin(), cf.end()), corners_g(cg.begin(), cg.end());
        for (auto [base, copy] : pairs) {
            // Exactly one node of the pair may be a corner: a sum of 0 would be a face off the
            // plane, 2 a face mixing both sides.
            EXPECT_TRUE(corners_f.count(base) + corners_f.count(copy) == 1);
            EXPECT_TRUE(corners_g.count(base) + corners_g.count(copy) == 1);
        }
        EXPECT_NE(owners(f)[0], owners(g)[0]);
    }
    // One link seen from both ends, so two faces count.
    EXPECT_EQ(linked, 2);
}

TEST_F(SplitNeighbours, MembersKnowTheirElementFacesAndPoints) {
    for (std::int32_t r = 1; r <= 8; ++r) {
        const std::int32_t n = row(r, 1), e = row(r, 4);
        // Rows alternate base and copy, so odd rows belong to element 1 and even rows to element
        // 2.
        EXPECT_EQ(e, r % 2 == 1 ? 1 : 2);
        EXPECT_EQ(row(r, 5), 2);
        std::int32_t local = 0;
        for (int k = 1; k <= 8; ++k)
            if (enode(2, e, k) == n) local = k;
        // Word 6 is the node's local position in its element: node 12 in row 4 is the fourth node
        // of element 2, giving 4.
        EXPECT_EQ(row(r, 6), local);
        std::int32_t faces = 0;
        // Three faces of a hexahedron meet at a corner, so words 7 to 9 must all be filled. The
        // assertion stops the test before a zero is used as a face number.
        for (int w = 7; w <= 9; ++w) {
            const std::int32_t f = row(r, w);
            ASSERT_GT(f, 0);
            const auto c = corners(f);
            EXPECT_NE(std::find(c.begin(), c.end(), n), c.end());
            faces += 1;
        }
        EXPECT_EQ(faces, 3);
    }
}

TEST_F(SplitNeighbours, EdgesOfTheSeparatedFaceHaveTheirTwinAsNeighbour) {
    std::int32_t with_entries = 0;
    for (std::int32_t d = 1; d <= edge_total; ++d) {
        const std::int32_t first = at(ip_split_edge_ptr, d), end = at(ip_split_edge_ptr, d + 1LL);
        const std::int32_t a = edge_word(d, 1), b = edge_word(d, 2);
        // An edge with an ungrouped end has no twin, and its pointer range must be empty.
        if (node_split_group(a) == 0 || node_split_group(b) == 0) {
            EXPECT_EQ(end, first) << "edge " << d;
            continue;
        }
        // Asserted, since the entry at first is read next and would belong to another edge if the
        // range were empty.
        ASSERT_EQ(end - first, 1) << "edge " << d;
        ++with_entries;
        const std::int32_t twin = at(ip_split_edge_neigh, first);
        EXPECT_NE(twin, d);
        // Compared as sets of groups because the twin may list its ends in the opposite order.
        EXPECT_EQ(std::set({node_split_group(edge_word(twin, 1)), node_split_group(edge_word(twin, 2))}),
                  std::set({node_split_group(a), node_split_group(b)}));
    }
    // Four edges bound the separated face on each element, 2 x 4 = 8.
    EXPECT_EQ(with_entries, 8);
}

TEST_F(SplitNeighbours, CommonNormalAndOpposedFaces) {
    db_resize(ip_node_norm, 0, 3LL * node_total);
    at(ip_node_norm, 3LL * (2 - 1) + 1) = 3.0; // base of group 1
    at(ip_node_norm, 3LL * (9 - 1) + 2) = 4.0; // its copy
    // The two normals add up to (3, 4, 0) of length 5, so both nodes receive (0.6, 0.8, 0).
    split_group_vector_average();
    for (std::int32_t n : {2, 9}) {
        EXPECT_DOUBLE_EQ(at(ip_node_norm, 3LL * (n - 1) + 1), 0.6);
        EXPECT_DOUBLE_EQ(at(ip_node_norm, 3LL * (n - 1) + 2), 0.8);
    }
    // A group whose members carry no normal keeps a zero one.
    EXPECT_EQ(at(ip_node_norm, 3LL * (3 - 1) + 1), 0.0);

    // The separated faces made external with opposite normals: a slit; then facing the same way.
    db_resize(ip_face_ext, 0, face_total);
    db_resize(ip_face_norm, 0, 3LL * face_total);
    std::int32_t f = 0;
    for (std::int32_t k = 1; k <= face_total && f == 0; ++k)
        if (at(ip_split_face_neigh, k) > 0) f = k;
    const std::int32_t g = at(ip_split_face_neigh, f);
    // The second pass reuses the rows flagged by the first, so it also shows that word 10 is
    // cleared again when the normals no longer oppose.
    for (double sign : {-1.0, 1.0}) {
        at(ip_face_ext, f) = at(ip_face_ext, g) = 1;
        at(ip_face_norm, 3LL * (f - 1) + 1) = 1.0;
        at(ip_face_norm, 3LL * (g - 1) + 1) = sign;
        split_opposed_faces_setup();
        for (std::int32_t r = 1; r <= 8; ++r)
            EXPECT_EQ(row(r, 10), sign < 0 ? 1 : 0) << "row " << r << " sign " << sign;
    }
}

} // namespace
} // namespace meshtest
