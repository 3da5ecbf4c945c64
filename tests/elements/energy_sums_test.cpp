#include "elements/energy_sums.hpp"

#include "model/material_type_table.hpp"
#include "solid_fixture.hpp"
#include "model/part_reals.hpp"

#include <gtest/gtest.h>

using namespace solidtest;

namespace {

class EnergySums : public SolidModel {};

TEST_F(EnergySums, KineticEnergyWithAddedMassAndRollingNodes) {
    set_nodes({{0, 0, 0}, {1, 0, 0}});
    // Node 1: m 2, a 1, v (1, 2, 2) -> |v|^2 9; node 2: m 4, a 0.5, v (0, 0, 3).
    fill(ip_node_mass, {2.0, 4.0});
    fill(ip_node_addmass, {1.0, 0.5});
    fill(ip_node_velo, {1, 2, 2, 0, 0, 3});
    fill(ip_sms_roll_mark, {1, 0});
    fill(ip_sms_roll_energy, {5.0, 100.0});
    struct Case {
        std::int32_t rolling_commands, mode;
        double expected;
    };
    const std::vector<Case> cases = {
        {0, 1, 0.5 * (3.0 * 9 + 4.5 * 9)},
        {0, 2, 0.5 * (1.0 * 9 + 0.5 * 9)},
        // Node 1 is rolling-marked: its mass times |v|^2 and twice its rolling energy.
        {1, 1, 0.5 * (2.0 * 9 + 2 * 5.0 + 4.5 * 9)},
        {1, 2, 0.5 * (2 * 5.0 + 0.5 * 9)},
        {0, 3, 0.0},
    };
    for (const Case& c : cases) {
        keyword_counts[164 - 1] = c.rolling_commands;
        EXPECT_DOUBLE_EQ(kinetic_energy_total(c.mode), c.expected)
            << c.rolling_commands << " " << c.mode;
    }
    keyword_counts[164 - 1] = 0;
    fill(ip_node_addmass, {0.0, 0.0});
    EXPECT_EQ(kinetic_energy_total(2), 0.0);
    node_total = 0;
    EXPECT_EQ(kinetic_energy_total(1), 0.0);
}

// Part 1 of type 68 (two hexahedra, the second failed), part 2 of type 46 (one tetrahedron).
TEST_F(EnergySums, PartSumsOfEnergeticMaterialsAndTheirRate) {
    set_nodes(kUnitCube);
    set_parts({{68, 1.0}, {46, 1.0}});
    at(ip_mat_parm, kMatParmWords + 20) = 2.0;
    at(ip_mat_parm, kMatParmWords + 39) = 0.5;
    set_family(2, {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 1});
    set_family(1, {1, 2, 4, 5}, {2});
    at(ip_hexl_fail, 2) = 1;
    material_type_table.history_count[68] = 12;
    material_type_table.history_count[46] = 12;
    fill(ip_hexl_lochis, {1, 97});
    fill(ip_tetl_lochis, {1});
    db_resize(ip_hexl_history, 0, 192);
    db_resize(ip_tetl_history, 0, 12);
    for (std::int64_t q = 0; q < 8; ++q) {
        at(ip_hexl_history, 12 * q + 8) = 1.5;  // h(8)
        at(ip_hexl_history, 12 * q + 10) = 0.2; // h(10)
        at(ip_hexl_history, 12 * q + 11) = 3.0; // h(11)
        at(ip_hexl_history, 12 * q + 12) = 4.0; // h(12)
        at(ip_hexl_history, 96 + 12 * q + 12) = 1e6; // failed element: not counted
    }
    at(ip_tetl_history, 2) = 0.25;
    at(ip_tetl_history, 11) = 6.0;
    at(ip_tetl_history, 12) = 10.0;
    double* r = ptr(ip_part_rdata);
    auto real = [&](std::int32_t p, PartReal w) { return part_reals(r, p)[w]; };

    time_data[kCurrentTime] = 1.0;
    part_material_sums(ptr(ip_mat_parm), r);
    EXPECT_DOUBLE_EQ(real(1, PartReal::material_thermal_energy), 8 * 4.0);
    EXPECT_DOUBLE_EQ(real(1, PartReal::explosive_plastic_work), 8 * 3.0);
    EXPECT_DOUBLE_EQ(real(1, PartReal::chemical_energy), 8 * 0.8 * 1.5);
    EXPECT_DOUBLE_EQ(real(2, PartReal::chemical_energy), 0.75 * 2.0 * 6.0);
    EXPECT_DOUBLE_EQ(real(2, PartReal::balance_energy), 10.0 - 6.0 * 0.5);
    // First call: no previous sum, so no rate; the time without decrease starts counting.
    EXPECT_EQ(real(1, PartReal::chemical_rate), 0.0);
    EXPECT_DOUBLE_EQ(real(1, PartReal::chemical_stall_time), 1.0);
    EXPECT_DOUBLE_EQ(real(1, PartReal::chemical_energy_last), 9.6);
    EXPECT_DOUBLE_EQ(real(1, PartReal::chemical_time_last), 1.0);

    time_data[kCurrentTime] = 3.0; // unchanged sums: rate 0, two more units without decrease
    part_material_sums(ptr(ip_mat_parm), r);
    EXPECT_EQ(real(1, PartReal::chemical_rate), 0.0);
    EXPECT_DOUBLE_EQ(real(1, PartReal::chemical_stall_time), 3.0);

    for (std::int64_t q = 0; q < 8; ++q)
        at(ip_hexl_history, 12 * q + 8) = 1.0; // the main sum falls by 3.2 over 1.0
    time_data[kCurrentTime] = 4.0;
    part_material_sums(ptr(ip_mat_parm), r);
    EXPECT_NEAR(real(1, PartReal::chemical_rate), 3.2, 1e-14);
    EXPECT_EQ(real(1, PartReal::chemical_stall_time), 0.0);

    // The reference equals the sum: no counting.
    part_reals(r, 2)[PartReal::chemical_energy_start] = real(2, PartReal::chemical_energy);
    time_data[kCurrentTime] = 5.0;
    part_material_sums(ptr(ip_mat_parm), r);
    EXPECT_EQ(real(2, PartReal::chemical_stall_time), 0.0);
}

} // namespace
