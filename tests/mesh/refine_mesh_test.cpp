// Mesh refinement on the command records: node and element counts of each kernel, pass 1
// counting what pass 2 writes, merging of the nodes neighbours share, the interface lists, the
// face table operations and the stop on a face met three times.

#include "model/part_set_fixture.hpp"

#include "connectors/merges.hpp"
#include "input/field_reader.hpp"
#include "mesh/node_records.hpp"
#include "mesh/refine_mesh.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>

using namespace tervane;
using namespace modeltest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

constexpr int kTet = 2;
constexpr int kSolid = 3;
constexpr int kPrism = 34;

struct RefineMeshNodes {
    static void node(std::int32_t id, double x, double y, double z, double code = 0.0) {
        add(cmd::kNode, {id}, {x, y, z, code, 0.0});
    }
};

class RefineMesh : public CommandDataFixture, public RefineMeshNodes {
  protected:
    void SetUp() override {
        CommandDataFixture::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        keyword_record_sizes[cmd::kNode - 1].ints = 1;
        keyword_record_sizes[cmd::kNode - 1].reals = 5;
        keyword_record_sizes[kTet - 1].ints = 6;
        keyword_record_sizes[kSolid - 1].ints = 10;
        keyword_record_sizes[kPrism - 1].ints = 10;
        keyword_record_sizes[kRefineKeyword - 1].ints = 6;
        keyword_record_sizes[kRefineKeyword - 1].reals = 2;
        parts_built({1, 2});
    }

    // Unit cubes in a row along x from x0, node ids from 1 in a 2 x 2 lattice per plane x.
    static void row(int cubes, std::vector<std::int32_t> parts) {
        for (int i = 0; i <= cubes; ++i)
            for (int k = 0; k < 4; ++k)
                node(4 * i + k + 1, i, k == 1 || k == 2 ? 1.0 : 0.0, k >= 2 ? 1.0 : 0.0);
        // Plane i: (y, z) = (0, 0), (1, 0), (1, 1), (0, 1).
        for (int i = 0; i < cubes; ++i) {
            const std::int32_t a = 4 * i + 1, b = 4 * i + 5;
            add(kSolid, {i + 1, parts[static_cast<std::size_t>(i)], a, b, b + 1, a + 1, a + 3,
                         b + 3, b + 2, a + 2});
        }
        element_id_max = cubes;
    }
    static void refine(std::int32_t type, std::int32_t id, std::int32_t level,
                       std::int32_t layers = 0, double min_size = 0.0) {
        add(kRefineKeyword, {type, id, level, 0, layers, 0}, {min_size, 0.0});
    }
    static std::vector<std::int32_t> words(int keyword) {
        std::vector<std::int32_t> w;
        for (std::int64_t j = 1; j <= cmd::int_length(keyword); ++j)
            w.push_back(cmd::int_word(keyword, j));
        return w;
    }
};

TEST_F(RefineMesh, FaceSharingHexahedraShareTheirNewNodes) {
    row(2, {1, 1});
    refine(6, 1, 2);
    RefineResult counted;
    refine_mesh(1, counted);
    // 2 x 19 nodes made, the 5 of the shared face twice: 33 ids; 16 sub-elements, 2 in place.
    EXPECT_EQ(counted.nodes, 33);
    EXPECT_EQ(counted.hexahedra, 14);
    EXPECT_TRUE(counted.fine.empty() && counted.coarse.empty() && counted.coarse_faces.empty());
    // Pass 1 leaves the records and counters alone.
    EXPECT_EQ(cmd::count(cmd::kNode), 12);
    EXPECT_EQ(cmd::count(kSolid), 2);
    EXPECT_EQ(element_id_max, 2);

    refine_mesh_run();
    EXPECT_EQ(cmd::count(cmd::kNode), 45);
    EXPECT_EQ(cmd::count(kSolid), 16);
    EXPECT_EQ(element_id_max, 16);
    EXPECT_EQ(node_id_max, 45);
    std::vector<std::int32_t> ids;
    for (std::int32_t r = 1; r <= 45; ++r)
        ids.push_back(cmd::int_word(cmd::kNode, r));
    for (std::int32_t r = 1; r <= 45; ++r)
        EXPECT_EQ(ids[static_cast<std::size_t>(r - 1)], r);
    // The parents keep their ids on their corner sub-elements; new ids follow in order.
    const auto hex = words(kSolid);
    EXPECT_EQ(hex[0], 1);
    EXPECT_EQ(hex[2], 1);
    EXPECT_EQ(hex[10], 2);
    EXPECT_EQ(hex[12], 5);
    for (std::int32_t e = 3; e <= 16; ++e)
        EXPECT_EQ(hex[10 * static_cast<std::size_t>(e - 1)], e);
    // Every node is used, and the sub-elements of either side meet on the shared face.
    std::vector<int> uses(46, 0);
    for (std::size_t e = 0; e < 16; ++e)
        for (std::size_t k = 2; k < 10; ++k)
            ++uses[static_cast<std::size_t>(hex[10 * e + k])];
    EXPECT_EQ(std::count(uses.begin() + 1, uses.end(), 0), 0);
}

