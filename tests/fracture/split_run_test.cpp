// The run-time services of node splitting on two separated hexahedra: copy normals and the
// representative map, the node and face queries, the flood fill over copy rows, the face records
// through the representatives and the cohesive forces between an opened face pair.

#include "model/mesh_fixture.hpp"

#include "build/faces_edges_phase.hpp"
#include "fracture/split_run.hpp"
#include "fracture/split_setup.hpp"
#include "model/element_connectivity.hpp"
#include "core/run_phase.hpp"
#include "model/shape_value_tables.hpp"
#include "model/feature_counts.hpp"
#include "model/material_type_table.hpp"
#include "model/parts.hpp"
#include "model/user_exports.hpp"
#include "model/part_reals.hpp"
#include "model/solid_families.hpp"

#include <gmock/gmock.h>

namespace meshtest {
namespace {

double dissipated = 0.0;
void dissipation_take(double e) {
    dissipated += e;
}

class SplitRun : public MeshModel {
  protected:
    // Hexahedron 1 on [0, 1], hexahedron 2 on [1, 2]; the four nodes of x = 1 are separated
    // into groups (base node of element 1 first, its copy in element 2).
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
        element_u2i_map.build(ids);
        for (std::int32_t e = 1; e <= 2; ++e) {
            element_u2i_map.word(element_u2i_map.slot(2000 + e), 1) = e;
            element_u2i_map.word(element_u2i_map.slot(2000 + e), 2) = 2;
            element_u2i_map.word(element_u2i_map.slot(2000 + e), 3) = 2;
        }
        std::vector<std::int32_t> ptr{1}, list;
        for (auto [base, copy] : pairs) {
            for (auto [n, e] : {std::pair{base, 2001}, std::pair{copy, 2002}}) {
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
        fill(ip_split_idata, std::vector<std::int32_t>(40, 0));
        for (std::int32_t g = 1; g <= 4; ++g)
            at(ip_split_idata, 10LL * (g - 1) + 1) = 1;
        split_group_count = 4;
        split_arrays_after_faces(node_total);
        const std::int32_t n = node_total;
        std::vector<std::int32_t> identity(static_cast<std::size_t>(n));
        for (std::int32_t k = 1; k <= n; ++k)
            identity[static_cast<std::size_t>(k - 1)] = k;
        fill(ip_split_n2m, identity);
        fill(ip_node_ext, std::vector<std::int32_t>(static_cast<std::size_t>(n), 0));
        fill(ip_node_free, std::vector<std::int32_t>(static_cast<std::size_t>(n), 0));
        fill(ip_node_norm, std::vector<double>(3 * static_cast<std::size_t>(n), 0.0));
        fill(ip_node_force, std::vector<double>(3 * static_cast<std::size_t>(n), 0.0));
        const auto faces = static_cast<std::size_t>(face_total);
        fill(ip_face_ext, std::vector<std::int32_t>(faces, 0));
        fill(ip_face_norm, std::vector<double>(3 * faces, 0.0));
        fill(ip_face_center, std::vector<double>(3 * faces, 0.0));
        fill(ip_face_area, std::vector<double>(faces, 1.0));
        fill(ip_split_csoft, std::vector<double>(5 * faces, 0.0));
        for (std::int32_t f = 1; f <= face_total && twin_a == 0; ++f)
            if (at(ip_split_face_neigh, f) > f) twin_a = f, twin_b = at(ip_split_face_neigh, f);
    }
    // What the crack driver reads besides the split arrays: failure flags, deformation
    // gradients stretched along x (the strain-based crack normal is then x), point positions
    // (hexahedron shape values at the 2 x 2 x 2 points), part 1 with its reals, and nodal
    // masses, forces and velocities. Every group splits strain-based and is pending; time is past
    // the start, so levels are not reset from the damage.
    void driver_ready() {
        fill(solid_family(2).fail, {0, 0});
        std::vector<double> F;
        for (int k = 0; k < 16; ++k)
            F.insert(F.end(), {1.1, 0, 0, 0, 1.0, 0, 0, 0, 1.0});
        fill(solid_family(2).fmat, F);
        fill(solid_family(2).pid, {1, 1});
        part_total = 1;
        fill(ip_part_rdata, std::vector<double>(kPartRealWords, 0.0));
        const double g = 1.0 / std::sqrt(3.0);
        const int sign[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
        double* hex = shape_value_table(2);
        for (int n = 0; n < 8; ++n)
            for (int q = 0; q < 8; ++q) {
                double v = 1.0;
                for (int c = 0; c < 3; ++c)
                    v *= (1.0 + sign[n][c] * sign[q][c] * g) / 2.0;
                hex[n * 8 + q] = v;
            }
        const auto n3 = 3 * static_cast<std::size_t>(node_total);
        fill(ip_node_mass, std::vector<double>(static_cast<std::size_t>(node_total), 2.0));
        fill(ip_node_acc, std::vector<double>(n3, 0.0));
        fill(ip_node_velo, std::vector<double>(n3, 0.0));
        fill(ip_split_rdata, std::vector<double>(60, 0.0));
        for (std::int32_t k = 1; k <= 4; ++k) {
            at(ip_split_idata, 10LL * (k - 1) + 2) = 2;
            at(ip_split_idata, 10LL * (k - 1) + 8) = 1;
            at(ip_split_rdata, 15LL * (k - 1) + 14) = 1.0;
        }
        split_copy_positions_setup();
        time_data[kCurrentTime] = 1.0e-6;
    }
    static double& damage(std::int32_t r) { return at(ip_split_dmg, 2LL * r - 1); }

    static std::int32_t& row(std::int32_t r, int w) { return at(ip_split_list, 12LL * (r - 1) + w); }
    static std::int32_t& pieces(std::int32_t g) { return at(ip_split_idata, 10LL * (g - 1) + 1); }
    static double& normal(std::int32_t n, int c) { return at(ip_node_norm, 3LL * (n - 1) + c + 1); }

    // (base, copy): nodes 2, 3, 6, 7 of element 1 and 9, 12, 13, 16 of element 2.
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs{{2, 9}, {3, 12}, {6, 13}, {7, 16}};
    std::int32_t twin_a = 0, twin_b = 0; // the separated faces, twin_a < twin_b
};

TEST_F(SplitRun, QueriesAnswerForTheGroupWhileItIsIntact) {
    EXPECT_EQ(split_node_master(9), 2);
    EXPECT_EQ(split_node_master(2), 2);
    EXPECT_EQ(split_node_master(1), 1); // no group
    EXPECT_EQ(split_face_neighbour(twin_a), twin_b);
    pieces(1) = 2;
    EXPECT_EQ(split_node_master(9), 9);
    split_group_count = 0;
    EXPECT_EQ(split_node_master(12), 12);
    EXPECT_EQ(split_face_neighbour(twin_a), 0);
}

TEST_F(SplitRun, CopyNormalsAndRepresentatives) {
    // Every copy points along x and y by halves; group 1 (nodes 2, 9) lies at the surface.
    for (auto [base, copy] : pairs) {
        normal(base, 0) = 3.0;
        normal(copy, 1) = 4.0;
    }
    at(ip_node_ext, 2) = at(ip_node_ext, 3) = at(ip_node_ext, 6) = 1;
    // Group 1 intact: one normal, both copies represented by the base.
    // Group 2 split in two: each copy keeps its own (normalised) normal and answers for itself.
    row(3, 2) = 1, row(4, 2) = 2, pieces(2) = 2;
    // Group 3: the copy's row removed (failed element): it maps to itself.
    row(6, 2) = 0;
    // Group 4 is interior (its base is neither external nor free): only the map changes, even
    // after the group split.
    row(8, 2) = 2, pieces(4) = 2;
    at(ip_split_n2m, 16) = 16;
    split_copy_normals();

    EXPECT_EQ(at(ip_split_n2m, 9), 2);
    EXPECT_DOUBLE_EQ(normal(9, 0), 0.6);
    EXPECT_DOUBLE_EQ(normal(9, 1), 0.8);
    EXPECT_DOUBLE_EQ(normal(2, 0), 0.6);
    EXPECT_EQ(at(ip_split_n2m, 12), 12);
    EXPECT_EQ(at(ip_split_n2m, 3), 3);
    EXPECT_DOUBLE_EQ(normal(3, 0), 1.0);
    EXPECT_DOUBLE_EQ(normal(12, 1), 1.0);
    EXPECT_EQ(at(ip_split_n2m, 13), 13);
    EXPECT_EQ(at(ip_split_n2m, 6), 6);
    EXPECT_EQ(at(ip_split_n2m, 16), 7);
    EXPECT_DOUBLE_EQ(normal(16, 1), 4.0);

    // A free copy keeps its normal and its map entry.
    at(ip_node_free, 9) = 1;
    normal(9, 0) = 0.0, normal(9, 1) = 5.0;
    at(ip_split_n2m, 9) = 9;
    split_copy_normals();
    EXPECT_DOUBLE_EQ(normal(9, 1), 5.0);
    EXPECT_EQ(at(ip_split_n2m, 9), 9);
}

TEST_F(SplitRun, FloodFillCrossesOnlyClosedFaces) {
    const std::int32_t rows[] = {1, 2}; // base and copy of group 1, on either side of the twins
    std::int32_t state[2] = {7, 7};
    const std::int32_t* map = ptr(ip_split_face_neigh);
    split_side_flood_fill(map, 0, 0, ptr(ip_face_ext), rows, state, 0);
    EXPECT_EQ(state[0], 2);

    split_side_flood_fill(map, 0, 0, ptr(ip_face_ext), rows, state, 2);
    EXPECT_THAT(state, ::testing::ElementsAre(3, 3));

    at(ip_face_ext, twin_a) = at(ip_face_ext, twin_b) = 1;
    split_side_flood_fill(map, 0, 0, ptr(ip_face_ext), rows, state, 2);
    EXPECT_THAT(state, ::testing::ElementsAre(3, 0));
    // Seed by row id: the second seed id when the first names no entry.
    split_side_flood_fill(map, 99, 2, ptr(ip_face_ext), rows, state, 2);
    EXPECT_THAT(state, ::testing::ElementsAre(0, 3));
}

TEST_F(SplitRun, ForcesOfAPieceGatherOnItsTiedCopy) {
    fill(ip_merge_n2f, std::vector<std::int32_t>(static_cast<std::size_t>(node_total), 0));
    for (std::int32_t n = 1; n <= node_total; ++n)
        at(ip_node_force, 3LL * (n - 1) + 1) = n;
    // Group 1: copy 9 tied by a merge takes its piece's forces. Group 2: nobody tied, forces
    // stay. Group 3 split in two: the tied copy's piece holds only itself.
    at(ip_merge_n2f, 9) = 1;
    at(ip_merge_n2f, 13) = 2;
    row(6, 2) = 2, pieces(3) = 2;
    split_node_gather(ptr(ip_node_force));
    EXPECT_EQ(at(ip_node_force, 3LL * (9 - 1) + 1), 11.0);
    EXPECT_EQ(at(ip_node_force, 3LL * (2 - 1) + 1), 0.0);
    EXPECT_EQ(at(ip_node_force, 3LL * (3 - 1) + 1), 3.0);
    EXPECT_EQ(at(ip_node_force, 3LL * (12 - 1) + 1), 12.0);
    EXPECT_EQ(at(ip_node_force, 3LL * (6 - 1) + 1), 6.0);
    EXPECT_EQ(at(ip_node_force, 3LL * (13 - 1) + 1), 13.0);
}

TEST_F(SplitRun, FaceRecordsThroughTheRepresentatives) {
    fill(ip_face_1_ns, std::vector<std::int32_t>(6 * static_cast<std::size_t>(face_total), -1));
    for (auto [base, copy] : pairs)
        at(ip_split_n2m, copy) = base;
    split_faces_remap(0);
    for (std::int32_t f = 1; f <= face_total; ++f)
        for (int w = 1; w <= 6; ++w) {
            const std::int32_t was = face_word(f, w);
            std::int32_t expect = was;
            for (auto [base, copy] : pairs)
                if (w <= 4 && was == copy) expect = base;
            EXPECT_EQ(at(ip_face_1_ns, 6LL * (f - 1) + w), expect) << f << " " << w;
        }
    // Without groups the records are copied as they stand.
    split_group_count = 0;
    split_faces_remap(0);
    for (std::int32_t f = 1; f <= face_total; ++f)
        for (int w = 1; w <= 6; ++w)
            EXPECT_EQ(at(ip_face_1_ns, 6LL * (f - 1) + w), face_word(f, w));
}

TEST_F(SplitRun, RowFiresAtItsLevelsThreshold) {
    struct Case {
        std::int32_t level;
        double increment, damage;
        bool fires;
    };
    const Case cases[] = {
        {0, 1.0, 0.999, false}, {0, 1.0, 1.0, true}, {1, 0.5, 1.49, false}, {1, 0.5, 1.5, true}};
    for (const Case& c : cases) {
        SetUp();
        driver_ready();
        at(ip_split_rdata, 14) = c.increment;
        row(1, 3) = row(2, 3) = c.level;
        damage(1) = c.damage;
        split_crack_driver(ptr(ip_node_mass));
        const std::int32_t area_faces = c.fires ? 2 : 0;
        EXPECT_EQ(pieces(1), c.fires ? 2 : 1) << c.damage;
        EXPECT_EQ(split_topology_changed, c.fires ? 1 : 0);
        EXPECT_EQ(at(ip_face_ext, twin_a) + at(ip_face_ext, twin_b), area_faces);
        EXPECT_DOUBLE_EQ(part_real(1, PartReal::crack_area), area_faces * 1.0);
        if (!c.fires) continue;
        // The copy whose point lies behind the crack plane (element 1's, at x < 1) left the
        // piece; both rows took part in one damage-driven split.
        EXPECT_EQ(row(1, 2), 2);
        EXPECT_EQ(row(2, 2), 1);
        EXPECT_EQ(row(1, 3), c.level + 1);
        EXPECT_EQ(row(2, 3), c.level + 1);
        EXPECT_EQ(at(ip_node_ext, 2) + at(ip_node_ext, 9), 2);
        // The opened pair was the only face joining the other groups' copies: they fall apart
        // in the same call.
        for (std::int32_t g = 2; g <= 4; ++g)
            EXPECT_EQ(pieces(g), 2) << g;
    }
}

// Material 1 of type 3 whose crack damage is history variable 1 of each point; the damage of
// element 1's point q is then at(history, q).
class SplitDamage : public SplitRun {
  protected:
    void SetUp() override {
        SplitRun::SetUp();
        driver_ready();
        fill(ip_part_matid, {1});
        fill(ip_mat_type, {3});
        fill(ip_mat_parm, std::vector<double>(kMatParmWords, 0.0));
        material_total = 1;
        material_type_table.history_count[3] = 1;
        material_type_table.crack_damage[3] = 1;
        fill(solid_family(2).lochis, {1, 9});
        fill(solid_family(2).history, std::vector<double>(16, 0.0));
        for (std::int32_t g = 1; g <= 4; ++g)
            at(ip_split_idata, 10LL * (g - 1) + 8) = 0;
    }
    // Row 1 is node 2 of element 1: its damage point is 2.
    static double& point_damage() { return at(solid_family(2).history, 2); }
    static double& parm(std::int32_t w) { return at(ip_mat_parm, w); }
    static std::int32_t pending() { return at(ip_split_idata, 8); }
};

TEST_F(SplitDamage, IncrementsAccumulateAndMarkTheGroup) {
    point_damage() = 0.6;
    split_damage_accumulate();
    EXPECT_DOUBLE_EQ(damage(1), 0.6);
    EXPECT_DOUBLE_EQ(at(ip_split_dmg, 2), 0.6);
    EXPECT_EQ(pending(), 0);
    // Only the new damage counts: a row that had 0.5 of its own gains 0.4.
    damage(1) = 0.5;
    point_damage() = 1.0;
    split_damage_accumulate();
    EXPECT_DOUBLE_EQ(damage(1), 0.9);
    EXPECT_EQ(pending(), 0);
    point_damage() = 1.1;
    split_damage_accumulate();
    EXPECT_DOUBLE_EQ(damage(1), 1.0);
    EXPECT_EQ(pending(), 1);

    // A failed element's row and a row without damage point keep D and L.
    for (int variant = 0; variant < 2; ++variant) {
        if (variant == 0) at(solid_family(2).fail, 1) = 1;
        if (variant == 1) at(solid_family(2).fail, 1) = 0, row(1, 6) = 0;
        point_damage() = 3.0;
        split_damage_accumulate();
        EXPECT_DOUBLE_EQ(damage(1), 1.0) << variant;
        EXPECT_DOUBLE_EQ(at(ip_split_dmg, 2), 1.1) << variant;
    }
}

TEST_F(SplitDamage, ToughnessRuleOnTheCrackFront) {
    parm(80) = 2;   // toughness rule with J in word 83
    parm(82) = 5.0; // Y
    parm(83) = 5.0; // J
    parm(91) = 1;   // random direction while the rule acts
    for (std::int32_t r = 1; r <= 8; ++r)
        row(r, 10) = 1;
    // No open face yet: no front edge, the row waits with D and L as they were.
    point_damage() = 0.1;
    split_damage_accumulate();
    EXPECT_EQ(damage(1), 0.0);
    EXPECT_EQ(at(ip_split_dmg, 2), 0.0);
    EXPECT_EQ(at(ip_split_idata, 5), 1);

    // The separated face of element 1 open: its edges are the front. The point next to node 2
    // lies 0.2113 sqrt(2) from the nearest edge through node 2.
    at(ip_face_ext, twin_a) = 1;
    double x[3] = {}, n[3] = {}, s = 0.0, h = 0.0;
    ip_coord_(1, 2, 2, x);
    split_front_distance(x, 1, 2, s, n, h);
    const double g = 1.0 / std::sqrt(3.0);
    EXPECT_NEAR(s, (0.5 - 0.5 * g) * std::sqrt(2.0), 1e-12);
    EXPECT_DOUBLE_EQ(h, 1.0); // area 1 over an edge of length 1
    split_damage_accumulate();
    const double tip = 22.0 * std::sqrt(s) * 0.1;
    EXPECT_NEAR(at(ip_split_ct_dmg, 2), tip, 1e-12);
    EXPECT_DOUBLE_EQ(damage(1), 0.1);
    EXPECT_EQ(pending(), tip >= 1.0 ? 1 : 0);

    // A negative toughness breaks the row at once.
    parm(83) = -1.0;
    point_damage() = 0.2;
    split_damage_accumulate();
    EXPECT_EQ(damage(1), 1.0);
    EXPECT_EQ(pending(), 1);
}

TEST_F(SplitRun, CopiesOfAPieceMoveAsOneNode) {
    driver_ready();
    for (std::int32_t k = 1; k <= 3; ++k) {
        at(ip_node_force, 3LL * (3 - 1) + k) = 1.0 * k; // base of group 2
        at(ip_node_force, 3LL * (12 - 1) + k) = 3.0;    // its copy
        at(ip_node_velo, 3LL * (3 - 1) + k) = 2.0;
    }
    at(ip_node_mass, 12) = 6.0;
    // Group 3's copies have no mass: they keep what they had.
    at(ip_node_mass, 6) = at(ip_node_mass, 13) = 0.0;
    at(ip_node_acc, 3LL * (6 - 1) + 1) = 7.0;
    split_crack_driver(ptr(ip_node_mass));
    for (std::int32_t k = 1; k <= 3; ++k) {
        const double total = 1.0 * k + 3.0;
        EXPECT_DOUBLE_EQ(at(ip_node_acc, 3LL * (3 - 1) + k), total / 8.0);
        EXPECT_DOUBLE_EQ(at(ip_node_acc, 3LL * (12 - 1) + k), total / 8.0);
        EXPECT_DOUBLE_EQ(at(ip_node_force, 3LL * (3 - 1) + k) + at(ip_node_force, 3LL * (12 - 1) + k),
                         total);
        EXPECT_DOUBLE_EQ(at(ip_node_velo, 3LL * (12 - 1) + k), 2.0 * 2.0 / 8.0);
    }
    EXPECT_EQ(at(ip_node_acc, 3LL * (6 - 1) + 1), 7.0);
    EXPECT_TRUE(std::isfinite(at(ip_node_acc, 3LL * (13 - 1) + 1)));
}

TEST_F(SplitRun, CohesiveTractionRisesThenSoftens) {
    ASSERT_GT(twin_a, 0);
    split_dissipation_sink_set(dissipation_take);
    const double W = 2.0, T = 10.0, critical = W / T, area = 0.5;
    at(ip_face_area, twin_a) = area;
    // twin_a faces +x (element 1's side at x = 1); its twin moves away along x by u.
    at(ip_face_norm, 3LL * (twin_a - 1) + 1) = 1.0;
    struct Case {
        bool open;
        double previous, u, traction, maximum;
    };
    const Case cases[] = {
        {true, 0.0, 0.1 * critical, 0.9 * T, 0.1 * critical},
        {true, 0.0, 0.05 * critical, 0.45 * T, 0.1 * critical}, // on the first rise
        {true, 0.0, 0.5 * critical, 0.5 * T, 0.5 * critical},
        {true, 0.0, critical, 0.0, critical},
        {true, 0.6 * critical, 0.3 * critical, 0.3 * critical * T * 0.4 / (0.6 * critical), 0.6 * critical},
        {true, 0.0, 1.1 * critical, 0.0, 0.0}, // beyond: no force, nothing stored
        {true, 0.0, -0.01, 0.0, 0.0},           // overlap: contact's business
        {false, 0.0, 0.5 * critical, 0.0, 0.0}, // crack not open there
    };
    for (const Case& c : cases) {
        std::fill(ptr(ip_node_force), ptr(ip_node_force) + 3 * node_total, 0.0);
        at(ip_face_ext, twin_a) = at(ip_face_ext, twin_b) = c.open ? 1 : 0;
        at(ip_split_csoft, 5LL * (twin_a - 1) + 1) = W;
        at(ip_split_csoft, 5LL * (twin_a - 1) + 2) = T;
        at(ip_split_csoft, 5LL * (twin_a - 1) + 3) = c.previous;
        at(ip_face_center, 3LL * (twin_b - 1) + 1) = c.u;
        split_cohesive_switch = 1;
        dissipated = 0.0;
        split_cohesive_forces();
        double fa = 0.0, fb = 0.0, other = 0.0;
        for (std::int32_t n = 1; n <= node_total; ++n) {
            const double fx = at(ip_node_force, 3LL * (n - 1) + 1);
            other += std::fabs(at(ip_node_force, 3LL * (n - 1) + 2));
            bool on_a = false, on_b = false;
            for (int k = 1; k <= 4; ++k)
                on_a |= face_word(twin_a, k) == n, on_b |= face_word(twin_b, k) == n;
            if (on_a) {
                fa += fx;
                EXPECT_NEAR(fx, c.traction * area / 4, 1e-12);
            }
            if (on_b) fb += fx;
        }
        EXPECT_NEAR(fa, c.traction * area, 1e-12) << c.u;
        EXPECT_NEAR(fb, -c.traction * area, 1e-12) << c.u;
        EXPECT_EQ(other, 0.0);
        if (c.maximum > 0.0) {
            EXPECT_NEAR(at(ip_split_csoft, 5LL * (twin_a - 1) + 3), c.maximum, 1e-15) << c.u;
            const double d0 = std::max(c.previous, 0.1 * critical);
            const double a = 1 - d0 / critical, b = 1 - c.maximum / critical;
            EXPECT_NEAR(dissipated, 0.5 * T * critical * area * (a * a - b * b), 1e-12) << c.u;
        } else {
            EXPECT_EQ(at(ip_split_csoft, 5LL * (twin_a - 1) + 3), c.previous);
            EXPECT_EQ(dissipated, 0.0);
        }
    }
    // Without cohesive records nothing happens at all.
    split_cohesive_switch = 0;
    at(ip_face_ext, twin_a) = at(ip_face_ext, twin_b) = 1;
    std::fill(ptr(ip_node_force), ptr(ip_node_force) + 3 * node_total, 0.0);
    split_cohesive_forces();
    for (std::int32_t k = 1; k <= 3 * node_total; ++k)
        EXPECT_EQ(at(ip_node_force, k), 0.0);
    split_dissipation_sink_set(nullptr);
}

} // namespace
} // namespace meshtest
