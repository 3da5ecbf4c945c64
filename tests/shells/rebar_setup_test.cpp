// Rebar set-up on the records, in the two hexahedra and the tetrahedron of the element fixture
// (hexahedron 1: x 0..2, hexahedron 2: x 2..4, y 0..1, z 0..3; the tetrahedron's apex at
// (1, 0.5, 5)): truss section and symmetry planes, node merging, initial states, hosts and the
// node links of bending bars.

#include "model/element_fixture.hpp"

#include "core/run_phase.hpp"
#include "input/field_reader.hpp"
#include "model/command_words.hpp"
#include "model/feature_counts.hpp"
#include "model/solid_families.hpp"
#include "shells/rebar_setup.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

using namespace tervane;

namespace {

constexpr std::int32_t kMerge = 93; // MERGE_DUPLICATED_NODES

class RebarSetup : public elementtest::ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        elementtest::zeros(ip_node_mass, kNodes);
        // Intact solids.
        elementtest::fill(solid_family(1).fail, {0});
        elementtest::fill(solid_family(2).fail, {0, 0});
    }

    // Model nodes after the fixture's, at these points; returns the first one's index.
    std::int32_t add_nodes(const std::vector<std::array<double, 3>>& points) {
        const std::int32_t first = node_total + 1;
        db_resize(ip_node_coord, 0, 3 * static_cast<std::int64_t>(points.size()));
        db_resize(ip_node_mass, 0, static_cast<std::int64_t>(points.size()));
        for (const auto& p : points) {
            ++node_total;
            for (int j = 0; j < 3; ++j)
                at(ip_node_coord, 3 * std::int64_t{node_total - 1} + 1 + j) =
                    p[static_cast<std::size_t>(j)];
        }
        return first;
    }

    // Rebar records: one part (the fixture's solid part, user id 7), a rebar node per model node
    // given, trusses between rebar nodes.
    void records(const std::vector<std::int32_t>& model_nodes,
                 const std::vector<std::array<std::int32_t, 2>>& trusses) {
        rebar_part_count = 1;
        rebar_node_count = static_cast<std::int32_t>(model_nodes.size());
        element_counts.rebar = static_cast<std::int32_t>(trusses.size());
        rebar_arrays_create();
        at(ip_rebar_iglob, 1) = 7;
        for (std::int32_t r = 1; r <= rebar_node_count; ++r) {
            rebar_inode(r, 2) = model_nodes[static_cast<std::size_t>(r - 1)];
            rebar_inode(r, 7) = 1;
        }
        for (std::int32_t t = 1; t <= element_counts.rebar; ++t) {
            const auto& e = trusses[static_cast<std::size_t>(t - 1)];
            for (int k = 0; k < 2; ++k) {
                rebar_itruss(t, 1 + k) = e[static_cast<std::size_t>(k)];
                rebar_itruss(t, 7 + k) = rebar_inode(e[static_cast<std::size_t>(k)], 2);
            }
            rebar_itruss(t, 6) = 1;
            rebar_itruss(t, 10) = 7;
            rebar_itruss(t, 12) = 100 + t;
        }
    }

    static RebarMaterialValues steel(double d) {
        RebarMaterialValues v;
        v.density = 7800.0;
        v.young = 2.0e11;
        v.diameter = d;
        v.tauf = 0.0;
        return v;
    }
};