TEST_F(RefineMesh, RefinedHexahedronBesideAnUnrefinedOneListsItsInterface) {
    row(2, {1, 2});
    refine(6, 1, 2);
    refine_mesh_run();
    // The unrefined face at x = 1 (nodes 5..8), first in its coarse order.
    const std::vector<std::int32_t>& faces = refine_coarse_faces();
    ASSERT_EQ(faces.size(), 4u);
    std::vector<std::int32_t> corners(faces.begin(), faces.end());
    std::sort(corners.begin(), corners.end());
    EXPECT_THAT(corners, ElementsAre(5, 6, 7, 8));
    EXPECT_EQ(merge_interface.masters, faces);
    // Fine side: the four edge midpoints and the centre of the refined face.
    ASSERT_EQ(merge_interface.slaves.size(), 5u);
    for (std::int32_t id : merge_interface.slaves) {
        const std::int32_t r = id; // ids and records agree here
        EXPECT_EQ(cmd::real_word(cmd::kNode, 5LL * (r - 1) + 1), 1.0) << id;
    }
}

TEST_F(RefineMesh, FinerNeighbourIsTheFineSide) {
    row(2, {1, 2});
    refine(6, 1, 2);
    refine(6, 2, 4);
    RefineResult r;
    refine_mesh(1, r);
    ASSERT_EQ(r.coarse_faces.size(), 4u);
    EXPECT_EQ(r.fine.size(), 21u);
    ASSERT_EQ(r.coarse.size(), 9u);
    // The level-2 face's five nodes are among the level-4 face's.
    for (std::size_t k = 4; k < 9; ++k)
        EXPECT_NE(std::find(r.fine.begin(), r.fine.end(), r.coarse[k]), r.fine.end());
}

// One tetrahedron (part 2, always at level 2), one pentahedron and one hexahedron (part 1,
// at the case's settings), apart from each other.
struct KernelCase {
    std::int32_t level, layers;
    double min_size;
    std::int32_t nodes, hexahedra, prisms_left;
};

