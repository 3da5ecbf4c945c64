/*
 * Checks face tables, face and part selections, mass sums and seeded surface growth against
 * hand-worked answers on one small mesh: two unit blocks stacked along z (parts 1 and 2), a shell
 * on the top nodes 9 to 12 (part 3) and a part 4 without elements. Tests that need faces use a
 * derived fixture that builds the face table on top of the mesh; the mass tests use the mesh
 * fixture directly. Commands are queued first and then turned into tables, and the results are
 * read back from one-based global tables, the echo text and the bnfo records. The expected face
 * numbers follow the order in which faces are built.
 */
#include "selection_mesh_fixture.hpp"

#include "model/entity_selection.hpp"
#include "model/part_boundaries.hpp"
#include "model/part_reals.hpp"

#include <gmock/gmock.h>

using namespace tervane;
using namespace modeltest;
using V = std::vector<std::int32_t>;

namespace {

// Adds the face table to the mesh. Faces 1 to 5 belong to the lower block alone, 6 is shared by
// both blocks, 7 to 11 belong to the upper block alone, and 12 is the shell, which has the same
// corner nodes as face 11.
class SelectionFaces : public SelectionMesh {
  protected:
    void SetUp() override {
        SelectionMesh::SetUp();
        // Must follow the base SetUp, which supplies the elements the faces are made from. The
        // helpers below size their marks by face_total, so they also rely on this call.
        build_faces();
    }
    // Runs a selection on cleared marks, one per face, and returns the one-based numbers of the
    // faces it marked, in ascending order.
    static V marked_faces(std::int32_t type, std::int32_t id) {
        V marks(static_cast<std::size_t>(face_total), 0);
        entity_face_flags(marks, type, id, 0);
        return marked(marks);
    }
};

TEST_F(SelectionFaces, BoundaryFacesCarryTheSideOfTheStoredNormal) {
    // Reduces the boundary faces to {face, sign} pairs. The sign is +1 where the stored normal
    // points out of the part and -1 where it points in, so a shared face appears in both parts
    // with opposite signs.
    const auto faces = [](std::int32_t part) {
        std::vector<BoundaryFace> b;
        part_boundary_faces(part, b);
        std::vector<std::array<std::int32_t, 2>> out;
        for (const BoundaryFace& f : b)
            out.push_back({f.face, f.sign});
        return out;
    };
    using P = std::vector<std::array<std::int32_t, 2>>;
    // The shared face 6 is stored in the upper block's corner order: its normal points down,
    // out of part 2 and into part 1.
    EXPECT_EQ(faces(1), (P{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, -1}}));
    EXPECT_EQ(faces(2), (P{{6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}}));
    // The shell keeps a face of its own although it lies on the top of the upper block, and that
    // top, face 11, stays on the boundary of part 2.
    EXPECT_EQ(faces(3), (P{{12, 1}}));
    EXPECT_EQ(faces(4), (P{}));
}

