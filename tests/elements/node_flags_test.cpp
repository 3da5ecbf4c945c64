#include "elements/node_flags.hpp"

#include "model/feature_counts.hpp"
#include "core/pool_fixture.hpp"
#include "model/element_fixture.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace tervane;

namespace {

using elementtest::fill;

// Two linear hexahedra sharing face 1 (corners 2 3 7 6, recorded as a quadratic face to show
// the kind re-derived from the live owner); face 2 belongs to the first only, face 3 to the
// second only. Edge 1 is a quadratic edge whose middle node 13 belongs to no element.
class NodeFlags : public pooltest::PoolFixture {
  protected:
    void SetUp() override {
        PoolFixture::SetUp();
        node_total = 13;
        element_counts.solid[1] = 2;
        const SolidFamilyArrays& hex = solid_family(kHexLinear);
        fill(hex.node, {1, 2, 3, 4, 5, 6, 7, 8, 2, 9, 10, 3, 6, 11, 12, 7});
        fill(hex.fail, {0, 0});
        fill(hex.ext, {0, 0});
        fill(hex.pid, {0, 0}); // no part: no material keeps a crack-tip history here
        face_total = 3;
        fill(ip_face_1, {2, 3, 7, 6, 4, 4, 1, 4, 8, 5, 2, 2, 9, 10, 12, 11, 2, 2});
        fill(ip_face_2, {1, 3, 4, 5});
        fill(ip_face_3, {1, 2, 2, 2, 1, 2, 2, 2});
        fill(ip_face_4, {1, 1, 1, 1});
        fill(ip_face_5, {0});
        fill(ip_face_ext, {0, 0, 0});
        edge_total = 1;
        fill(ip_edge_1, {2, 3, 13, 0, 2, 2});
        fill(ip_node_ext, std::vector<std::int32_t>(13, 0));
        fill(ip_node_free, std::vector<std::int32_t>(13, 0));
        fill(ip_node_ctip, std::vector<std::int32_t>(13, 0));
    }
    static std::vector<std::int32_t> nodes(NamedArray<Pool::i> a) {
        std::vector<std::int32_t> out;
        for (std::int32_t n = 1; n <= 13; ++n)
            if (at(a, n) != 0) out.push_back(n);
        return out;
    }
    static std::vector<std::int32_t> face_flags() {
        return {at(ip_face_ext, 1), at(ip_face_ext, 2), at(ip_face_ext, 3)};
    }
};

} // namespace

TEST_F(NodeFlags, OwnerCountDecidesFaceSideAndFreeNodes) {
    struct Row {
        std::int32_t fail1, fail2;
        std::vector<std::int32_t> faces; // ip_face_ext of faces 1..3
        std::vector<std::int32_t> ctip;
        std::vector<std::int32_t> free_nodes;
    };
    const Row rows[] = {
        {0, 0, {0, 1, 1}, {}, {13}},
        // The second owner fails: the shared face turns out with its normal reversed.
        {0, 1, {-1, 1, 0}, {2, 3, 6, 7}, {9, 10, 11, 12, 13}},
        // The first owner fails: the shared face keeps its normal.
        {1, 0, {1, 0, 1}, {2, 3, 6, 7}, {1, 4, 5, 8, 13}},
        // Both fail: r = 2 - 1 - 3.
        {1, 1, {0, 0, 0}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
    };
    for (const Row& r : rows) {
        at(solid_family(kHexLinear).fail, 1) = r.fail1;
        at(solid_family(kHexLinear).fail, 2) = r.fail2;
        node_flags_update();
        EXPECT_EQ(face_flags(), r.faces) << r.fail1 << r.fail2;
        EXPECT_EQ(nodes(ip_node_ctip), r.ctip) << r.fail1 << r.fail2;
        EXPECT_EQ(nodes(ip_node_free), r.free_nodes) << r.fail1 << r.fail2;
        EXPECT_EQ(at(solid_family(kHexLinear).ext, 1), r.fail1 == 0 ? 1 : 0);
        EXPECT_EQ(at(solid_family(kHexLinear).ext, 2), r.fail2 == 0 ? 1 : 0);
    }
    // The external node flag only grows: every node has been outside by now, but node 13.
    EXPECT_EQ(nodes(ip_node_ext).size(), 12u);
}

TEST_F(NodeFlags, ExternalFaceTakesTheKindOfItsLiveOwner) {
    at(solid_family(kHexLinear).fail, 2) = 1;
    node_flags_update();
    EXPECT_EQ(at(ip_face_1, 5), 2); // was a nine-node face; the live owner is linear
}

TEST_F(NodeFlags, EdgeOrderFollowsTheFreeFlagsOfThePreviousCall) {
    node_flags_update();
    EXPECT_EQ(at(ip_edge_1, 5), 2); // node 13 not yet known to be free
    node_flags_update();
    EXPECT_EQ(at(ip_edge_1, 5), 1);
}

TEST_F(NodeFlags, SymmetryPlaneFacesStayInternal) {
    symmetry_switches[1] = 1;
    fill(ip_symm_plane_face, {0, 1, 0});
    node_flags_update();
    EXPECT_EQ(face_flags(), (std::vector<std::int32_t>{0, 0, 1}));
    EXPECT_EQ(nodes(ip_node_ext), (std::vector<std::int32_t>{9, 10, 11, 12}));
}

TEST_F(NodeFlags, CrackTipMarkKeptOnlyWhereTheSurfaceKinks) {
    at(solid_family(kHexLinear).fail, 2) = 1;
    node_flags_update(); // nodes 2, 3, 6, 7 are candidates on the opened face 1
    std::vector<std::int32_t> ptr_list(14, 1), list;
    // Node 2 sees face 1 only, node 3 faces 1 and 2.
    for (std::int32_t n = 1; n <= 13; ++n) {
        if (n == 2) list.push_back(1);
        if (n == 3) {
            list.push_back(2);
            list.push_back(1);
        }
        ptr_list[static_cast<std::size_t>(n)] = static_cast<std::int32_t>(list.size()) + 1;
    }
    fill(ip_node_face_ptr, ptr_list);
    fill(ip_node_face_list, list);
    std::vector<double> node_norm(39, 0.0), face_norm{-1, 0, 0, -1, 0, 0, 1, 0, 0};
    node_norm[3] = -1.0;                      // node 2 normal along face 1's: no kink
    node_norm[6] = -0.8, node_norm[7] = 0.6;  // node 3 about 37 degrees off
    fill(ip_node_norm, node_norm);
    fill(ip_face_norm, face_norm);
    crack_tip_history_compute();
    EXPECT_EQ(nodes(ip_node_ctip), (std::vector<std::int32_t>{3}));
}