void kernels_check(const KernelCase& c) {
    RefineMeshNodes::node(1, 0, 0, 0);
    RefineMeshNodes::node(2, 1, 0, 0);
    RefineMeshNodes::node(3, 0, 1, 0);
    RefineMeshNodes::node(4, 0, 0, 1);
    add(kTet, {1, 2, 1, 2, 3, 4});
    // Triangle (P1, P2, P5) at z = 10, axis along z.
    RefineMeshNodes::node(11, 0, 0, 10);
    RefineMeshNodes::node(12, 0, 1, 10);
    RefineMeshNodes::node(13, 0, 1, 11);
    RefineMeshNodes::node(14, 0, 0, 11);
    RefineMeshNodes::node(15, 1, 0, 10);
    RefineMeshNodes::node(16, 1, 0, 11);
    add(kPrism, {2, 1, 11, 12, 13, 14, 15, 16, 0, 0});
    for (int k = 0; k < 8; ++k)
        RefineMeshNodes::node(21 + k, 20 + (k % 4 == 1 || k % 4 == 2 ? 1 : 0), k % 4 >= 2 ? 1 : 0,
                              k >= 4 ? 1 : 0);
    add(kSolid, {3, 1, 21, 22, 23, 24, 25, 26, 27, 28});
    element_id_max = 3;
    add(kRefineKeyword, {6, 2, 2, 0, 0, 0}, {0.0, 0.0});
    add(kRefineKeyword, {6, 1, c.level, 0, c.layers, 0}, {c.min_size, 0.0});
    RefineResult counted;
    refine_mesh(1, counted);
    EXPECT_EQ(counted.nodes, c.nodes);
    EXPECT_EQ(counted.hexahedra, c.hexahedra);
    EXPECT_EQ(counted.pentahedra, 0);
    refine_mesh_run();
    EXPECT_EQ(cmd::count(cmd::kNode), 18 + c.nodes);
    EXPECT_EQ(cmd::count(kSolid), 1 + c.hexahedra);
    EXPECT_EQ(cmd::count(kTet), 0);
    EXPECT_EQ(cmd::count(kPrism), c.prisms_left);
    EXPECT_EQ(element_id_max, 3 + c.hexahedra);
    EXPECT_EQ(element_counts.solid[1], cmd::count(kSolid));
}

// Tetrahedron 11 nodes and 4 hexahedra; pentahedron u = v = 2: 4 + 7 + 4 nodes, 6 hexahedra;
// hexahedron 2 x 2 x 2: 19 nodes, 7 appended.
TEST_F(RefineMesh, EveryKernelWritesWhatPassOneCounted) {
    kernels_check({2, 0, 0.0, 11 + 15 + 19, 4 + 6 + 7, 0});
}

// Pentahedron u = 4, v = 1: 32 nodes, 12 hexahedra; the lone hexahedron's one layer goes
// along its first direction: 2 x 5 x 5 points, 16 sub-elements.
TEST_F(RefineMesh, ThickLayersOfPentahedraAndHexahedra) {
    kernels_check({4, 1, 0.0, 11 + 32 + 42, 4 + 12 + 15, 0});
}

// A minimum size above every extent keeps the pentahedron and the hexahedron whole.
TEST_F(RefineMesh, MinimumSizeKeepsElementsWhole) {
    kernels_check({2, 0, 5.0, 11, 4, 1});
}

TEST_F(RefineMesh, HigherLevelWinsAndEqualLevelsKeepTheFirstSettings) {
    struct Case {
        const char* name;
        std::array<std::int32_t, 2> level, layers;
        std::int32_t nodes;
    };
    // A lone unit cube: level 4 gives 117 nodes, level 2 19; one thick layer at level 2 goes
    // along its first direction: 2 x 3 x 3 points, 10 new.
    const Case cases[] = {
        {"2 then 4", {2, 4}, {0, 0}, 117},
        {"4 then 2", {4, 2}, {0, 0}, 117},
        {"equal, plain first", {2, 2}, {0, 1}, 19},
        {"equal, thick first", {2, 2}, {1, 0}, 10},
    };
    for (int k = 0; k < 8; ++k)
        node(k + 1, k % 4 == 1 || k % 4 == 2 ? 1 : 0, k % 4 >= 2 ? 1 : 0, k >= 4 ? 1 : 0);
    add(kSolid, {1, 1, 1, 2, 3, 4, 5, 6, 7, 8});
    refine(6, 1, 0);
    refine(100, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pass 1 writes nothing, so the commands are rewritten in place for each case.
        for (int j = 0; j < 2; ++j) {
            cmd::int_word_ref(kRefineKeyword, 6 * j + 3) = c.level[static_cast<std::size_t>(j)];
            cmd::int_word_ref(kRefineKeyword, 6 * j + 5) = c.layers[static_cast<std::size_t>(j)];
        }
        RefineResult r;
        refine_mesh(1, r);
        EXPECT_EQ(r.nodes, c.nodes);
    }
}

