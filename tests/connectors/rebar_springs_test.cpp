// Coupling springs of rebar trusses in the two hexahedra of the element fixture (x 0..4,
// y 0..1, z 0..3, each of volume 6): one spring per host size along the truss.

#include "connectors/rebar_springs.hpp"

#include "connectors/springs.hpp"
#include "model/element_fixture.hpp"
#include "model/feature_counts.hpp"
#include "model/solid_families.hpp"
#include "shells/rebar_setup.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace tervane;

namespace {

class RebarSprings : public elementtest::ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        elementtest::zeros(ip_node_mass, kNodes);
        elementtest::fill(solid_family(1).fail, {0});
        elementtest::fill(solid_family(2).fail, {0, 0});
        elementtest::fill(solid_family(1).mass, {1.0});
        elementtest::fill(solid_family(2).mass, {10.0, 10.0});
        const std::int32_t points = element_point_count(2);
        elementtest::fill(solid_family(2).volume, std::vector<double>(2 * points, 6.0 / points));
        elementtest::fill(
            solid_family(1).volume,
            std::vector<double>(element_point_count(1), 1.0 / element_point_count(1)));
    }

    // Trusses between new model nodes at these end points, coupling-spring flag as given.
    void trusses(const std::vector<std::array<double, 6>>& ends, const std::vector<int>& flags) {
        const std::int32_t first = node_total + 1;
        const std::int64_t n = 2 * static_cast<std::int64_t>(ends.size());
        db_resize(ip_node_coord, 0, 3 * n);
        db_resize(ip_node_mass, 0, n);
        for (const auto& e : ends)
            for (int k = 0; k < 2; ++k) {
                ++node_total;
                for (int j = 0; j < 3; ++j)
                    at(ip_node_coord, 3 * std::int64_t{node_total - 1} + 1 + j) =
                        e[static_cast<std::size_t>(3 * k + j)];
            }
        rebar_part_count = 1;
        rebar_node_count = static_cast<std::int32_t>(n);
        element_counts.rebar = static_cast<std::int32_t>(ends.size());
        rebar_arrays_create();
        at(ip_rebar_iglob, 1) = 7;
        for (std::int32_t r = 1; r <= rebar_node_count; ++r) {
            rebar_inode(r, 2) = first + r - 1;
            rebar_inode(r, 7) = 1;
        }
        for (std::int32_t t = 1; t <= element_counts.rebar; ++t) {
            rebar_itruss(t, 1) = 2 * t - 1;
            rebar_itruss(t, 2) = 2 * t;
            rebar_itruss(t, 7) = first + 2 * t - 2;
            rebar_itruss(t, 8) = first + 2 * t - 1;
            rebar_itruss(t, 10) = 7;
            rebar_itruss(t, 13) = flags[static_cast<std::size_t>(t - 1)];
            rebar_rtruss(t, 1) = 0.5;
            rebar_rtruss(t, 17) = 1.0e20;
        }
    }
};

TEST_F(RebarSprings, OneSpringPerHostSizeRoundedAlongTheTruss) {
    // Spacing a = 6^(1/3); a truss of 2.6 a along the diagonal gets round(2.6) = 3 springs, one
    // of 0.4 a none, and a flagless one none.
    const double a = std::cbrt(6.0);
    const double d[3] = {3.9, 0.9, 2.9};
    const double norm = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    std::array<double, 6> diagonal{0.05, 0.05, 0.05, 0, 0, 0};
    for (int j = 0; j < 3; ++j)
        diagonal[static_cast<std::size_t>(3 + j)] = 0.05 + 2.6 * a * d[j] / norm;
    trusses({diagonal, {1, 0.5, 1, 1 + 0.4 * a, 0.5, 1}, diagonal}, {1, 1, 0});
    rebar_dt_min = 1.0e-5;
    rebar_host_elements();
    rebar_coupling_springs();

    ASSERT_EQ(spring_3d_count, 3);
    const double mass = 0.1 * 10.0 / 3;
    for (std::int32_t k = 1; k <= 3; ++k) {
        const std::int64_t base = 20 * std::int64_t{k - 1};
        EXPECT_EQ(at(ip_spring_3d_idata, base + 2), 1) << k; // truss 1
        EXPECT_EQ(at(ip_spring_3d_idata, base + 3), kLine2) << k;
        EXPECT_EQ(at(ip_spring_3d_idata, base + 5), 2) << k; // a hexahedron
        EXPECT_DOUBLE_EQ(at(ip_spring_3d_rdata, base + 1), k / 4.0) << k;
        EXPECT_DOUBLE_EQ(at(ip_spring_3d_rdata, base + 11), mass) << k;
        EXPECT_DOUBLE_EQ(at(ip_spring_3d_rdata, base + 9), mass / 1.0e-10) << k;
        EXPECT_EQ(at(ip_spring_3d_rdata, base + 12), 0.0) << k;
        // The points coincide up to the inverse map's accuracy: no free length to speak of.
        EXPECT_NEAR(at(ip_spring_3d_rdata, base + 10), 0.0, 1e-3) << k;
    }
    // The points at x = 0.98 and 1.91 lie in the first hexahedron, the one at 2.85 in the second.
    EXPECT_EQ(at(ip_spring_3d_idata, 4), 1);
    EXPECT_EQ(at(ip_spring_3d_idata, 20 + 4), 1);
    EXPECT_EQ(at(ip_spring_3d_idata, 40 + 4), 2);
    EXPECT_DOUBLE_EQ(rebar_rtruss(1, 17), 0.5 * 1.0e-5);
    EXPECT_EQ(rebar_rtruss(2, 17), 1.0e20);
    EXPECT_EQ(rebar_rtruss(3, 17), 1.0e20);
}

TEST_F(RebarSprings, AnEndWithoutHostGivesNoSprings) {
    trusses({{1, 0.5, 1, 5, 0.5, 1}}, {1});
    rebar_dt_min = 1.0e-5;
    rebar_host_elements();
    EXPECT_EQ(rebar_inode(2, 3), 0);
    rebar_coupling_springs();
    EXPECT_EQ(spring_3d_count, 0);
    EXPECT_EQ(rebar_rtruss(1, 17), 1.0e20);
}

} // namespace