// A face is selected when all its corners are among the selected nodes, whichever part it belongs
// to. Only an explicit face set names faces directly.
TEST_F(SelectionFaces, FaceSelectionsFollowTheCornerRule) {
    list_set(cmd::kSetNode, {40, 5, 6, 7, 8, 1});
    list_set(cmd::kSetFace, {41, 1, 2, 6, 5, 6, 7, 3, 2, 1, 2, 3, 9});
    part_set(60, {"1, 3"});
    part_set_build(1);
    part_set_build(2);
    // Nodes 5 to 8 complete the shared face 6; node 1 adds nothing, since no face has all its
    // other corners in the set.
    EXPECT_EQ(marked_faces(entity_node_set, 40), (V{6}));
    // corners given in either direction; a group that is no face marks nothing
    EXPECT_EQ(marked_faces(entity_face_set, 41), (V{2, 3}));
    EXPECT_EQ(marked_faces(entity_part, 1), (V{1, 2, 3, 4, 5, 6}));
    // Part 3 owns only the shell, but its nodes 9 to 12 are also the corners of face 11, so the
    // upper block's top is marked too.
    EXPECT_EQ(marked_faces(entity_part, 3), (V{11, 12}));
    // parts 1 and 3 cover every node, so every face
    EXPECT_EQ(marked_faces(entity_part_set, 60), (V{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // Entity types that this selection does not resolve to faces leave the marks untouched, and
    // that includes entity_all.
    EXPECT_EQ(marked_faces(entity_all, 0), (V{}));
    EXPECT_EQ(marked_faces(entity_node, 1), (V{}));
    // a part made only of failed elements has no nodes, hence no faces
    at(solid_family(kHexLinear).fail, 1) = 1;
    EXPECT_EQ(marked_faces(entity_part, 1), (V{}));
}

// Set 7 holds two faces and set 8 none, so the test covers the pointer table, the echo and the
// records for an empty set as well.
TEST_F(SelectionFaces, FaceSetsTabulateEchoAndWriteTheirFaces) {
    list_set(cmd::kSetFace, {7, 1, 2, 6, 5, 2, 3, 7, 6}, "Sides");
    list_set(cmd::kSetFace, {8});
    face_set_input(1);
    face_set_input(2);
    EXPECT_EQ(face_set_total, 2);
    // The faces of set i occupy entries ptr(i) to ptr(i + 1) - 1, which needs one pointer more
    // than there are sets. Set 7 has entries 1 and 2; the equal pointers 3 and 3 make set 8 empty.
    EXPECT_EQ(at(ip_face_set_ptr, 1), 1);
    EXPECT_EQ(at(ip_face_set_ptr, 2), 3);
    EXPECT_EQ(at(ip_face_set_ptr, 3), 3);
    // The list keeps the order of the input lines, not the order of the face numbers: corners 1 2
    // 6 5 are face 3 and 2 3 7 6 are face 2.
    EXPECT_EQ(at(ip_face_set_list, 1), 3);
    EXPECT_EQ(at(ip_face_set_list, 2), 2);
    face_list_bnfo_write();
    const std::string echo = echo_file();
    EXPECT_THAT(echo, ::testing::HasSubstr("[ FACE SETS ]\n\n"
                                           "  FACE SET ID                 7\n"
                                           "  TITLE                       Sides\n"
                                           "  Number of faces in set      2\n\n"
                                           "  FACE SET ID                 8\n"
                                           "  TITLE                       -no title-\n"
                                           "  Number of faces in set      0\n\n"));
    const auto records = bnfo_records();
    // The empty set 8 writes no record. The second record is the table of all faces with four
    // corner nodes each, 12 * 4 = 48 values, and ends with the shell's nodes.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].tag, 2002);
    EXPECT_EQ(records[0].id, 7);
    EXPECT_EQ(records[0].values, (V{3, 2}));
    EXPECT_EQ(records[1].tag, 1001);
    EXPECT_EQ(records[1].id, 0);
    ASSERT_EQ(records[1].values.size(), 48u);
    EXPECT_EQ(V(records[1].values.begin(), records[1].values.begin() + 4), (V{1, 5, 8, 4}));
    EXPECT_EQ(V(records[1].values.end() - 4, records[1].values.end()), (V{9, 10, 11, 12}));
}

// Nodes 1, 2, 3 and 9 all exist but bound no face. Reading the set as input ends the run, whereas
// entity_face_flags passes over the same group silently.
TEST_F(SelectionFaces, FaceLineThatNamesNoFaceEndsTheRun) {
    // In this style the child process runs the test again from its start instead of continuing
    // from a bare fork, so the set-up before EXPECT_EXIT is repeated there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    list_set(cmd::kSetFace, {7, 1, 2, 3, 9});
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            face_set_input(1);
            face_set_input(2);
        },
        ::testing::ExitedWithCode(1),
        "Error in command \\*SET_FACE\nInvalid face with nodes: 1 2 3 9");
}

// A corner of 0 is reported as a bad node, with the position of the entry, before any search for a
// matching face. Corners three and four are both 0; the message names the first of them, entry 3.
TEST_F(SelectionFaces, FaceLineCornersMustBeNodes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // the second face line (line 4 with the title) lacks its third corner
    list_set(cmd::kSetFace, {8, 1, 2, 6, 5, 1, 2, 0, 0}, "Titled");
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            face_set_input(2);
        },
        ::testing::ExitedWithCode(1), "at line 13,3 in file model.k\n Invalid node ID\n");
}

