// Separation of splitting parts into element-private node copies and their split groups: shared
// faces, the fan check, parts that do not split, higher-order nodes, and bad records.

#include "fracture/split_setup.hpp"

#include "model/element_types.hpp"

#include <gmock/gmock.h>

#include <map>
#include <set>

namespace {

using namespace tervane;

// A mesh of hexahedra on a unit grid: node id 10 + the grid position, element records of
// (id, part, nodes).
class SplitMesh {
  public:
    // The map from grid position to id is what makes neighbouring elements share nodes: asking
    // again for a position returns the id given the first time. New ids follow the order of first
    // request, so the first hexahedron at the origin gets 10 to 17, and the one beside it at x = 1
    // reuses 11, 12, 15 and 16 and adds 18 to 21.
    std::int32_t node(int x, int y, int z) {
        const std::array<int, 3> key{x, y, z};
        const auto it = ids_.find(key);
        if (it != ids_.end()) return it->second;
        const std::int32_t id = 10 + static_cast<std::int32_t>(ids_.size());
        ids_[key] = id;
        records.node_ids.push_back(id);
        // Five reals per node, the position and two zeros; expect_invariants relies on this stride
        // of 5 when it compares positions.
        records.node_reals.insert(records.node_reals.end(), {double(x), double(y), double(z), 0, 0});
        return id;
    }
    void hex(std::int32_t id, std::int32_t part, int x, int y, int z) {
        element(2, id, part,
                {node(x, y, z), node(x + 1, y, z), node(x + 1, y + 1, z), node(x, y + 1, z),
                 node(x, y, z + 1), node(x + 1, y, z + 1), node(x + 1, y + 1, z + 1),
                 node(x, y + 1, z + 1)});
    }
    // Appends one flat record to the list of the 1-based type t. Node ids are stored as given,
    // without a check that they exist, so a caller may create those nodes later, as long as it
    // does so before the build.
    void element(std::int32_t t, std::int32_t id, std::int32_t part,
                 std::vector<std::int32_t> nodes) {
        auto& list = records.elements[static_cast<std::size_t>(t - 1)];
        list.insert(list.end(), {id, part});
        list.insert(list.end(), nodes.begin(), nodes.end());
    }
    // Needs at least one node. Tests call it before the build, because the copies appended there
    // raise the maximum.
    std::int32_t largest() const {
        return *std::max_element(records.node_ids.begin(), records.node_ids.end());
    }
    // j counts records from 1. A hexahedron record is 2 + 8 = 10 wide, so j = 2 gives the entries
    // 12 to 19, past the id and the part. The result is a copy and keeps its values when the build
    // renumbers the record.
    std::vector<std::int32_t> nodes_of(std::int32_t t, std::int32_t j) const {
        const auto& list = records.elements[static_cast<std::size_t>(t - 1)];
        const std::size_t w = static_cast<std::size_t>(2 + element_node_count(t));
        return {list.begin() + static_cast<std::ptrdiff_t>(w * (j - 1) + 2),
                list.begin() + static_cast<std::ptrdiff_t>(w * j)};
    }
    SplitMeshRecords records;

