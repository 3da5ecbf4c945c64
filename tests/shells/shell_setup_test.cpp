// The shells' part of the connectivity build: incidence lists, id maps, the shell list in
// increasing user id and the split into the two families with their history layout.

#include "build/element_checks.hpp"
#include "core/pool_fixture.hpp"
#include "core/run_state.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"
#include "shells/shell_setup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

using namespace tervane;

namespace {

template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& values) {
    db_resize(a, 0, static_cast<std::int64_t>(values.size()) - room(a));
    for (std::size_t k = 0; k < values.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = values[k];
}

class ShellSetup : public pooltest::PoolFixture {
  protected:
    // Six nodes (ids 101..106) and the ELEMENT_SHELL records in input order: ids 30
    // (quadrilateral), 10 (triangle), 20 (quadrilateral); one elastic part (id 1) with five
    // history variables per point.
    void SetUp() override {
        PoolFixture::SetUp();
        node_total = 6;
        node_id_max = 106;
        std::vector<std::int32_t> u2i(106, 0);
        for (int n = 1; n <= 6; ++n)
            u2i[static_cast<std::size_t>(99 + n)] = n;
        fill(ip_node_u2i, u2i);
        const std::vector<std::int32_t> records = {30, 1, 101, 102, 103, 104,  //
                                                   10, 1, 101, 102, 105, 105,  //
                                                   20, 1, 102, 105, 106, 103};
        fill(sub(ip_ikey, kElementShellCommand), records);
        keyword_counts[kElementShellCommand - 1] = 3;
        fill(ip_part_i2u, {1});
        fill(ip_part_matid, {1});
        fill(ip_mat_i2u, {1});
        fill(ip_mat_type, {1});
        part_total = 1;
        material_total = 1;
        fill(ip_part_rdata, std::vector<double>(kPartRealWords, 0.0));
        part_real(1, PartReal::shell_thickness) = 0.01;
        material_type_table.history_count[1] = 5;
    }

    void connect() {
        node_incidence_create();
        shell_nodes_setup();
        node_incidence_positions();
        duplicate_elements_check();
        shell_arrays_setup();
        node_incidence_close();
        shell_families_setup();
    }

    // The (index, type) pairs of node n's incidence list.
    static std::vector<std::pair<int, int>> pairs(int n) {
        std::vector<std::pair<int, int>> out;
        for (int k = at(ip_node_ccon1, n); k < at(ip_node_ccon1, n + 1); ++k)
            out.emplace_back(at(ip_node_ccon2, 2 * k - 1), at(ip_node_ccon2, 2 * k));
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ShellSetup, ShellsFollowTheirUserIdsAndSplitInThatOrder) {
    connect();
    ASSERT_EQ(element_counts.shell, 3);
    EXPECT_EQ(element_counts.shellt, 1);
    EXPECT_EQ(element_counts.shellq, 2);
    for (int s = 1; s <= 3; ++s)
        EXPECT_EQ(at(ip_shell_i2u, s), 10 * s);
    EXPECT_EQ(at(ip_shellt_to_shell, 1), 1);
    EXPECT_EQ(at(ip_shellq_to_shell, 1), 2);
    EXPECT_EQ(at(ip_shellq_to_shell, 2), 3);
    // The triangle keeps its three nodes; the shell list repeats the third.
    const std::vector<std::int32_t> tri = {1, 2, 5};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(at(ip_shellt_node, k + 1), tri[static_cast<std::size_t>(k)]);
    EXPECT_EQ(at(ip_shell_node, 4), 5);

    const struct {
        int id, index, type, position;
    } ids[] = {{10, 1, kShellTri, 2}, {20, 1, kShellQuad, 3}, {30, 2, kShellQuad, 1}};
    for (const auto& c : ids) {
        EXPECT_EQ(element_u2i_map.value(c.id, 1), c.index) << c.id;
        EXPECT_EQ(element_u2i_map.value(c.id, 2), c.type) << c.id;
        EXPECT_EQ(element_u2i_map.value(c.id, 3), c.type) << c.id;
        EXPECT_EQ(element_u2k_map.value(c.id, 1), c.position) << c.id;
        EXPECT_EQ(element_u2k_map.value(c.id, 2), kShellList) << c.id;
    }
}

TEST_F(ShellSetup, IncidenceListsHoldShellListIndicesAndDistinctCorners) {
    connect();
    // 4 + 3 + 4 corners: the triangle's repeated node counts once.
    EXPECT_EQ(at(ip_node_ccon1, 7), 12);
    using P = std::vector<std::pair<int, int>>;
    EXPECT_EQ(pairs(1), (P{{1, 100}, {3, 100}}));
    EXPECT_EQ(pairs(2), (P{{1, 100}, {2, 100}, {3, 100}}));
    EXPECT_EQ(pairs(5), (P{{1, 100}, {2, 100}}));
    EXPECT_EQ(pairs(6), (P{{2, 100}}));
}

TEST_F(ShellSetup, HistoryBlocksAndPointThicknesses) {
    connect();
    // Five variables at 20 points: 100 words per quadrilateral, 75 per triangle.
    EXPECT_EQ(at(ip_shellq_lochis, 1), 1);
    EXPECT_EQ(at(ip_shellq_lochis, 2), 101);
    EXPECT_EQ(at(ip_shellq_lochis, 3), 201);
    EXPECT_EQ(at(ip_shellt_lochis, 2), 76);
    EXPECT_GE(room(ip_shellq_history), 200);
    EXPECT_NEAR(at(ip_shellt_thick, 1), 0.05 * 0.01, 1e-10);
    EXPECT_NEAR(at(ip_shellt_thick, 7), 0.355555 * 0.01, 1e-9);
}

} // namespace