// Part p owns the entries eptr(p) to eptr(p + 1) - 1, and each entry is a pair of element number
// and element type. Part 4 is empty, hence the repeated 4 at the end.
TEST_F(SelectionFaces, PartElementListsRunBackwardsWithinEachPart) {
    part_element_list_build();
    EXPECT_EQ((V{at(ip_part_eptr, 1), at(ip_part_eptr, 2), at(ip_part_eptr, 3), at(ip_part_eptr, 4),
                 at(ip_part_eptr, 5)}),
              (V{1, 2, 3, 4, 4}));
    // Entry k sits at positions 2k - 1 and 2k: positions 1 and 2 are part 1's block, positions 5
    // and 6 are entry 3, the shell of part 3.
    EXPECT_EQ(
        (V{at(ip_part_elist, 1), at(ip_part_elist, 2), at(ip_part_elist, 5), at(ip_part_elist, 6)}),
        (V{1, kHexLinear, 1, kShellList}));
    // two elements in one part: the later one first
    at(solid_family(kHexLinear).pid, 2) = 1;
    part_element_list_build();
    // Moving the upper block to part 1 gives that part entries 1 and 2 and leaves part 2 with
    // none. The truss of part 2 therefore has no entry in this list, although the part data echo
    // counts it as an element.
    EXPECT_EQ((V{at(ip_part_eptr, 1), at(ip_part_eptr, 2), at(ip_part_eptr, 3)}), (V{1, 3, 3}));
    EXPECT_EQ((V{at(ip_part_elist, 1), at(ip_part_elist, 3)}), (V{2, 1}));
}

} // namespace

namespace {

// The element masses must be in place before the echo, which sums them per part, stores the sum in
// the part's reals and prints it. A part without mass gets centre 0 rather than the result of a
// division by zero.
TEST_F(SelectionMesh, PartDataEchoSumsMassesAndCentres) {
    masses();
    // part 1 with an erosion strain, for the "not active" line of the others
    part_real(1, PartReal::erosion_geometric_strain) = 0.25;
    part_data_echo();
    EXPECT_EQ(part_real(1, PartReal::mass), 2.0);
    EXPECT_EQ(part_real(2, PartReal::mass), 6.0);
    const std::string echo = echo_file();
    EXPECT_THAT(echo, ::testing::StartsWith("[ PART DATA ]\n\n"
                                            "  PART ID                     1\n"
                                            "  TITLE                       -no title-\n"
                                            "  Material ID                 1\n"
                                            "  Equation-of-state ID        0\n"
                                            "  Shell thickness             1.0\n"
                                            "  Smoothing angle             0.0\n"
                                            "  Erosion time step           0.0\n"
                                            "  Erosion strain (geometric)  0.25\n"
                                            "  Volumetric erosion strain   not active\n"
                                            "  Discrete particles          0\n"
                                            "  Discrete particle radius    0.0\n"
                                            "  Discrete particle life span 0.0\n"
                                            "  Mass                        2.0\n"
                                            "  x-center of gravity         0.5\n"
                                            "  y-center of gravity         0.5\n"
                                            "  z-center of gravity         0.5\n"
                                            "  Number of elements          1\n\n"
                                            "  PART ID                     2\n"));
    // part 2: the upper block and the rebar truss count as its elements
    EXPECT_THAT(echo, ::testing::HasSubstr("  Mass                        6.0\n"
                                           "  x-center of gravity         0.5\n"
                                           "  y-center of gravity         0.5\n"
                                           "  z-center of gravity         1.5\n"
                                           "  Number of elements          2\n"));
    // part 4 has nothing: mass 0, centre 0
    EXPECT_THAT(echo, ::testing::EndsWith("  Material ID                 0\n"
                                          "  Equation-of-state ID        0\n"
                                          "  Shell thickness             1.0\n"
                                          "  Smoothing angle             0.0\n"
                                          "  Erosion time step           0.0\n"
                                          "  Erosion strain (geometric)  not active\n"
                                          "  Volumetric erosion strain   not active\n"
                                          "  Discrete particles          0\n"
                                          "  Discrete particle radius    0.0\n"
                                          "  Discrete particle life span 0.0\n"
                                          "  Mass                        0.0\n"
                                          "  x-center of gravity         0.0\n"
                                          "  y-center of gravity         0.0\n"
                                          "  z-center of gravity         0.0\n"
                                          "  Number of elements          0\n\n"));
}

// The set mass is 2 + 6 for the blocks' parts plus 1 for the shell, which makes 9. The z-centre
// weighs them at 0.5, 1.5 and 2: (1 + 9 + 2) / 9 = 1.33333.
TEST_F(SelectionMesh, PartSetsEchoMassCentreAndMembers) {
    // Opened before the sets are read, because the note about the empty set is written to this
    // file during that step.
    attn_open(dir_.string() + "/tervane.attn");
    masses();
    part_set(60, {"1, 2"}, "Blocks");
    part_set(61, {"4"}); // part 4 has no material: an empty set
    part_set_build(1);
    part_set_build(2);
    part_set_input();
    // The shell of part 3 lies on nodes of part 2 and so counts with the set's elements.
    EXPECT_EQ(echo_file(), "[ PART SETS ]\n\n"
                           "  SET ID                      60\n"
                           "  TITLE                       Blocks\n"
                           "  Mass                        9.0\n"
                           "  x-center of gravity         0.5\n"
                           "  y-center of gravity         0.5\n"
                           "  z-center of gravity         1.33333\n\n"
                           "  Parts in set:\n"
                           "         1         2\n\n"
                           "  SET ID                      61\n"
                           "  TITLE                       -no title-\n"
                           "  Mass                        0.0\n"
                           "  x-center of gravity         0.0\n"
                           "  y-center of gravity         0.0\n"
                           "  z-center of gravity         0.0\n\n"
                           "  Parts in set:\n\n");
    const auto records = bnfo_records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].tag, 2004);
    EXPECT_EQ(records[0].values, (V{1, 2}));
    // An empty part set still writes its record, with no values, unlike an empty face set, which
    // writes none.
    EXPECT_EQ(records[1].id, 61);
    EXPECT_TRUE(records[1].values.empty());
    EXPECT_THAT(tervane::testing::slurp(dir_.string() + "/tervane.attn"),
                ::testing::HasSubstr("tag = 23\nnote = \"Empty part set\"\npart_set_id = 61"));
}

} // namespace