  private:
    std::map<std::array<int, 3>, std::int32_t> ids_;
};

// Part 1 splits (mode 2), part 2 does not, part 3 splits with interface cracks locked.
std::optional<std::int32_t> modes(std::int32_t part) {
    switch (part) {
    case 1: return split_mode_of(2.0, 0.0);
    case 2: return split_mode_of(1.0, 0.0);
    case 3: return split_mode_of(3.2, 1.0);
    // An unlisted part has no mode at all, unlike part 2, whose mode means no splitting; the
    // unknown part case below depends on the difference.
    default: return std::nullopt;
    }
}

// The invariants every set-up must leave: rows of a group in ascending node record order (base
// first), every member in a different element that holds it, copies above the former largest id
// with their base node's position.
void expect_invariants(const SplitMesh& m, const SplitGroupsBuilt& b, std::int32_t largest) {
    // Maps a node id to its position in node_ids, since the row order is checked by record
    // position and the coordinates are found through it.
    std::map<std::int32_t, std::size_t> record;
    for (std::size_t i = 0; i < m.records.node_ids.size(); ++i)
        record[m.records.node_ids[i]] = i;
    std::set<std::int32_t> seen;
    // Row pointers count from 1 and the first entry must exist even without groups. Group g covers
    // the rows ptr[g] - 1 up to, but not including, ptr[g + 1] - 1.
    ASSERT_EQ(b.ptr.front(), 1);
    for (std::int32_t g = 0; g < b.group_count(); ++g) {
        std::set<std::int32_t> elements;
        const std::int32_t first = b.ptr[static_cast<std::size_t>(g)] - 1;
        const std::int32_t end = b.ptr[static_cast<std::size_t>(g) + 1] - 1;
        // A node left with a single holder must not form a group.
        EXPECT_GE(end - first, 2);
        const std::int32_t base = b.node[static_cast<std::size_t>(first)];
        EXPECT_LE(base, largest);
        for (std::int32_t row = first; row < end; ++row) {
            const std::int32_t n = b.node[static_cast<std::size_t>(row)];
            EXPECT_TRUE(seen.insert(n).second) << "node " << n << " in two groups";
            if (row > first) {
                EXPECT_GT(n, largest);
                EXPECT_GT(record[n], record[b.node[static_cast<std::size_t>(row) - 1]]);
                for (std::size_t c = 0; c < 3; ++c)
                    EXPECT_EQ(m.records.node_reals[5 * record[n] + c],
                              m.records.node_reals[5 * record[base] + c]);
            }
            const std::int32_t e = b.element[static_cast<std::size_t>(row)];
            EXPECT_TRUE(elements.insert(e).second) << "two members in element " << e;
            // Stays false if no record has the id e. A later record with the same id would
            // overwrite the result, so element ids must be unique across the types of a test mesh.
            bool holds = false;
            for (std::int32_t t = 1; t <= 9; ++t) {
                const auto& list = m.records.elements[static_cast<std::size_t>(t - 1)];
                const std::size_t w = static_cast<std::size_t>(2 + element_node_count(t));
                for (std::size_t j = 0; j * w < list.size(); ++j)
                    if (list[j * w] == e)
                        holds = std::find(list.begin() + static_cast<std::ptrdiff_t>(j * w + 2),
                                          list.begin() + static_cast<std::ptrdiff_t>((j + 1) * w),
                                          n) != list.begin() + static_cast<std::ptrdiff_t>((j + 1) * w);
            }
            EXPECT_TRUE(holds) << "element " << e << " does not hold node " << n;
        }
    }
}

// Expected outcome of one mesh. A group of n rows has one base and n - 1 copies, so copies equals
// the sum of the group sizes less the number of groups. The sizes are listed in ascending id of
// the base node.
struct MeshCase {
    const char* name;
    std::function<void(SplitMesh&)> make;
    std::int32_t copies;
    std::vector<std::int32_t> group_sizes;
};

TEST(SplitDataBuild, GroupsOfMeshes) {
    const std::vector<MeshCase> cases = {
        {"two hexahedra sharing a face", [](SplitMesh& m) {
             m.hex(1, 1, 0, 0, 0);
             m.hex(2, 1, 1, 0, 0);
         }, 4, {2, 2, 2, 2}},
        {"four hexahedra around an edge", [](SplitMesh& m) {
             // The two nodes on the common edge, ids 12 and 16, are held by four elements and give
             // three copies each; eight more nodes are held by two elements and give one each.
             // That makes 14 copies in 10 groups, with the groups of four in second and fifth
             // place.
             m.hex(1, 1, 0, 0, 0);
             m.hex(2, 1, 1, 0, 0);
             m.hex(3, 1, 0, 1, 0);
             m.hex(4, 1, 1, 1, 0);
         }, 2 * 3 + 8 * 1, {2, 4, 2, 2, 4, 2, 2, 2, 2, 2}},
        {"splitting part glued to a part that does not split", [](SplitMesh& m) {
             m.hex(1, 1, 0, 0, 0);
             m.hex(2, 2, 1, 0, 0);
         }, 0, {}},
        {"three splitting hexahedra, the last glued to another part", [](SplitMesh& m) {
             m.hex(1, 1, 0, 0, 0);
             m.hex(2, 1, 1, 0, 0);
             // Only the face between the first two elements separates. The four nodes at x = 2
             // also belong to the part that does not split and stay shared.
             m.hex(3, 2, 2, 0, 0);
         }, 4, {2, 2, 2, 2}},
        {"two blocks touching along an edge only", [](SplitMesh& m) {
             // The blocks have the two nodes at x = y = 1 in common but no whole face, so nothing
             // is copied.
             m.hex(1, 1, 0, 0, 0);
             m.hex(2, 1, 1, 1, 0);
         }, 0, {}},
        {"two blocks touching at a point only", [](SplitMesh& m) {
             m.hex(1, 1, 0, 0, 0);
             m.hex(2, 1, 1, 1, 1);
         }, 0, {}},
        {"no splitting part", [](SplitMesh& m) {
             m.hex(1, 2, 0, 0, 0);
             m.hex(2, 2, 1, 0, 0);
         }, 0, {}},
    };
    for (const MeshCase& c : cases) {
        SCOPED_TRACE(c.name);
        SplitMesh m;
        c.make(m);
        const std::int32_t largest = m.largest();
        const std::size_t records = m.records.node_ids.size();
        const SplitGroupsBuilt b = split_data_build(m.records, largest, modes);
        // A failed assertion leaves the whole test, so later cases in the table are not run.
        ASSERT_FALSE(b.error.has_value());
        EXPECT_EQ(b.copies, c.copies);
        EXPECT_EQ(m.records.node_ids.size(), records + static_cast<std::size_t>(c.copies));
        std::vector<std::int32_t> sizes;
        for (std::int32_t g = 0; g < b.group_count(); ++g)
            sizes.push_back(b.ptr[static_cast<std::size_t>(g) + 1] - b.ptr[static_cast<std::size_t>(g)]);
        EXPECT_EQ(sizes, c.group_sizes);
        expect_invariants(m, b, largest);
    }
}

TEST(SplitDataBuild, SecondElementTakesCopiesAboveTheLargestId) {
    SplitMesh m;
    m.hex(1, 1, 0, 0, 0);
    m.hex(2, 3, 1, 0, 0);
    const auto first = m.nodes_of(2, 1), second = m.nodes_of(2, 2);
    const std::int32_t largest = m.largest();
    // This lambda ignores the part id, so parts 1 and 3 get the same mode and the face between
    // them splits.
    const SplitGroupsBuilt b = split_data_build(m.records, largest, [](std::int32_t) {
        return std::optional<std::int32_t>(split_mode_of(4.0, 1.0));
    });
    ASSERT_EQ(b.group_count(), 4);
    EXPECT_EQ(m.nodes_of(2, 1), first);
    const auto now = m.nodes_of(2, 2);
    std::int32_t k = 0;
    // Element 2 starts as 11, 18, 19, 12, 15, 20, 21, 16 with 21 the largest id, and must end as
    // 22, 18, 19, 23, 24, 20, 21, 25.
    for (std::size_t i = 0; i < 8; ++i) {
        const bool shared = std::find(first.begin(), first.end(), second[i]) != first.end();
        // Copies numbered in element node order of the element that takes them.
        EXPECT_EQ(now[i], shared ? largest + ++k : second[i]);
    }
    // Each group has two rows here, so group g occupies rows 2g and 2g + 1: the base stays with
    // element 1 and the copy goes to element 2.
    for (std::int32_t g = 0; g < 4; ++g) {
        EXPECT_EQ(b.kind[static_cast<std::size_t>(g)], -4);
        EXPECT_EQ(b.element[static_cast<std::size_t>(2 * g)], 1);
        EXPECT_EQ(b.element[static_cast<std::size_t>(2 * g + 1)], 2);
    }
    // Groups in ascending user id of their base node.
    for (std::int32_t g = 1; g < 4; ++g)
        EXPECT_LT(b.node[static_cast<std::size_t>(2 * g - 2)], b.node[static_cast<std::size_t>(2 * g)]);
}

TEST(SplitDataBuild, QuadraticTetrahedraCopyTheirMidSideNodes) {
    // Two 10-node tetrahedra sharing a face with its three mid-side nodes.
    SplitMesh m;
    // The distinct positions serve only to obtain new ids; the shared face comes from the node
    // lists below.
    for (int i = 0; i < 11; ++i)
        m.node(i, 0, 0);
    // Ids 10..20: corners 10, 11, 12, 13 and 20; mid-side nodes 14..19 of element 1, of which
    // 14, 15, 16 lie on the shared face.
    m.element(3, 1, 1, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
    // The shared face runs the other way round here, corners 10, 12, 11, so its mid-side nodes
    // follow as 16, 15, 14. Nodes 21 to 23 are created just after this.
    m.element(3, 2, 1, {10, 12, 11, 20, 16, 15, 14, 21, 22, 23});
    for (int i = 11; i < 14; ++i)
        m.node(i, 1, 0);
    const std::int32_t largest = m.largest();
    const SplitGroupsBuilt b = split_data_build(m.records, largest, modes);
    ASSERT_FALSE(b.error.has_value());
    // Three corners and three mid-side nodes, each held by two elements, give one copy each.
    EXPECT_EQ(b.copies, 6);
    std::set<std::int32_t> bases;
    for (std::int32_t g = 0; g < b.group_count(); ++g)
        bases.insert(b.node[static_cast<std::size_t>(b.ptr[static_cast<std::size_t>(g)] - 1)]);
    EXPECT_EQ(bases, (std::set<std::int32_t>{10, 11, 12, 14, 15, 16}));
    expect_invariants(m, b, largest);
}

TEST(SplitDataBuild, BadRecordsNameTheFieldAndLeaveTheRecords) {
    struct Case {
        const char* name;
        // bad_node_field counts the element's nodes from 1, and 0 leaves the nodes intact. The
        // expected field counts from 1 within the record, id and part included, so node 4 is
        // reported as field 6.
        std::int32_t part, bad_node_field;
        std::int32_t number, record, field, value;
    };
    const std::vector<Case> cases = {
        {"node field 0 in a splitting element", 1, 4, 107, 2, 6, 2},
        {"node field 0 in an element of another part", 2, 1, 107, 2, 3, 2},
        {"unknown part id", 7, 0, 1, 2, 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplitMesh m;
        m.hex(1, 1, 0, 0, 0);
        m.hex(2, c.part, 1, 0, 0);
        // The second record starts at index 10 with its id and part, so node 1 sits at 10 + 1 + 1
        // = 12.
        if (c.bad_node_field > 0)
            m.records.elements[1][static_cast<std::size_t>(10 + 1 + c.bad_node_field)] = 0;
        // Taken after the bad value is written, so the comparison below shows only what the build
        // itself changed.
        const SplitMeshRecords before = m.records;
        const SplitGroupsBuilt b = split_data_build(m.records, m.largest(), modes);
        ASSERT_TRUE(b.error.has_value());
        EXPECT_EQ(b.error->number, c.number);
        EXPECT_EQ(b.error->type, 2);
        EXPECT_EQ(b.error->record, c.record);
        EXPECT_EQ(b.error->field, c.field);
        EXPECT_EQ(b.error->value, c.value);
        // An error must be found before a node is appended or an element renumbered.
        EXPECT_EQ(m.records.node_ids, before.node_ids);
        EXPECT_EQ(m.records.elements, before.elements);
    }
}

TEST(SplitDataBuild, ModeOfMaterialParameters) {
    // The limit 1.5 itself counts as splitting. The second parameter sets the sign of the mode:
    // 0.4 keeps it positive, 0.6 makes it negative.
    EXPECT_FALSE(splits_nodes(1.49));
    EXPECT_TRUE(splits_nodes(1.5));
    EXPECT_EQ(split_mode_of(2.0, 0.4), 2);
    EXPECT_EQ(split_mode_of(3.0, 0.6), -3);
}

} // namespace
