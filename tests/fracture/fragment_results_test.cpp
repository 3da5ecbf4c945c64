// The fragments of a state on two unit hexahedra side by side (x in [0, 1] and [1, 2]) whose
// only link is one split group: the numbering, the element lists, the properties of a spinning
// piece, the massless piece, and the clean-up commands.

#include "../elements/solid_fixture.hpp"
#include "fracture/fragment_analysis.hpp"
#include "fracture/split_setup.hpp"
#include "model/element_accessors.hpp"
#include "model/feature_counts.hpp"
#include "model/run_settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace tervane;
using solidtest::fill;
using solidtest::sized;

class FragmentResults : public solidtest::SolidModel {
  protected:
    void SetUp() override {
        SolidModel::SetUp();
        std::vector<solidtest::Xyz> x = solidtest::kUnitCube;
        // Block B: node 9 copies node 2 at (1, 0, 0); 10..16 are its own.
        for (const auto& p : solidtest::kUnitCube)
            if (!(p[0] == 0.0 && p[1] == 0.0 && p[2] == 0.0)) x.push_back({p[0] + 1, p[1], p[2]});
        x.insert(x.begin() + 8, {1, 0, 0});
        set_nodes(x);
        set_parts({{1, 7800.0}});
        set_family(2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {1, 1});
        for (std::int64_t k = 1; k <= 16; ++k)
            at(solid_family(2).volume, k) = 1.0 / 8.0;
        // B's node list in hexahedron order: (1,0,0) (2,0,0) (2,1,0) (1,1,0) (1,0,1) ...
        const std::int32_t b[8] = {9, 10, 11, 12, 13, 14, 15, 16};
        for (int k = 0; k < 8; ++k)
            at(solid_family(2).node, 8 + k + 1) = b[k];
        incidence();
        // Split group 1: node 2 (row 1) and its copy node 9 (row 2), both in piece 1.
        split_group_count = 1;
        fill(ip_split_ptr, {1, 3});
        sized(ip_split_list, 2 * split_copy::kWords);
        for (std::int32_t r = 1; r <= 2; ++r) {
            row(r, split_copy::kNode) = r == 1 ? 2 : 9;
            row(r, split_copy::kPiece) = 1;
            row(r, 6) = r;
        }
        sized(ip_split_n2g, 2 * 16);
        at(ip_split_n2g, 3) = 1; // node 2: row 1, group 1
        at(ip_split_n2g, 4) = 1;
        at(ip_split_n2g, 17) = 2; // node 9: row 2, group 1
        at(ip_split_n2g, 18) = 1;
        sized(ip_node_free, 16);
        for (auto a : {ip_frag_num, ip_frag_list})
            sized(a, 2);
        sized(ip_frag_mass, 2);
        for (auto a : {ip_frag_cog, ip_frag_velo, ip_frag_spin})
            sized(a, 6);
        sized(ip_frag_shape, 18);
        run_settings.fragment_output_flags = 1;
        for (std::int64_t n = 1; n <= 16; ++n)
            at(ip_node_mass, n) = 1.0;
    }
    static std::int32_t& row(std::int32_t r, std::int32_t w) {
        return at(ip_split_list, std::int64_t{split_copy::kWords} * (r - 1) + w);
    }
    // Node-to-element lists from the node blocks.
    static void incidence() {
        std::vector<std::vector<std::int32_t>> around(static_cast<std::size_t>(node_total));
        for (std::int32_t e = 1; e <= 2; ++e)
            for (std::int32_t k = 1; k <= 8; ++k)
                around[static_cast<std::size_t>(at(solid_family(2).node, 8 * (e - 1) + k) - 1)]
                    .push_back(e);
        std::vector<std::int32_t> start{1}, pairs;
        for (const auto& list : around) {
            for (const std::int32_t e : list)
                pairs.insert(pairs.end(), {e, 2});
            start.push_back(start.back() + static_cast<std::int32_t>(list.size()));
        }
        fill(ip_node_ccon1, start);
        fill(ip_node_ccon2, pairs);
    }
    static const float* frag(NamedArray<Pool::s> a, std::int64_t words, std::int32_t f) {
        return &at(a, words * (f - 1) + 1);
    }
};

