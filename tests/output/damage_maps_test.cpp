// Damage mapping on a fixture of one unit-cube hexahedron whose material keeps its damage in
// history variable 1, under a one-cell map: the carried amount per point, the scale factor,
// erosion over empty cells, the impulse and the single application.
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "elements/solid_fixture.hpp"
#include "model/grid_maps.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "output/damage_maps.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace tervane;

namespace {

class DamageMapping : public solidtest::SolidModel {
  protected:
    static constexpr std::int32_t kMaterial = 1;

    // The cube with the point damages given, map 8 of one cell holding `value`, and one mapping
    // of part 1 over the box [0, 1]^3 at time 0.
    void model(const std::array<double, 8>& damage, double value) {
        set_nodes(solidtest::kUnitCube);
        set_parts({{kMaterial, 7800.0}});
        set_family(kHexLinear, {1, 2, 3, 4, 5, 6, 7, 8}, {1});
        for (std::int64_t n = 1; n <= 8; ++n)
            at(ip_node_mass, n) = 1.0 + static_cast<double>(n);
        MaterialTypeTable& t = material_type_table;
        t.history_count[kMaterial] = 1;
        t.damage[kMaterial] = 1;
        solidtest::sized(ip_hexl_lochis, 1);
        at(ip_hexl_lochis, 1) = 1;
        solidtest::sized(ip_hexl_history, 8);
        for (std::int64_t q = 1; q <= 8; ++q)
            at(ip_hexl_history, q) = damage[static_cast<std::size_t>(q - 1)];
        map_count = 1;
        solidtest::fill(ip_map_idata, {8, 1, 1, 1, 1, 0, 0, 0, 0, 0});
        solidtest::fill(ip_map_val, {value});
        solidtest::sized(ip_inidmap_idata, 100);
        solidtest::sized(ip_inidmap_rdata, 100);
        at(ip_inidmap_idata, 1) = 1;
        at(ip_inidmap_idata, 2) = 6;
        at(ip_inidmap_idata, 3) = part_i2u(1);
        at(ip_inidmap_idata, 4) = 8;
        at(ip_inidmap_rdata, 5) = 1.0;
        for (std::int64_t k = 9; k <= 11; ++k)
            at(ip_inidmap_rdata, k) = 1.0;
        time_data[kCurrentTime] = 0.0;
        damage_mapping_pending_reset();
    }
    double damage(std::int64_t q) { return at(ip_hexl_history, q); }
    void TearDown() override {
        material_type_table_reset();
        map_count = 0;
        SolidModel::TearDown();
    }
};

TEST_F(DamageMapping, CarriedAmountStopsAtDamageOne) {
    const struct {
        std::array<double, 8> before;
        double value, scale;
        std::array<double, 8> after;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0.25, 1.0, {0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25}},
        {{0, 0.9, 0, 0.5, 0, 0, 0, 0}, 0.5, 1.0, {0.5, 1.0, 0.1, 0.6, 0.1, 0.1, 0.1, 0.1}},
        {{0.2, 1.0, 0, 0, 0, 0, 0, 0}, 0.5, 1.0, {0.7, 1.0, 0, 0, 0, 0, 0, 0}},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0.3, 2.0, {0.6, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6}},
        // Values of 0 or below other than -1 change nothing.
        {{0.1, 0, 0, 0, 0, 0, 0, 0}, -0.5, 1.0, {0.1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        model(c.before, c.value);
        at(ip_inidmap_rdata, 5) = c.scale;
        damage_mapping_apply(1);
        for (std::int64_t q = 1; q <= 8; ++q)
            EXPECT_NEAR(damage(q), c.after[static_cast<std::size_t>(q - 1)], 1.0e-15)
                << c.value << " point " << q;
        EXPECT_EQ(at(ip_inidmap_rdata, 1), 1.0e20);
        // Applied once: a second call changes nothing.
        const double first = damage(1);
        damage_mapping_apply(0);
        EXPECT_EQ(damage(1), first);
    }
}

TEST_F(DamageMapping, EmptyCellsErodeUnlessKept) {
    for (const std::int32_t keep : {0, 1}) {
        model({}, -1.0);
        at(ip_inidmap_idata, 6) = keep;
        damage_mapping_apply(1);
        EXPECT_EQ(at(ip_hexl_fail, 1) != 0, keep == 0) << keep;
        EXPECT_EQ(damage(1), 0.0);
    }
}

TEST_F(DamageMapping, ImpulseAddsExactlyTheVector) {
    model({}, 0.0);
    const double I[3] = {3.0, -1.5, 0.25};
    for (int k = 0; k < 3; ++k)
        at(ip_inidmap_rdata, 2 + k) = I[k];
    // A box twice the cube, centred on it: every corner has weight 1 - 2 sqrt(3)/2 / 2 > 0.
    for (std::int64_t k = 6; k <= 8; ++k)
        at(ip_inidmap_rdata, k) = -0.5;
    for (std::int64_t k = 9; k <= 11; ++k)
        at(ip_inidmap_rdata, k) = 1.5;
    damage_mapping_apply(1);
    double momentum[3] = {};
    for (std::int64_t n = 1; n <= 8; ++n)
        for (int k = 0; k < 3; ++k)
            momentum[k] += at(ip_node_mass, n) * at(ip_node_velo, 3 * (n - 1) + 1 + k);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(momentum[k], I[k], 1.0e-12);
    // Every corner lies as far from the centre: all get the same velocity.
    EXPECT_DOUBLE_EQ(at(ip_node_velo, 1), at(ip_node_velo, 22));
}

TEST_F(DamageMapping, PendingMappingWaitsForItsTime) {
    model({}, 0.5);
    at(ip_inidmap_rdata, 1) = 2.0e-3;
    damage_mapping_apply(1);
    EXPECT_EQ(damage(1), 0.0);
    time_data[kCurrentTime] = 1.0e-3;
    damage_mapping_apply(0);
    EXPECT_EQ(damage(1), 0.0);
    time_data[kCurrentTime] = 2.0e-3;
    damage_mapping_apply(0);
    EXPECT_EQ(damage(1), 0.5);
}

} // namespace
