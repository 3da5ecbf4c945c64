#include "part_set_fixture.hpp"

#include "model/material_type_table.hpp"
#include "build/connectivity_phase.hpp"
#include "build/element_checks.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/node_tables.hpp"

#include <gmock/gmock.h>

#include <chrono>
#include <ctime>

using namespace tervane;
using namespace modeltest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using V = std::vector<std::int32_t>;

namespace {

// The element commands read, then the connectivity phase as the model build runs it.
class ElementTables : public CommandDataFixture {
  protected:

    // Nodes 1..n on a line (x = id).
    static void nodes(std::int32_t n) {
        for (std::int32_t id = 1; id <= n; ++id)
            add(cmd::kNode, {id}, {double(id), 0.0, 0.0, 0.0, 0.0});
    }
    // A node at (x, y, z) with the next id.
    static std::int32_t node_at(double x, double y, double z) {
        const std::int32_t id = cmd::count(cmd::kNode) + 1;
        add(cmd::kNode, {id}, {x, y, z, 0.0, 0.0});
        return id;
    }
    // One element record of solid type t: id, part, nodes, padded with 0 to the record width.
    static void element(std::int32_t t, std::int32_t id, std::int32_t part, V node_ids) {
        V ints{id, part};
        ints.insert(ints.end(), node_ids.begin(), node_ids.end());
        ints.resize(static_cast<std::size_t>(element_record_width(t)), 0);
        add(element_command(t), ints);
    }
    // The early set-up and the connectivity phase.
    static void build(const V& part_ids = {1}) {
        node_id_check();
        node_table_build();
        for (std::int32_t id : part_ids)
            part({id}, 0);
        std::vector<std::int32_t> taken;
        part_count();
        part_u2i_build(taken);
        element_counts_from_commands();
        element_id_max_set();
        connectivity_phase_begin();
        connectivity_phase_end();
    }
    static V ints(NamedArray<Pool::i> a, std::int64_t first, std::int64_t n) {
        V v;
        for (std::int64_t j = first; j < first + n; ++j)
            v.push_back(at(a, j));
        return v;
    }
    // (index, type) pairs around node n.
    static V around(std::int32_t n) {
        std::int64_t first = 0, end = 0;
        node_incidence_range(n, first, end);
        V v;
        for (std::int64_t j = first; j < end; ++j) {
            std::int32_t e = 0, t = 0;
            node_incidence_entry(j, e, t);
            v.insert(v.end(), {e, t});
        }
        return v;
    }
    static double size_cap(std::int32_t e, std::int32_t t) {
        const NamedArray<Pool::r> arrays[9] = {ip_tetl_size_sf, ip_hexl_size_sf, ip_tetq_size_sf,
                                               ip_hexq_size_sf, ip_tetc_size_sf, ip_hexc_size_sf,
                                               ip_pril_size_sf, ip_priq_size_sf, ip_pric_size_sf};
        const std::int32_t width[10] = {0, 2, 4, 2, 4, 2, 4, 3, 3, 3};
        return at(arrays[t - 1], std::int64_t{e} * width[t]);
    }
};

TEST_F(ElementTables, FamiliesAreInPartOrderThenIdOrder) {
    nodes(12);
    element(2, 30, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    element(2, 20, 1, {5, 6, 7, 8, 9, 10, 11, 12});
    element(2, 10, 2, {9, 10, 11, 12, 1, 2, 3, 4});
    element(1, 40, 1, {1, 2, 3, 9});
    build({1, 2});
    EXPECT_EQ(element_id_max, 40);
    EXPECT_EQ(element_count(2), 3);
    EXPECT_EQ(element_count(1), 1);
    EXPECT_THAT(ints(ip_hexl_i2u, 1, 3), ElementsAre(20, 10, 30));
    EXPECT_THAT(ints(ip_hexl_pid, 1, 3), ElementsAre(1, 2, 2));
    EXPECT_THAT(ints(ip_hexl_node, 9, 8), ElementsAre(9, 10, 11, 12, 1, 2, 3, 4));
    // Id maps: (index, type, type) and (record position, input type).
    EXPECT_THAT(ints(ip_element_u2i, 3 * 29 + 1, 3), ElementsAre(3, 2, 2));
    EXPECT_THAT(ints(ip_element_u2i, 3 * 39 + 1, 3), ElementsAre(1, 1, 1));
    EXPECT_THAT(ints(ip_element_u2i, 3 * 14 + 1, 3), ElementsAre(0, 0, 0));
    EXPECT_THAT(ints(ip_element_u2k, 2 * 9 + 1, 2), ElementsAre(3, 2));
    // Incidence: node 1 is a corner of hexahedra 30 and 10 and of the tetrahedron, entered
    // from the last record back; node 4 of the two hexahedra only.
    EXPECT_THAT(around(1), ElementsAre(2, 2, 3, 2, 1, 1));
    EXPECT_THAT(around(4), ElementsAre(2, 2, 3, 2));
    EXPECT_THAT(around(12), ElementsAre(2, 2, 1, 2));
    EXPECT_EQ(at(ip_node_ccon1, 13), 4 + 3 * 8 + 1);
    // Groups of one part: hexahedra 1 | 2-3, the tetrahedron alone.
    EXPECT_EQ(solid_group_counts[1], 2);
    EXPECT_THAT(ints(ip_solid_group, 1, 10), ElementsAre(1, 1, 1, 1, 1, 1, 1, 1, 1, 1));
    EXPECT_THAT(ints(ip_solid_group, 11, 10), ElementsAre(2, 2, 1, 1, 1, 1, 1, 1, 1, 1));
    EXPECT_THAT(ints(ip_solid_group, 21, 10), ElementsAre(2, 4, 1, 1, 1, 1, 1, 1, 1, 1));
    EXPECT_EQ(solid_point_total, 3 * 8 + 1);
    // Family arrays sized by count and points.
    EXPECT_EQ(room(ip_hexl_stress), 6 * 3 * 8);
    EXPECT_EQ(room(ip_hexl_size_sf), 3 * 4);
    EXPECT_EQ(room(ip_hexl_cluster_id), 3 * 3);
    EXPECT_EQ(room(ip_tetl_dxi_dx), 12);
    EXPECT_EQ(room(ip_hexl_dmgb), 0); // not asked for
}

TEST_F(ElementTables, SizeCapFollowsTheLoneCorners) {
    // A hexahedron alone (8 lone corners) and two sharing a face (4 lone corners each).
    nodes(20);
    element(2, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    element(2, 2, 1, {9, 10, 11, 12, 13, 14, 15, 16});
    element(2, 3, 1, {13, 14, 15, 16, 17, 18, 19, 20});
    build();
    EXPECT_EQ(element_lone_corner_count(1, 2), 8);
    EXPECT_EQ(size_cap(1, 2), 0.75);
    EXPECT_EQ(element_lone_corner_count(2, 2), 4);
    EXPECT_EQ(size_cap(2, 2), 1.0);
    EXPECT_EQ(size_cap(3, 2), 1.0);
    // A lower cap stays, a higher one does not raise it; other codes are ignored.
    element_size_sf_limit(2, 2, 0.5);
    element_size_sf_limit(2, 2, 0.9);
    element_size_sf_limit(2, 100, 0.1);
    EXPECT_EQ(size_cap(2, 2), 0.5);
}

TEST_F(ElementTables, StandAloneCapsByFamily) {
    // Each element alone: all its corners are lone. The quadratic pentahedron, given only its
    // corners (the other nodes 0, numbered later), never gets the cap.
    const struct {
        std::int32_t type, corners;
        double cap;
    } cases[] = {{1, 4, 0.75}, {7, 6, 0.75}, {8, 6, 1.0}, {3, 4, 0.75}};
    std::int32_t next = 1, id = 1;
    for (const auto& c : cases) {
        V corner_ids;
        for (std::int32_t k = 0; k < c.corners; ++k)
            corner_ids.push_back(next++);
        element(c.type, id++, 1, corner_ids);
    }
    nodes(next - 1);
    build();
    for (const auto& c : cases) {
        EXPECT_EQ(size_cap(1, c.type), c.cap) << c.type;
        EXPECT_EQ(element_count(c.type), 1);
    }
    // The zero node places of the higher-order elements stay 0.
    EXPECT_THAT(ints(ip_tetq_node, 1, 10), ElementsAre(17, 18, 19, 20, 0, 0, 0, 0, 0, 0));
}

TEST_F(ElementTables, HistoryOffsetsFollowTheMaterial) {
    nodes(8);
    element(1, 1, 1, {1, 2, 3, 4});
    element(1, 2, 2, {2, 3, 4, 5});
    element(1, 3, 1, {3, 4, 5, 6});
    element(2, 4, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    // Part 1 has material 1 of type 3 (5 history words per point), part 2 none.
    material_type_table.history_count[3] = 5;
    node_id_check();
    node_table_build();
    part({1}, 1);
    part({2}, 0);
    std::vector<std::int32_t> taken;
    part_count();
    part_u2i_build(taken);
    db_resize(ip_part_matid, 0, std::max<std::int64_t>(0, 2 - room(ip_part_matid)));
    at(ip_part_matid, 1) = 1;
    at(ip_part_matid, 2) = 2;
    material_total = 1;
    db_resize(ip_mat_type, 0, 1);
    at(ip_mat_type, 1) = 3;
    element_counts_from_commands();
    element_id_max_set();
    connectivity_phase_begin();
    connectivity_phase_end();
    EXPECT_EQ(solid_history_size[0], 2 * 5);
    EXPECT_EQ(solid_history_size[1], 8 * 5);
    const auto offsets = [](NamedArray<Pool::l> a, std::int64_t n) {
        std::vector<std::int64_t> v;
        for (std::int64_t j = 1; j <= n; ++j)
            v.push_back(at(a, j));
        return v;
    };
    // Tetrahedra in part order: 1, 3 (part 1), then 2 (part 2, no history).
    EXPECT_THAT(ints(ip_tetl_i2u, 1, 3), ElementsAre(1, 3, 2));
    EXPECT_THAT(offsets(ip_tetl_lochis, 3), ElementsAre(1, 6, 0));
    EXPECT_THAT(offsets(ip_hexl_lochis, 1), ElementsAre(1));
    EXPECT_EQ(room(ip_tetl_history), 10);
    EXPECT_EQ(room(ip_hexl_history), 40);
}

TEST_F(ElementTables, OrderChangeMovesCountsAndKeepsCorners) {
    nodes(30);
    element(5, 7, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    element(1, 8, 1, {21, 22, 23, 24});
    node_id_check();
    node_table_build();
    part({1}, 0);
    std::vector<std::int32_t> taken;
    part_count();
    part_u2i_build(taken);
    element_counts_from_commands();
    element_id_max_set();
    connectivity_phase_begin();
    // The order change, as the polynomial-order set-up leaves it: cubic 7 lowered to linear,
    // linear 8 raised to quadratic.
    duplicate_elements_check();
    at(ip_element_u2i, 3 * 6 + 3) = 1;
    at(ip_element_u2i, 3 * 7 + 3) = 3;
    element_type_counts_update();
    EXPECT_EQ(element_count(5), 0);
    EXPECT_EQ(element_count(1), 1);
    EXPECT_EQ(element_count(3), 1);
    solid_family_arrays_create(1);
    std::array<std::int64_t, 9> history{};
    std::int32_t largest_part = 0;
    element_tables_build(history, largest_part);
    EXPECT_EQ(largest_part, 1);
    EXPECT_THAT(ints(ip_tetl_node, 1, 4), ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(ints(ip_tetq_node, 1, 10), ElementsAre(21, 22, 23, 24, 0, 0, 0, 0, 0, 0));
    EXPECT_THAT(ints(ip_element_u2i, 3 * 7 + 1, 3), ElementsAre(1, 3, 3));
}

TEST_F(ElementTables, RecordAccessorsAndPentahedronRepair) {
    nodes(8);
    element(7, 1, 1, {1, 2, 3, 4, 5, 5, 6, 0}); // fifth and sixth equal: seventh field is node 6
    element(7, 2, 1, {1, 2, 3, 4, 5, 6, 0, 0});
    V got(6);
    std::int32_t id = 0, part_id = 0;
    element_record_get(1, 7, id, part_id, got.data());
    EXPECT_THAT(got, ElementsAre(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(element_record_word(7, 1, 8), 5); // the record itself unchanged
    element_record_set(2, 7, 9, 3, V{8, 7, 6, 5, 4, 3}.data());
    element_record_get(2, 7, id, part_id, got.data());
    EXPECT_EQ(id, 9);
    EXPECT_EQ(part_id, 3);
    EXPECT_THAT(got, ElementsAre(8, 7, 6, 5, 4, 3));
    // The connectivity check repairs the record in place.
    node_id_check();
    node_table_build();
    element_counts_from_commands();
    element_id_max_set();
    node_incidence_create();
    element_connectivity_check();
    EXPECT_EQ(element_record_word(7, 1, 8), 6);
}

TEST_F(ElementTables, IdRangeAndConnectivityStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        std::int32_t type, id;
        V nodes;
        const char* text;
    } cases[] = {
        {2,
         500000001,
         {1, 2, 3, 4, 5, 6, 7, 8},
         "ELEMENT_SOLID at line 10,1 in file model.k\n "
         "Element ID must be below 500,000,000 "
         "\\(500000001\\)"},
        {1,
         3,
         {1, 2, 3, 2},
         "ELEMENT_LTET at line 10,1 in file model.k\n Collapsed element \\(3\\)"},
        {1,
         3,
         {1, 2, 99, 4},
         "ELEMENT_LTET at line 10,5 in file model.k\n Invalid node ID \\(99\\)"},
        {9,
         3,
         {1, 2, 3, 4, 99, 6},
         "ELEMENT_CPRISM at line 10,7 in file model.k\n Bad nodal "
         "connectivity of element \\(3\\)"},
        // A node beyond the corners is checked with the tables.
        {3,
         3,
         {1, 2, 3, 4, 5, 6, 7, 8, 99},
         "ELEMENT_QTET at line 10,11 in file model.k\n "
         "Invalid node ID \\(99\\)"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                nodes(8);
                element(c.type, c.id, 1, c.nodes);
                build();
            },
            ::testing::ExitedWithCode(1), c.text)
            << c.type;
    }
    // Exactly at the limit, and any shell id, pass.
    nodes(8);
    element(2, 500000000, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    add(kElementShellCommand, {600000000, 1, 1, 2, 3, 4});
    element_id_max_set();
    EXPECT_EQ(element_id_max, 600000000);
}

TEST_F(ElementTables, UnknownPartStopsOrFallsBackInCheckMode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    nodes(8);
    element(1, 1, 1, {1, 2, 3, 4});
    element(1, 2, 5, {5, 6, 7, 8});
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            build();
        },
        ::testing::ExitedWithCode(1),
        "ELEMENT_LTET at line 20,2 in file model.k\n Invalid part ID");
    check_mask = 1;
    build();
    EXPECT_EQ(element_part_fallback, 2);
    EXPECT_THAT(ints(ip_tetl_pid, 1, 2), ElementsAre(1, 1));
    EXPECT_EQ(element_part_id_max, 5);
}

TEST_F(ElementTables, DuplicateIdsStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    nodes(8);
    element(1, 4, 1, {1, 2, 3, 4});
    element(2, 4, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            build();
        },
        ::testing::ExitedWithCode(1),
        "\n\nError in command \\*ELEMENT_SOLID\nThe model contains duplicated element ID's "
        "\\(see tervane.info\\)\n\n");
}

// Hexahedra of a structured block of part 1, cells of length dx along x and 1 across.
class OverlapBlock : public ElementTables {
  protected:
    static void block(std::int32_t nx, std::int32_t ny, std::int32_t nz, double dx = 1.0) {
        const auto id = [=](std::int32_t i, std::int32_t j, std::int32_t k) {
            return 1 + i + (nx + 1) * (j + (ny + 1) * k);
        };
        // Stored in one piece per command: a block this size grows the pools once.
        V node_ids, element_words;
        std::vector<double> xyz;
        for (std::int32_t k = 0; k <= nz; ++k)
            for (std::int32_t j = 0; j <= ny; ++j)
                for (std::int32_t i = 0; i <= nx; ++i) {
                    node_ids.push_back(id(i, j, k));
                    xyz.insert(xyz.end(), {i * dx, double(j), double(k), 0.0, 0.0});
                }
        std::int32_t e = 0;
        for (std::int32_t k = 0; k < nz; ++k)
            for (std::int32_t j = 0; j < ny; ++j)
                for (std::int32_t i = 0; i < nx; ++i)
                    element_words.insert(element_words.end(),
                                         {++e, 1, id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k),
                                          id(i, j + 1, k), id(i, j, k + 1), id(i + 1, j, k + 1),
                                          id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)});
        bulk(cmd::kNode, node_ids, xyz, static_cast<std::int32_t>(node_ids.size()));
        bulk(element_command(2), element_words, {}, e);
    }
    // Count instances of keyword k with these integers and reals, appended in one piece.
    static void bulk(int k, const V& ints, const std::vector<double>& reals, std::int32_t count) {
        db_append(ip_ikey, k, ints.data(), static_cast<std::int32_t>(ints.size()));
        if (!reals.empty())
            db_append(ip_rkey, k, reals.data(), static_cast<std::int32_t>(reals.size()));
        keyword_counts[static_cast<std::size_t>(k - 1)] += count;
    }
};

TEST_F(OverlapBlock, CoincidentElementsOfOnePartStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    block(3, 2, 2);
    // A copy of element 5 in part 1, of element 6 in part 2, a tetrahedron on element 7's
    // corners (another family is never compared).
    element(2, 100, 1, {6, 7, 11, 10, 18, 19, 23, 22});
    element(2, 101, 2, {7, 8, 12, 11, 19, 20, 24, 23});
    element(1, 102, 1, {7, 8, 12, 19});
    element(1, 103, 1, {8, 9, 13, 20});
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            build({1, 2});
            overlapping_elements_check();
        },
        ::testing::ExitedWithCode(1), "\n\nError: Overlapping elements \\(see tervane.info\\)");
    build({1, 2});
    // With the copy moved to part 2 the block passes (ids 1-12 and 100 of part 1 come first).
    ASSERT_EQ(at(ip_hexl_i2u, 13), 100);
    at(ip_hexl_pid, 13) = 2;
    overlapping_elements_check();
}

