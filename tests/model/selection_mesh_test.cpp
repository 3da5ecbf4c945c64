/*
 * Checks the node, element and part queries on the small model that the fixture sets up again for
 * every test. A test adjusts that model by writing the global tables directly or by adding
 * commands, then calls a query and compares the outcome. Node queries fill a mark vector with one
 * entry per internal node index, which marked() turns into a list of indices. Element and part
 * sets go through their two build calls, 1 before 2, ahead of the query, while node sets are
 * queried straight after list_set().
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

TEST_F(SelectionMesh, PartNodesComeFromLiveSolidsShellsAndRebars) {
    struct Case {
        std::int32_t part;
        V nodes;
    } cases[] = {
        {1, {1, 2, 3, 4, 5, 6, 7, 8}},
        {2, {1, 5, 6, 7, 8, 9, 10, 11, 12}},
        {3, {9, 10, 11, 12}},
        {4, {}},
    };
    // Part 2 gathers nodes 5 to 12 from hexahedron 2 and nodes 1 and 12 from its truss, so node 12
    // is reached twice and still listed once.
    for (const Case& c : cases) {
        V marks = node_marks();
        part_node_flags(c.part, marks);
        EXPECT_EQ(marked(marks), c.nodes) << c.part;
    }
    // Failed solids drop out; the shell and the rebar stay whatever their state.
    at(solid_family(kHexLinear).fail, 2) = 1;
    // With hexahedron 2 failed, only the two end nodes of the truss are left of part 2.
    V marks = node_marks();
    part_node_flags(2, marks);
    EXPECT_EQ(marked(marks), (V{1, 12}));
}

TEST_F(SelectionMesh, PartQueries) {
    EXPECT_EQ(part_is_empty(1), 0);
    EXPECT_EQ(part_is_empty(3), 0); // a shell counts
    EXPECT_EQ(part_is_empty(4), 1);
    // Part 2 also owns the rebar truss, which this count leaves out.
    EXPECT_EQ(part_element_count(2), 1);
    EXPECT_EQ(part_element_count(3), 0); // solids only
    part_real(2, PartReal::chemical_energy) = 4.5;
    part_real(2, PartReal::chemical_stall_time) = 6.7;
    EXPECT_EQ(part_record_value(2, 1), 4.5);
    EXPECT_EQ(part_record_value(2, 3), 6.7);
    EXPECT_EQ(part_record_value(2, 4), 0.0);
    // The model has no part 9; the query answers 0.0 instead of stopping.
    EXPECT_EQ(part_record_value(9, 1), 0.0);
    part_real(2, PartReal::largest_plastic_strain_mark) = 1.0;
    part_real(4, PartReal::largest_strain_rate_mark) = 1.0;
    // The reset has to reach part 4 too, although it has no material and no elements, and must
    // leave the chemical energy of part 2 alone.
    part_accumulators_reset();
    EXPECT_EQ(part_real(2, PartReal::largest_plastic_strain_mark), 0.0);
    EXPECT_EQ(part_real(4, PartReal::largest_strain_rate_mark), 0.0);
    EXPECT_EQ(part_real(2, PartReal::chemical_energy), 4.5);
}

TEST_F(SelectionMesh, ElementMappingIsLaidOutFamilyAfterFamily) {
    element_counts.solid[0] = 3; // three linear tetrahedra before the two hexahedra
    db_resize(ip_element_mapping, 0, 8);
    // The position is the number of elements in the families before plus the element's own index,
    // so hexahedron 2 lands at 3 + 2 = 5.
    element_mapping_set(2, kHexLinear, 42);
    element_mapping_set(1, kTetQuadratic, 7);
    element_mapping_set(1, kShellList, 99); // not a solid: nothing stored
    EXPECT_EQ(at(ip_element_mapping, 5), 42);
    EXPECT_EQ(at(ip_element_mapping, 6), 7); // 1 + 3 tetrahedra + 2 hexahedra
    EXPECT_EQ(element_mapping_get(1, kTetQuadratic), 7);
    EXPECT_EQ(element_mapping_get(1, kShellList), 0);
}

TEST_F(SelectionMesh, PartIdOfACommandIsFoundByItsFirstListedIdOnly) {
    // One command lists both ids. The fixture's four parts come before it, so id 20 leads to 5,
    // while 21, listed second, gives 0.
    part({20, 21}, 1);
    EXPECT_EQ(part_u2i_offset(1), 1);
    EXPECT_EQ(part_u2i_offset(20), 5);
    EXPECT_EQ(part_u2i_offset(21), 0);
}

TEST_F(SelectionMesh, NodesOfPartsWithoutMaterialAreCleared) {
    at(solid_family(kHexLinear).pid, 2) = 4; // the upper block now belongs to part 4
    V marks(12, 1);
    // One element of a part without material is enough to clear a node. Nodes 5 to 8 also belong
    // to hexahedron 1 and nodes 9 to 12 to the shell, both in parts with material, yet all eight
    // are cleared.
    node_flags_clear_extra_materials(marks);
    EXPECT_EQ(marked(marks), (V{1, 2, 3, 4}));
}

TEST_F(SelectionMesh, EveryNodeSelectionResolves) {
    // The 0 among the members selects nothing. Element 3 of set 50 is the shell, hence nodes 9 to
    // 12 below.
    list_set(cmd::kSetNode, {40, 3, 0, 11});
    list_set(cmd::kSetElement, {50, 3});
    element_set_build(1);
    element_set_build(2);
    part_set(60, {"1, 3"});
    part_set_build(1);
    part_set_build(2);
    struct Case {
        std::int32_t type, id;
        V nodes;
        std::int32_t type_after, id_after;
    } cases[] = {
        {entity_node, 7, {7}, entity_node, 7},
        {entity_node, 13, {}, entity_node, -1},
        {entity_node_set, 40, {3, 11}, entity_node_set, 40},
        {entity_node_set, 41, {}, entity_node_set, -1},
        {entity_material, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, entity_material, 1},
        {entity_material, 2, {}, entity_material, 2},
        {entity_element_set, 50, {9, 10, 11, 12}, entity_element_set, 50},
        {entity_part, 3, {9, 10, 11, 12}, entity_part, 3},
        {entity_part, 5, {}, entity_part, -1},
        {entity_part_set, 60, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, entity_part_set, 60},
        {entity_part_set, 61, {}, entity_part_set, -1},
        {entity_geometry, 8, {}, entity_geometry, -1},
        {entity_geometry_set, 8, {}, entity_geometry_set, -1},
        {entity_all, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, entity_all, 0},
        {entity_element, 1, {}, -1, 1},
        {entity_face_set, 1, {}, -1, 1},
    };
    // Type and id are passed by reference and written back, so each case works on copies. An id
    // that is not found becomes -1, and a type that cannot select nodes becomes -1 while its id
    // stays. Material 2 marks nothing but keeps its id.
    for (const Case& c : cases) {
        V marks = node_marks();
        std::int32_t type = c.type, id = c.id;
        entity_node_flags(marks, type, id, 0);
        EXPECT_EQ(marked(marks), c.nodes) << c.type << " " << c.id;
        EXPECT_EQ(type, c.type_after) << c.type << " " << c.id;
        EXPECT_EQ(id, c.id_after) << c.type << " " << c.id;
    }
}

TEST_F(SelectionMesh, SelectionsThatCannotBeResolvedStopUnderAKeyword) {
    // In this style the child process runs the test again from its start, so it builds its own
    // model before reaching the failing call.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::int32_t type, id;
        const char* text;
    } cases[] = {
        {entity_element, 1, "\\*EROSION_CRITERION\n Invalid entity type"},
        {entity_part, 5, "\\*EROSION_CRITERION\n Invalid part ID"},
        {entity_node, 99, "\\*EROSION_CRITERION\n Invalid node ID"},
        {entity_part_set, 5, "\\*EROSION_CRITERION\n Part set does not exist \\(5\\)"},
        {entity_geometry, 5, "\\*EROSION_CRITERION\n Invalid geometry ID \\(5\\)"},
        {entity_logical, 5, "\\*EROSION_CRITERION\n Invalid logical expression ID"},
    };
    for (const Case& c : cases) {
        V marks = node_marks();
        std::int32_t type = c.type, id = c.id;
        // A keyword in the last argument, where the test above passes 0, turns an unresolved
        // selection into a message under that keyword and exit code 1. The message goes to stdout,
        // but EXPECT_EXIT matches stderr, hence the redirection.
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                entity_node_flags(marks, type, id, cmd::kErosionCriterion);
            },
            ::testing::ExitedWithCode(1), c.text)
            << c.type;
    }
}

TEST_F(SelectionMesh, ElementMarksNeedEveryNodeSelected) {
    part_set(60, {"2"});
    part_set_build(1);
    part_set_build(2);
    list_set(cmd::kSetNode, {40, 5, 6, 7, 8, 9, 10, 11, 12});
    struct Case {
        std::int32_t type, id, t;
        V marks;
    } cases[] = {
        {entity_part, 1, kHexLinear, {1, 0}},      {entity_part_set, 60, kHexLinear, {0, 1}},
        {entity_node_set, 40, kHexLinear, {0, 1}}, {entity_node_set, 40, kShellList, {1}},
        {entity_part, 1, kShellList, {0}},
    };
    // Entries start at 7 so that an expected 0 proves the call wrote it. Part set 60 selects nodes
    // 1 and 5 to 12; hexahedron 1 has five of its nodes among them but lacks 2, 3 and 4, so its
    // mark is 0.
    for (const Case& c : cases) {
        V marks(c.marks.size(), 7);
        entity_element_flags(c.type, c.id, c.t, marks, 0);
        EXPECT_EQ(marks, c.marks) << c.type << " " << c.t;
    }
    // For this element type the call writes nothing, so the starting values survive.
    V untouched{7, 7};
    entity_element_flags(entity_part, 1, kShellTri, untouched, 0);
    EXPECT_EQ(untouched, (V{7, 7}));
}

TEST_F(SelectionMesh, CompletionAddsInnerNodesOfMarkedEdges) {
    // Edge 1-2 carries inner nodes 3 and 4 (as a higher-order edge would); edge 2-6 carries 7.
    edge_total = 2;
    // Each edge takes six entries: its two end nodes, then its inner nodes, with zeros filling the
    // rest.
    db_resize(ip_edge_1, 0, 12);
    const std::int32_t edges[12] = {1, 2, 3, 4, 0, 0, 2, 6, 7, 0, 0, 0};
    for (std::int32_t k = 0; k < 12; ++k)
        at(ip_edge_1, k + 1) = edges[k];
    list_set(cmd::kSetNode, {40, 1, 2});
    V marks = node_marks();
    // Both ends of edge 1-2 are in the set, so 3 and 4 are added. Edge 2-6 has only node 2 marked,
    // so 7 stays out.
    entity_node_flags_complete(entity_node_set, 40, marks, 0);
    EXPECT_EQ(marked(marks), (V{1, 2, 3, 4}));
    // Without completion the set is what it lists.
    V plain = node_marks();
    std::int32_t type = entity_node_set, id = 40;
    entity_node_flags(plain, type, id, 0);
    EXPECT_EQ(marked(plain), (V{1, 2}));
}

} // namespace