TEST_F(RefineMesh, ThinPrismLayersAlongTheAxis) {
    // u = 1 needs a minimum size above the triangle's edges but below the axial ones.
    node(1, 0, 0, 0);
    node(2, 0, 1, 0);
    node(3, 0, 1, 3);
    node(4, 0, 0, 3);
    node(5, 1, 0, 0);
    node(6, 1, 0, 3);
    add(kPrism, {7, 1, 1, 2, 3, 4, 5, 6, 0, 0});
    element_id_max = 7;
    refine(6, 1, 2, 3, 2.0);
    refine_mesh_run();
    // Three prisms of the form (id, part, six nodes, 0, 0), six nodes on two inner levels.
    EXPECT_EQ(cmd::count(cmd::kNode), 12);
    ASSERT_EQ(cmd::count(kPrism), 3);
    const auto w = words(kPrism);
    EXPECT_THAT(std::vector<std::int32_t>(w.begin(), w.begin() + 10),
                ElementsAre(8, 1, 1, 2, 9, 7, 5, 8, 0, 0));
    EXPECT_THAT(std::vector<std::int32_t>(w.begin() + 20, w.end()),
                ElementsAre(10, 1, 10, 12, 3, 4, 11, 6, 0, 0));
}

TEST_F(RefineMesh, NewNodesInheritConstraintsAllCornersShare) {
    for (int k = 0; k < 8; ++k)
        node(k + 1, k % 4 == 1 || k % 4 == 2 ? 1 : 0, k % 4 >= 2 ? 1 : 0, k >= 4 ? 1 : 0,
             k < 4 ? 7.0 : 1.0);
    add(kSolid, {1, 1, 1, 2, 3, 4, 5, 6, 7, 8});
    element_id_max = 1;
    refine(6, 1, 2);
    refine_mesh_run();
    // Every corner is fixed in x (codes 7 and 1), half in y and z: x alone is inherited.
    for (std::int32_t r = 9; r <= 27; ++r)
        EXPECT_EQ(cmd::real_word(cmd::kNode, 5LL * (r - 1) + 4), 1.0);

    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            node_record_real(1, 4) = 9.0;
            refine_mesh_run();
        },
        ::testing::ExitedWithCode(1), "Invalid translational constraint");
}

TEST_F(RefineMesh, FaceOfThreeElementsStopsNamingItsCorners) {
    row(2, {1, 1});
    // A third hexahedron of part 1 on the face x = 1.
    add(kSolid, {3, 1, 5, 8, 7, 6, 9, 12, 11, 10});
    refine(6, 1, 2);
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            refine_mesh_run();
        },
        ::testing::ExitedWithCode(1),
        "Error: Bad nodal connectivity at face with corner nodes [5-8] [5-8] [5-8] [5-8]\n"
        "(.|\n)*Bad nodal connectivity at element");
}

TEST_F(RefineMesh, FaceTableStatesAndLookups) {
    // Two copies of one face; between parts a face is outer on either side, twice in its part
    // it is shared.
    RefineFaceTable t;
    t.faces = 2;
    t.list = {1, 2, 3, 4, 4, 3, 2, 1};
    t.group = {0, 1, 1};
    t.pointer = {1, 1, 3, 3, 3, 3};
    std::array<std::int32_t, 4> q{-4, 3, 2, 1};
    EXPECT_EQ(refine_face_state(q, 1, t), 0);
    EXPECT_THAT(q, ElementsAre(4, 3, 2, 1));
    q = {1, 2, 3, 4};
    EXPECT_EQ(refine_face_state(q, 2, t), -1);
    EXPECT_EQ(refine_face_partner(1, t), 2);
    EXPECT_EQ(refine_face_find({4, 3, 2, 1}, t), 2);
    EXPECT_EQ(refine_face_find({2, 3, 4, 1}, t), 0);
    EXPECT_EQ(refine_face_find_set({2, 3, 4, 1}, t), 1);
    EXPECT_EQ(refine_face_find_set({2, 3, 5, 0}, t), 0);
    t.group = {0, 1, 2};
    q = {1, 2, 3, 4};
    EXPECT_EQ(refine_face_state(q, 1, t), 1);
}

} // namespace