TEST_F(RebarSetup, TrussOnASymmetryPlaneHalvesItsSectionButNotItsMass) {
    const std::int32_t n = add_nodes({{0, 0.5, 1}, {0, 0.5, 2}, {1, 0.5, 1}, {1, 0.5, 2}});
    records({n, n + 1, n + 2, n + 3}, {{1, 2}, {3, 4}});
    symmetry_switches = {1, 0, 0};
    time_data[kSymmetryTolerance] = 1.0e-6;
    rebar_dt_min = 1.0e20;
    RebarMaterialValues v = steel(0.02);
    for (std::int32_t t : {1, 2})
        rebar_truss_init(t, v, 100 + t);
    const double area = 0.785398 * 0.02 * 0.02;
    // Both ends on x = 0: half the area, diameter / sqrt(2); the full mass.
    EXPECT_DOUBLE_EQ(rebar_rtruss(1, 3), 0.5 * area);
    EXPECT_DOUBLE_EQ(rebar_rtruss(1, 4), 0.02 * std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(rebar_rtruss(1, 13), 0.02 * std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(rebar_rtruss(1, 1), 7800.0 * area);
    EXPECT_DOUBLE_EQ(at(ip_node_mass, n), 0.5 * 7800.0 * area);
    // Off the plane: the whole section.
    EXPECT_DOUBLE_EQ(rebar_rtruss(2, 3), area);
    EXPECT_DOUBLE_EQ(rebar_rtruss(2, 4), 0.02);
    // No bond strength and no curve: no bond failure; no hardening curve: no necking.
    EXPECT_EQ(rebar_rtruss(1, 10), 1.0e20);
    EXPECT_EQ(rebar_rtruss(1, 19), 1.0e20);
    EXPECT_EQ(rebar_rtruss(1, 17), 1.0e20);
    EXPECT_EQ(rebar_itruss(2, 12), 102);
    // Axial step L sqrt(rho / E) of the unit trusses.
    EXPECT_DOUBLE_EQ(rebar_dt_min, std::sqrt(7800.0 / 2.0e11));

    // Bending takes the smaller of the two steps: here the bending step of a slender bar.
    v.bend = 1;
    rebar_dt_min = 1.0e20;
    rebar_truss_init(2, v, 102);
    const double lb = 1.3, d = 0.02;
    const double bending = lb * lb * std::sqrt(7800.0 / 2.0e11) *
                           std::sqrt((16 * lb * lb + 12 * d * d) / (48 * lb * lb + 9 * d * d)) / d;
    EXPECT_DOUBLE_EQ(rebar_dt_min, std::min(bending, std::sqrt(7800.0 / 2.0e11)));
}

TEST_F(RebarSetup, ThreeNodesAtOnePointMergeIntoTheLowest) {
    const std::int32_t n = add_nodes({{1, 0.5, 1}, {1, 0.5, 1}, {1, 0.5, 1}, {1.5, 0.5, 1}});
    records({n, n + 1, n + 2, n + 3}, {{1, 4}, {2, 4}, {3, 4}});
    for (std::int32_t k = 0; k < 4; ++k)
        at(ip_node_mass, n + k) = 1.0 + k;
    // MERGE_DUPLICATED_NODES of all parts with all parts.
    keyword_record_sizes[kMerge - 1].ints = 6;
    keyword_record_sizes[kMerge - 1].reals = 1;
    const auto merge_command = [](double tolerance) {
        const std::int32_t ints[6] = {100, 0, 100, 0, 0, 0};
        db_append(ip_ikey, kMerge, ints, 6);
        db_append(ip_rkey, kMerge, &tolerance, 1);
        ++keyword_counts[kMerge - 1];
    };

    // A tolerance of 0 merges nothing: the distance must be below it.
    merge_command(0.0);
    rebar_node_merge();
    for (std::int32_t t = 1; t <= 3; ++t)
        EXPECT_EQ(rebar_itruss(t, 1), t);
    EXPECT_DOUBLE_EQ(at(ip_node_mass, n), 1.0);

    // b and c go into a (c through b); all their mass ends on a.
    merge_command(1.0e-3);
    rebar_node_merge();
    for (std::int32_t t = 1; t <= 3; ++t) {
        EXPECT_EQ(rebar_itruss(t, 1), 1) << t;
        EXPECT_EQ(rebar_itruss(t, 7), n) << t;
        EXPECT_EQ(rebar_itruss(t, 2), 4) << t;
    }
    EXPECT_DOUBLE_EQ(at(ip_node_mass, n), 6.0);
    EXPECT_DOUBLE_EQ(at(ip_node_mass, n + 1), 0.0);
    EXPECT_DOUBLE_EQ(at(ip_node_mass, n + 2), 0.0);
    EXPECT_DOUBLE_EQ(at(ip_node_mass, n + 3), 4.0);
}

TEST_F(RebarSetup, InitialStatesGoToTheirElementIdsTheLastRecordWinning) {
    const std::int32_t n = add_nodes({{1, 0.5, 1}, {1.5, 0.5, 1}, {2.5, 0.5, 1}});
    records({n, n + 1, n + 2}, {{1, 2}, {2, 3}});
    rebar_rtruss(2, 4) = 0.02;
    const std::vector<double> first = {0.01, 0.5, 0.1, 0.2, 3e8, 0, 0};
    const std::vector<double> later = {0.015, 0.6, 0.3, 0.4, 4e8, 0, 0};
    const std::vector<double> nobody = {9, 9, 9, 9, 9, 0, 0};
    for (const auto& [id, reals] : std::vector<std::pair<std::int32_t, std::vector<double>>>{
             {101, first}, {777, nobody}, {101, later}}) {
        db_append(ip_ikey, kInitialStateRebarKeyword, &id, 1);
        db_append(ip_rkey, kInitialStateRebarKeyword, reals.data(), 7);
        ++keyword_counts[kInitialStateRebarKeyword - 1];
    }
    keyword_record_sizes[kInitialStateRebarKeyword - 1].ints = 1;
    keyword_record_sizes[kInitialStateRebarKeyword - 1].reals = 7;
    rebar_initial_state();
    const std::int32_t words[5] = {4, 5, 8, 9, 11};
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ(rebar_rtruss(1, words[j]), later[static_cast<std::size_t>(j)]);
    EXPECT_EQ(rebar_rtruss(2, 4), 0.02);
    EXPECT_EQ(rebar_rtruss(2, 8), 0.0);
}

TEST_F(RebarSetup, HostsAreFoundLastEnteredFirst) {
    const std::int32_t n = add_nodes({{2, 0.5, 1.5}, {1, 0.5, 5}, {5, 0.5, 1.5}, {1, 0.5, 1.5}});
    records({n, n + 1, n + 2, n + 3}, {{1, 2}, {3, 4}});
    rebar_host_elements();
    const struct {
        std::int32_t element, family;
        std::array<double, 4> s;
    } expected[] = {
        // On the face shared by the two hexahedra: the higher element index.
        {2, 2, {-1, 0, 0, 0}},
        // The tetrahedron's apex, on the upper face of the grid's box.
        {1, 1, {0, 0, 0, 1}},
        // Beyond every element: not coupled.
        {0, 0, {0, 0, 0, 0}},
        // The centre of hexahedron 1.
        {1, 2, {0, 0, 0, 0}},
    };
    for (std::int32_t r = 1; r <= 4; ++r) {
        const auto& e = expected[r - 1];
        EXPECT_EQ(rebar_inode(r, 3), e.element) << r;
        EXPECT_EQ(rebar_inode(r, 4), e.family) << r;
        EXPECT_EQ(rebar_inode(r, 23), e.element) << r;
        EXPECT_EQ(rebar_inode(r, 8), e.element == 0 ? 0 : 1) << r;
        if (e.element == 0) continue;
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(rebar_rnode(r, 1 + j), e.s[static_cast<std::size_t>(j)], 1e-4) << r;
            EXPECT_EQ(rebar_rnode(r, 21 + j), rebar_rnode(r, 1 + j)) << r;
        }
    }
}

TEST_F(RebarSetup, BendingBarsLinkTheirInnerNodesWithTheKinkAngle) {
    // A straight bar a-b-c, a right-angle bend d-e-f, a junction of three bending trusses at g,
    // and a bar without bending h-i-j.
    const std::int32_t n = add_nodes({{0, 0, 0},
                                      {1, 0, 0},
                                      {2, 0, 0}, // a b c
                                      {0, 1, 0},
                                      {1, 1, 0},
                                      {1, 2, 0}, // d e f
                                      {0, 3, 0},
                                      {1, 3, 0},
                                      {2, 3, 0},
                                      {1, 4, 0}, // junction
                                      {0, 5, 0},
                                      {1, 5, 0},
                                      {2, 5, 0}}); // h i j
    std::vector<std::int32_t> nodes;
    for (std::int32_t k = 0; k < 13; ++k)
        nodes.push_back(n + k);
    records(nodes, {{1, 2}, {2, 3}, {4, 5}, {5, 6}, {7, 8}, {8, 9}, {8, 10}, {11, 12}, {12, 13}});
    for (std::int32_t t = 1; t <= 9; ++t) {
        rebar_itruss(t, 11) = t <= 7 ? 1 : 0;
        rebar_rtruss(t, 2) = 2.0e11;
        rebar_rtruss(t, 4) = 0.01 * t;
    }
    rebar_node_links();
    const struct {
        std::int32_t node, left, right;
        double angle;
    } expected[] = {{1, 0, 0, 0}, {2, 1, 3, 0}, {3, 0, 0, 0}, {5, 4, 6, std::numbers::pi / 2},
                    {8, 0, 0, 0}, {12, 0, 0, 0}};
    for (const auto& e : expected) {
        EXPECT_EQ(rebar_inode(e.node, 25), e.left) << e.node;
        EXPECT_EQ(rebar_inode(e.node, 26), e.right) << e.node;
        EXPECT_NEAR(rebar_rnode(e.node, 40), e.angle, 1e-12) << e.node;
    }
    // Material values of the last truss at each node, with or without bending.
    EXPECT_EQ(rebar_rnode(2, 43), 0.02);
    EXPECT_EQ(rebar_rnode(12, 43), 0.09);
    EXPECT_EQ(rebar_rnode(13, 41), 2.0e11);
}

} // namespace
