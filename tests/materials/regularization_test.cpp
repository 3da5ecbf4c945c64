// Regularisation groups from *REGULARIZE commands and the crack lists of crack-opening
// materials, on a hand-made model: three linear hexahedra in a row (the first two of material
// 7, type 53; the third of material 8, elastic) and, apart, one linear tetrahedron of
// material 7.

#include "core/pool_fixture.hpp"
#include "materials/regularization.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <vector>

using namespace tervane;

namespace {

constexpr int kRegularize = 129;

template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& values) {
    db_resize(a, 0, static_cast<std::int64_t>(values.size()) - room(a));
    for (std::size_t k = 0; k < values.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = values[k];
}

class Regularization : public pooltest::PoolFixture {
  protected:
    // Hexahedron k (1..3) spans the node layers k and k + 1 of four nodes each (1..16); the
    // tetrahedron has nodes 17..20.
    void build(std::int32_t crack_type = 53) {
        node_total = 20;
        std::vector<std::int32_t> hex;
        for (std::int32_t k = 0; k < 3; ++k)
            for (std::int32_t c = 1; c <= 8; ++c)
                hex.push_back(4 * k + c);
        element_counts.solid[1] = 3;
        element_counts.solid[0] = 1;
        fill(ip_hexl_node, hex);
        fill(solid_family(2).pid, {1, 1, 2});
        fill(ip_tetl_node, {17, 18, 19, 20});
        fill(solid_family(1).pid, {1});
        fill(solid_family(2).fail, {0, 0, 0});
        fill(solid_family(1).fail, {0});
        part_total = 2;
        material_total = 2;
        fill(ip_part_i2u, {11, 12});
        fill(ip_part_matid, {1, 2});
        fill(ip_mat_i2u, {7, 8});
        fill(ip_mat_type, {crack_type, 1});
    }
    // *REGULARIZE commands: (entity type, entity id) and six reals each.
    static void commands(const std::vector<std::pair<std::int32_t, std::int32_t>>& selections) {
        std::vector<std::int32_t> ints;
        std::vector<double> reals;
        for (std::size_t i = 0; i < selections.size(); ++i) {
            ints.push_back(selections[i].first);
            ints.push_back(selections[i].second);
            for (int w = 1; w <= 6; ++w)
                reals.push_back(10.0 * static_cast<double>(i + 1) + w);
        }
        db_append(ip_ikey, kRegularize, ints.data(), static_cast<std::int32_t>(ints.size()));
        db_append(ip_rkey, kRegularize, reals.data(), static_cast<std::int32_t>(reals.size()));
        keyword_counts[kRegularize - 1] = static_cast<std::int32_t>(selections.size());
    }
    static std::vector<std::int32_t> hex_groups() {
        return {at(ip_reg_hexl, 1), at(ip_reg_hexl, 2), at(ip_reg_hexl, 3)};
    }
};

TEST_F(Regularization, ALaterCommandOverwritesTheGroupOfAnElement) {
    build();
    // Part 11 holds hexahedra 1 and 2 and the tetrahedron, part 12 the third hexahedron (which
    // shares a face with the second, but not all of its nodes). Commands 1 and 2 both name
    // part 11.
    commands({{entity_part, 11}, {entity_part, 11}, {entity_part, 12}});
    regularization_setup();
    EXPECT_EQ(regularization_switch, 1);
    EXPECT_EQ(hex_groups(), (std::vector<std::int32_t>{2, 2, 3}));
    EXPECT_EQ(at(ip_reg_tetl, 1), 2);
    // Each command's six reals at the start of its 100-real record.
    for (int w = 1; w <= 6; ++w) {
        EXPECT_EQ(at(ip_reg_rdata, w), 10.0 + w);
        EXPECT_EQ(at(ip_reg_rdata, 100 + w), 20.0 + w);
        EXPECT_EQ(at(ip_reg_rdata, 200 + w), 30.0 + w);
    }
    EXPECT_EQ(room(ip_reg_eps_hexl), 15);
}

TEST_F(Regularization, WithoutCommandsTheSwitchStaysOffAndNothingIsWritten) {
    build();
    regularization_setup();
    EXPECT_EQ(regularization_switch, 0);
    EXPECT_EQ(room(ip_reg_hexl), 0);
    regularization_strain_extremes(); // no arrays to touch: must not write anywhere
    EXPECT_EQ(room(ip_reg_eps_hexl), 0);
}

// The crack lists as the model build makes them: count, size, fill.
struct Crack {
    std::int32_t nodes = 0, entries = 0;
    std::map<std::int32_t, std::set<std::tuple<int, int, int>>> by_node;
};

Crack crack_lists() {
    Crack c;
    fill(ip_crack_idata, std::vector<std::int32_t>(100, -1));
    crack_data_setup(1, c.nodes, c.entries);
    fill(ip_crack_ptr, std::vector<std::int32_t>(static_cast<std::size_t>(c.nodes) + 1, -1));
    fill(ip_crack_list, std::vector<std::int32_t>(4 * static_cast<std::size_t>(c.entries), -1));
    std::int32_t nodes = 0, entries = 0;
    crack_data_setup(2, nodes, entries);
    EXPECT_EQ(nodes, c.nodes);
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(at(ip_crack_idata, 1), c.nodes);
    if (c.nodes == 0) return c;
    EXPECT_EQ(at(ip_crack_ptr, 1), 1);
    EXPECT_EQ(at(ip_crack_ptr, c.nodes + 1), c.entries + 1);
    // Crack nodes are numbered in node order; recover each one's node from its entries.
    std::int32_t previous = 0;
    for (std::int32_t j = 1; j <= c.nodes; ++j) {
        std::set<std::int32_t> nodes_here;
        std::set<std::tuple<int, int, int>> entries_here;
        for (std::int32_t s = at(ip_crack_ptr, j); s < at(ip_crack_ptr, j + 1); ++s) {
            const std::int64_t w = 4 * std::int64_t{s - 1};
            const int e = at(ip_crack_list, w + 1), t = at(ip_crack_list, w + 2),
                      q = at(ip_crack_list, w + 3);
            EXPECT_EQ(at(ip_crack_list, w + 4), 0);
            entries_here.insert({e, t, q});
            // The node at that corner: for the hexahedra node layers, for the tetrahedron 17..
            nodes_here.insert(t == 1 ? -1 : at(ip_hexl_node, 8 * std::int64_t{e - 1} + q));
        }
        EXPECT_EQ(static_cast<std::int32_t>(entries_here.size()),
                  at(ip_crack_ptr, j + 1) - at(ip_crack_ptr, j));
        const std::int32_t node = *nodes_here.rbegin();
        if (node > 0) {
            EXPECT_EQ(nodes_here.size(), 1U) << "entries of one crack node at several nodes " << j;
            EXPECT_GT(node, previous);
            previous = node;
        }
        c.by_node[node > 0 ? node : -j] = entries_here;
    }
    return c;
}

TEST_F(Regularization, CrackListsHoldEachCornerPointAtItsNode) {
    build();
    const Crack c = crack_lists();
    // Hexahedra 1 and 2 (nodes 1..12) and the tetrahedron's four corners.
    EXPECT_EQ(c.nodes, 16);
    EXPECT_EQ(c.entries, 8 + 8 + 4);
    // A node of the shared face: one entry per hexahedron, each with its own corner point.
    const std::set<std::tuple<int, int, int>> node6 = {{1, 2, 6}, {2, 2, 2}};
    EXPECT_EQ(c.by_node.at(6), node6);
    EXPECT_EQ(c.by_node.at(1), (std::set<std::tuple<int, int, int>>{{1, 2, 1}}));
    EXPECT_EQ(c.by_node.at(12), (std::set<std::tuple<int, int, int>>{{2, 2, 8}}));
    EXPECT_EQ(c.by_node.count(13), 0U); // the elastic hexahedron's own nodes have none
    // The tetrahedron's four corners all name its single point.
    std::int32_t tet_nodes = 0;
    for (const auto& [node, entries] : c.by_node)
        if (node < 0) {
            ++tet_nodes;
            EXPECT_EQ(entries, (std::set<std::tuple<int, int, int>>{{1, 1, 1}}));
        }
    EXPECT_EQ(tet_nodes, 4);
}

TEST_F(Regularization, ModelWithoutCrackMaterialHasNoCrackNodes) {
    build(3);
    const Crack c = crack_lists();
    EXPECT_EQ(c.nodes, 0);
    EXPECT_EQ(c.entries, 0);
    EXPECT_EQ(at(ip_crack_ptr, 1), 1);
}

// The extremes over the corner points of a regularised hexahedron: the smallest and largest
// effective plastic strain; an element outside every group keeps its record.
TEST_F(Regularization, StrainExtremesCoverTheCornerPointsOfGroupedElements) {
    build();
    // Elastic (type 1) points with two variables: plastic strain, crack damage.
    material_type_table.history_count[1] = 2;
    material_type_table.plastic_strain[1] = 1;
    material_type_table.crack_damage[1] = 2;
    fill(solid_family(2).lochis, {1, 17, 33});
    std::vector<double> history(48, 0.0);
    const double eps[8] = {0.3, 0.1, 0.7, 0.2, 0.05, 0.4, 0.6, 0.25};
    for (int q = 0; q < 8; ++q) {
        history[static_cast<std::size_t>(32 + 2 * q)] = eps[q];
        history[static_cast<std::size_t>(32 + 2 * q + 1)] = 0.1 * q;
        history[static_cast<std::size_t>(2 * q)] = 9.0; // hexahedron 1: in no group
    }
    fill(solid_family(2).history, history);
    commands({{entity_part, 12}});
    regularization_setup();
    for (int w = 1; w <= 15; ++w)
        at(ip_reg_eps_hexl, w) = -1.0;
    regularization_strain_extremes();
    EXPECT_EQ(at(ip_reg_eps_hexl, 11), 0.05);
    EXPECT_EQ(at(ip_reg_eps_hexl, 12), 0.7);
    for (int w = 1; w <= 5; ++w)
        EXPECT_EQ(at(ip_reg_eps_hexl, w), -1.0) << w;
}

} // namespace