TEST_F(OverlapBlock, LargeBlockIsCheckedQuickly) {
    // Two long layers of 150 x 150 hexahedra: each layer shares one bin of the sort axis, so
    // comparing every pair of a bin would take 2.5e8 comparisons per layer. Only what the
    // check reads is filled: nodes, element nodes, ids and parts.
    constexpr std::int32_t nx = 2, ny = 150, nz = 150;
    const auto id = [](std::int32_t i, std::int32_t j, std::int32_t k) {
        return 1 + i + (nx + 1) * (j + (ny + 1) * k);
    };
    db_resize(ip_node_coord, 0, 3 * std::int64_t{nx + 1} * (ny + 1) * (nz + 1));
    for (std::int32_t k = 0; k <= nz; ++k)
        for (std::int32_t j = 0; j <= ny; ++j)
            for (std::int32_t i = 0; i <= nx; ++i) {
                const std::int64_t n = id(i, j, k);
                at(ip_node_coord, 3 * n - 2) = 1000.0 * i;
                at(ip_node_coord, 3 * n - 1) = j;
                at(ip_node_coord, 3 * n) = k;
            }
    const std::int32_t count = nx * ny * nz;
    element_counts.solid[1] = count;
    db_resize(ip_hexl_node, 0, 8 * std::int64_t{count});
    db_resize(ip_hexl_i2u, 0, count);
    db_resize(ip_hexl_pid, 0, count);
    std::int32_t e = 0;
    for (std::int32_t k = 0; k < nz; ++k)
        for (std::int32_t j = 0; j < ny; ++j)
            for (std::int32_t i = 0; i < nx; ++i) {
                ++e;
                at(ip_hexl_i2u, e) = e;
                at(ip_hexl_pid, e) = 1;
                const V corners{id(i, j, k),
                                id(i + 1, j, k),
                                id(i + 1, j + 1, k),
                                id(i, j + 1, k),
                                id(i, j, k + 1),
                                id(i + 1, j, k + 1),
                                id(i + 1, j + 1, k + 1),
                                id(i, j + 1, k + 1)};
                for (std::int32_t c = 0; c < 8; ++c)
                    at(ip_hexl_node, 8 * std::int64_t{e - 1} + c + 1) =
                        corners[static_cast<std::size_t>(c)];
            }
    // CPU time, not wall time: the check runs on this thread only, and a loaded machine must
    // not fail the test.
    const std::clock_t start = std::clock();
    overlapping_elements_check();
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr double kLimit = 10.0; // instrumented builds run several times slower
#else
    constexpr double kLimit = 1.0;
#endif
    EXPECT_LT(seconds, kLimit);
}

TEST_F(ElementTables, BadElementsReportedUpToTen) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Eleven hexahedra with one zero node each.
    element_counts.solid[1] = 11;
    db_resize(ip_hexl_node, 0, 8 * 11);
    db_resize(ip_hexl_i2u, 0, 11);
    for (std::int32_t e = 1; e <= 11; ++e) {
        at(ip_hexl_i2u, e) = 100 + e;
        for (std::int32_t k = 1; k <= 7; ++k)
            at(ip_hexl_node, 8 * std::int64_t{e - 1} + k) = k;
    }
    std::string expected;
    for (std::int32_t e = 1; e <= 10; ++e)
        expected += "Error: Bad element with ID=" + std::to_string(100 + e) + "\n";
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            bad_element_check();
        },
        ::testing::ExitedWithCode(1), "^" + expected + "$");
    for (std::int32_t e = 1; e <= 11; ++e)
        at(ip_hexl_node, 8 * std::int64_t{e}) = 8;
    bad_element_check();
}

} // namespace