TEST_F(FragmentResults, SplitGroupJoinsUntilThePiecesDiffer) {
    fragments_update(true);
    ASSERT_EQ(fragment_count, 1);
    EXPECT_EQ(at(ip_frag_num, 1), 2);
    EXPECT_EQ(at(ip_frag_list, 1), 201);
    EXPECT_EQ(at(ip_frag_list, 2), 202);
    EXPECT_FLOAT_EQ(at(ip_frag_mass, 1), 16.0f);

    row(2, split_copy::kPiece) = 2;
    fragments_update(true);
    ASSERT_EQ(fragment_count, 2);
    EXPECT_EQ(at(ip_frag_num, 1), 1);
    EXPECT_EQ(at(ip_frag_num, 2), 1);
    EXPECT_FLOAT_EQ(at(ip_frag_mass, 1), 8.0f);
    EXPECT_FLOAT_EQ(frag(ip_frag_cog, 3, 2)[0], 1.5f);

    // Not an output cycle, or no fragment output asked for: no fragments.
    fragments_update(false);
    EXPECT_EQ(fragment_count, 0);
    run_settings.fragment_output_flags = 2;
    fragments_update(true);
    EXPECT_EQ(fragment_count, 0);
}

// Block A spins about z through its centre at 2 rad/s; its inertia is isotropic (eight equal
// corner masses), so its box has the coordinate axes and unit edges (volume 1).
TEST_F(FragmentResults, SpinningPieceAndItsBox) {
    row(2, split_copy::kPiece) = 2;
    for (std::int32_t n = 1; n <= 8; ++n) {
        const double dx = at(ip_node_coord, 3 * n - 2) - 0.5,
                     dy = at(ip_node_coord, 3 * n - 1) - 0.5;
        at(ip_node_velo, 3 * n - 2) = 3.0 - 2.0 * dy;
        at(ip_node_velo, 3 * n - 1) = 2.0 * dx;
    }
    fragments_update(true);
    ASSERT_EQ(fragment_count, 2);
    const float* v = frag(ip_frag_velo, 3, 1);
    const float* w = frag(ip_frag_spin, 3, 1);
    EXPECT_NEAR(v[0], 3.0, 1e-6);
    EXPECT_NEAR(w[0], 0.0, 1e-6);
    EXPECT_NEAR(w[1], 0.0, 1e-6);
    EXPECT_NEAR(w[2], 2.0, 1e-6);
    const float* s = frag(ip_frag_shape, 9, 1);
    for (int a = 0; a < 3; ++a)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(s[3 * a + c], a == c ? 1.0 : 0.0, 1e-6) << a << " " << c;
    // B at rest: no spin.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(frag(ip_frag_spin, 3, 2)[c], 0.0f);
}

// Nodes without mass: the mean node position, at rest, nothing that is not a number.
TEST_F(FragmentResults, MasslessPieceHasMeanPositionAndNoVelocity) {
    row(2, split_copy::kPiece) = 2;
    for (std::int64_t n = 9; n <= 16; ++n) {
        at(ip_node_mass, n) = 0.0;
        at(ip_node_velo, 3 * n - 2) = 5.0;
    }
    fragments_update(true);
    ASSERT_EQ(fragment_count, 2);
    EXPECT_EQ(at(ip_frag_mass, 2), 0.0f);
    const float* x = frag(ip_frag_cog, 3, 2);
    EXPECT_FLOAT_EQ(x[0], 1.5f);
    EXPECT_FLOAT_EQ(x[1], 0.5f);
    EXPECT_FLOAT_EQ(x[2], 0.5f);
    for (auto a : {ip_frag_velo, ip_frag_spin})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(frag(a, 3, 2)[c], 0.0f);
    for (int k = 0; k < 9; ++k)
        EXPECT_TRUE(std::isfinite(frag(ip_frag_shape, 9, 2)[k]));
}

// A clean-up command erodes the elements of its part in fragments strictly below its mass
// limit, at the first analysis at or after its time, and never again.
TEST_F(FragmentResults, CleanupErodesSmallFragmentsOnce) {
    row(2, split_copy::kPiece) = 2;
    for (std::int64_t n = 9; n <= 16; ++n)
        at(ip_node_mass, n) = 0.5; // B weighs 4, A 8
    fragment_cleanup_count = 1;
    sized(ip_frag_iclean, 10);
    sized(ip_frag_rclean, 10);
    at(ip_frag_iclean, 1) = 1;
    at(ip_frag_rclean, 1) = 1.0e-3;
    at(ip_frag_rclean, 2) = 8.0; // A's mass is not below it
    time_data[kCurrentTime] = 0.5e-3;
    fragments_update(true);
    EXPECT_EQ(element_fail(1, 2) + element_fail(2, 2), 0);
    time_data[kCurrentTime] = 1.0e-3;
    fragments_update(true);
    EXPECT_EQ(element_fail(1, 2), 0);
    EXPECT_EQ(element_fail(2, 2), 1);
    EXPECT_EQ(at(ip_frag_rclean, 1), 1.0e20);
    fragment_cleanup_count = 0;
}

} // namespace