namespace {

// Growth starts from the outer faces at the seed and crosses to neighbours within the angle; angle
// 0 admits coplanar ones. With seed node 6 the shared face 6 stays out although it holds that
// node, because it lies inside the column.
TEST_F(SelectionFaces, SeededRegionsGrowWithinTheAngle) {
    struct Case {
        std::int32_t seed[2];
        double angle;
        double direction[3];
        V faces;
    } cases[] = {
        // a corner of the column: the two x = 0 sides, the two y = 0 sides and the bottom
        {{1, 0}, 0.0, {0, 0, 0}, {1, 3, 5, 7, 9}},
        // two seed nodes: the faces holding both, then their coplanar neighbours
        {{1, 2}, 0.0, {0, 0, 0}, {3, 5, 9}},
        // a direction: seeds always count, growth only towards faces within 10 degrees of it
        {{1, 0}, 10.0, {0, 0, -3}, {1, 3, 5}},
        {{6, 0}, 10.0, {3, 0, 0}, {2, 3, 8, 9}},
    };
    for (Case& c : cases) {
        V marks(static_cast<std::size_t>(face_total), 0);
        // The second argument selects what is marked: 13 goes with an array of face marks, 12 with
        // one of node marks. A zero direction sets no limit on growth, and the direction need not
        // have unit length.
        seed_surface_flags(c.seed, 13, marks, c.angle, 0, c.direction);
        EXPECT_EQ(marked(marks), c.faces) << c.seed[0] << " " << c.seed[1] << " " << c.angle;
    }
    // node marks of the first case: every node but 7 and 11
    V nodes = node_marks();
    const std::int32_t seed[2] = {1, 0};
    double none[3] = {};
    seed_surface_flags(seed, 12, nodes, 0.0, 0, none);
    EXPECT_EQ(marked(nodes), (V{1, 2, 3, 4, 5, 6, 8, 9, 10, 12}));
    // a seed face grows the same way
    V faces(static_cast<std::size_t>(face_total), 0);
    // The flag 1 in the call below makes the seed a face number instead of node numbers. The
    // bottom face has no coplanar neighbour, so it stays alone.
    const std::int32_t face[2] = {5, 0};
    seed_surface_flags(face, 13, faces, 0.0, 1, none);
    EXPECT_EQ(marked(faces), (V{5}));
}

// Several seed nodes must share at least one face, since the seeds are the faces that hold all of
// them. Nodes 1 and 7 are opposite corners of the lower block and share none.
TEST_F(SelectionFaces, SeedNodesOnNoCommonFaceStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    V marks(static_cast<std::size_t>(face_total), 0);
    double none[3] = {};
    const std::int32_t apart[2] = {1, 7};
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            seed_surface_flags(apart, 13, marks, 0.0, 0, none);
        },
        ::testing::ExitedWithCode(1),
        "GEOMETRY_SEED_NODE\n Seed nodes must belong to the same face");
    // A single seed node has no partner to share a face with, so this case reaches the check of
    // the node ID itself. The 0 in the second place means that no second seed is given.
    const std::int32_t inner[2] = {99, 0};
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            seed_surface_flags(inner, 13, marks, 0.0, 0, none);
        },
        ::testing::ExitedWithCode(1), "GEOMETRY_SEED_NODE\n Invalid node ID \\(99\\)");
}

} // namespace
