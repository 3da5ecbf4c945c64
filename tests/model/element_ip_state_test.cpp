#include "model/ip_state.hpp"

#include "element_fixture.hpp"
#include "core/gpu_element_data.hpp"
#include "core/gpu_solver_entry.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace elementtest {
namespace {

class PointState : public ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        const SolidFamilyArrays& hex = solid_family(2);
        zeros(hex.stress, 96);
        zeros(hex.strain, 96);
        zeros(hex.uvec, 96);
        zeros(hex.umat, 96);
        zeros(hex.fmat, 144);
        zeros(hex.rmat, 144);
        zeros(hex.inifmat_flg, 2);
        zeros(hex.eint, 16);
        zeros(hex.lochis, 2);
        zeros(hex.history, 2 * 8 * 10);
        zeros(hex.dmgb, 16);
        zeros(solid_family(1).stress, 6);
        zeros(solid_family(1).dmgb, 1);
        // Material type 3: ten history variables per point. Hexahedron 2's start at 81.
        material_type_table.history_count[3] = 10;
        at(hex.lochis, 1) = 1;
        at(hex.lochis, 2) = 81;
        for (std::int64_t k = 1; k <= 160; ++k)
            at(hex.history, k) = static_cast<double>(k);
    }
};

TEST(PointWeights, SumsPerElementType) {
    struct Row {
        std::int32_t type;
        double sum, tolerance;
    };
    // The tables are rounded; the sums show by how much.
    const Row rows[] = {{1, 1.0, 1e-15},       {2, 1.0, 1e-15},       {3, 1.000008, 1e-12},
                        {4, 0.9999875, 1e-12}, {5, 1.0000068, 1e-12}, {6, 0.9999, 1e-7},
                        {7, 1.0, 1e-15},       {8, 0.999996, 1e-7},   {9, 1.0, 1e-7}};
    for (const Row& r : rows) {
        double sum = 0.0;
        for (std::int32_t q = 1; q <= element_point_count(r.type); ++q)
            sum += ip_weight(q, r.type);
        EXPECT_NEAR(sum, r.sum, r.tolerance) << r.type;
    }
    EXPECT_EQ(ip_weight(1, 91), 0.0);
    EXPECT_EQ(ip_weight(1, 100), 0.0);
    // Spot values: the centre point of the quadratic hexahedron; a single-precision weight.
    EXPECT_DOUBLE_EQ(ip_weight(27, 4), 0.125 * 0.7023);
    EXPECT_EQ(ip_weight(19, 9), static_cast<double>(0.0431701f));
    EXPECT_EQ(ip_weight(8, 9), static_cast<double>(0.04106531f));
    EXPECT_EQ(ip_weight(10, 9), static_cast<double>(0.02302697f));
}

TEST_F(PointState, HistoryAddressing) {
    // Variable k of point q of hexahedron 2 at 81 + 10 (q - 1) + k - 1.
    EXPECT_EQ(ip_history_get(2, 2, 1, 1), 81.0);
    EXPECT_EQ(ip_history_get(2, 2, 2, 1), 91.0);
    EXPECT_EQ(ip_history_get(2, 2, 8, 10), 160.0);
    EXPECT_EQ(ip_history_get(1, 2, 2, 3), 13.0);
    EXPECT_EQ(ip_history_get(2, 100, 1, 1), 0.0);
    ip_history_set(2, 2, 3, 4, -1.0);
    EXPECT_EQ(at(solid_family(2).history, 81 + 20 + 3), -1.0);
    double out[4] = {0, 0, 0, -7};
    ip_history_copy(2, 2, 2, 2, 4, out);
    EXPECT_EQ(out[0], 92.0);
    EXPECT_EQ(out[2], 94.0);
    EXPECT_EQ(out[3], -7.0);
    ip_history_copy(2, 2, 2, 4, 3, out); // last below first: nothing
    EXPECT_EQ(out[0], 92.0);
    // An element without history (lochis 0) reads 0 and keeps its writes to itself.
    at(solid_family(2).lochis, 1) = 0;
    EXPECT_EQ(ip_history_get(1, 2, 1, 1), 0.0);
    ip_history_set(1, 2, 1, 1, 5.0);
    EXPECT_EQ(at(solid_family(2).history, 1), 1.0);
}

TEST_F(PointState, SpecialHistoryIndices) {
    // Type 3 without a damage variable: 0, and increments change nothing even with an
    // override index.
    material_type_table.damage_override[3] = 6;
    EXPECT_EQ(ip_damage(2, 2, 1), 0.0);
    ip_history_add(2, 2, 1, 1.0, 0);
    EXPECT_EQ(ip_history_get(2, 2, 1, 6), 86.0);
    // With damage in variable 4, increments of kind 0 go to the override variable 6.
    material_type_table.damage[3] = 4;
    EXPECT_EQ(ip_damage(2, 2, 2), 94.0);
    ip_history_add(2, 2, 2, 0.5, 0);
    EXPECT_EQ(ip_history_get(2, 2, 2, 6), 96.5);
    EXPECT_EQ(ip_history_get(2, 2, 2, 4), 94.0);
    material_type_table.damage_override[3] = 0;
    ip_history_add(2, 2, 2, 0.5, 0);
    EXPECT_EQ(ip_history_get(2, 2, 2, 4), 94.5);
    // Kinds 1 and 2 use their own variables; other kinds nothing.
    material_type_table.increment_1[3] = 7;
    ip_history_add(2, 2, 1, 2.0, 1);
    ip_history_add(2, 2, 1, 2.0, 2); // kind 2 has no variable
    ip_history_add(2, 2, 1, 2.0, 3);
    EXPECT_EQ(ip_history_get(2, 2, 1, 7), 89.0);

    EXPECT_EQ(ip_crack_damage(2, 2, 1), 0.0);
    material_type_table.crack_damage[3] = 2;
    EXPECT_EQ(ip_crack_damage(2, 2, 1), 82.0);
    EXPECT_EQ(ip_damage_init(2, 2, 1), 0.0);
    ip_damage_init_set(2, 2, 1, 9.0); // no variable: nothing
    material_type_table.initial_damage[3] = 9;
    ip_damage_init_set(2, 2, 1, 0.25);
    EXPECT_EQ(ip_damage_init(2, 2, 1), 0.25);

    EXPECT_EQ(ip_plastic_strain(2, 2, 3), 0.0);
    material_type_table.plastic_strain[3] = 5;
    EXPECT_EQ(ip_plastic_strain(2, 2, 3), 105.0);
    ip_plastic_strain_set(2, 2, 3, 0.125);
    EXPECT_EQ(ip_plastic_strain_cpu(2, 2, 3), 0.125);
}

TEST_F(PointState, PlasticStrainFromTheDeviceWhileItHoldsTheState) {
    material_type_table.plastic_strain[3] = 5;
    gpu::ElementFetchRoutines routines;
    routines.value = [](std::int32_t type, std::int32_t quantity, std::int32_t index, double* out) {
        for (int q = 0; q < element_point_count(type); ++q)
            out[q] = quantity * 100.0 + index * 10.0 + q + 1;
    };
    gpu::gpu_element_fetch_install(routines);
    static int solver_stand_in = 0;
    gpu::gpu_solver_adopt(reinterpret_cast<gpu::TervaneSolver*>(&solver_stand_in),
                          [](gpu::TervaneSolver*) {});
    gpu::gpu_element_state_flag = 1;
    EXPECT_EQ(ip_plastic_strain(2, 2, 8), 1128.0);
    EXPECT_EQ(ip_plastic_strain_cpu(2, 2, 8), 155.0);
}

TEST_F(PointState, StressStrainAndUserValues) {
    const double s[6] = {1, 2, 3, 4, 5, 6};
    ip_stress_set(2, 2, 3, s);
    double out[6];
    ip_stress(2, 2, 3, out);
    EXPECT_EQ(out[5], 6.0);
    EXPECT_EQ(at(solid_family(2).stress, 48 + 12 + 1), 1.0);
    EXPECT_DOUBLE_EQ(ip_pressure(2, 2, 3), -2.0);
    element_stress_scale(2, 2, 0.5);
    EXPECT_EQ(at(solid_family(2).stress, 48 + 12 + 6), 3.0);
    EXPECT_EQ(ip_pressure(1, 100, 1), 0.0);
    ip_stress(1, 100, 1, out);
    EXPECT_EQ(out[0], 0.0);

    // The one-point tetrahedron ignores the point number.
    ip_stress_set(1, 1, 4, s);
    ip_stress(1, 1, 1, out);
    EXPECT_EQ(out[3], 4.0);

    // User values live apart from the stretch tensor of the kinematics.
    const double u[6] = {7, 7, 7, 7, 7, 7};
    ip_umat_set(1, 2, 2, u);
    ip_umat_get(1, 2, 2, out);
    EXPECT_EQ(out[0], 7.0);
    EXPECT_EQ(at(solid_family(2).umat, 7), 0.0);
    ip_umat_get(1, 91, 2, out);
    EXPECT_EQ(out[0], 0.0);
}

TEST_F(PointState, MatricesAndTheInitialGradientFlag) {
    double m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, out[9] = {};
    ip_fmat_set(2, 2, 8, m);
    ip_fmat(2, 2, 8, out);
    EXPECT_EQ(out[8], 9.0);
    EXPECT_EQ(at(solid_family(2).fmat, 144), 9.0);
    // No ini_fmat array yet: the checked store does nothing, the read leaves the output.
    ip_ini_fmat_set_checked(2, 2, 1, m);
    EXPECT_EQ(at(solid_family(2).inifmat_flg, 2), 0);
    double keep[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    ip_ini_fmat(2, 2, 1, keep);
    EXPECT_EQ(keep[0], -1.0);
    zeros(solid_family(2).ini_fmat, 144);
    ip_ini_fmat_set_checked(2, 2, 1, m);
    EXPECT_EQ(at(solid_family(2).inifmat_flg, 2), 1);
    ip_ini_fmat(2, 2, 1, keep);
    EXPECT_EQ(keep[0], 1.0);
    ip_rmat_set(1, 2, 1, m);
    ip_rmat(1, 2, 1, out);
    EXPECT_EQ(out[1], 2.0);
    ip_rmat(1, 92, 1, keep);
    EXPECT_EQ(keep[1], 2.0); // unchanged: shells are not served
}

TEST_F(PointState, EnergiesVolumesAndDamageBlocks) {
    ip_eint_add(2, 2, 3, 1.5);
    ip_eint_add(2, 2, 3, 1.0);
    float e[8] = {};
    element_eint_get(2, 2, e);
    EXPECT_EQ(e[2], 2.5f);
    e[7] = 4.0f;
    element_eint_set(1, 2, e);
    EXPECT_EQ(at(solid_family(2).eint, 8), 4.0f);

    zeros(solid_family(2).volume, 16);
    zeros(solid_family(2).inivol, 16);
    ip_ini_volume_set(2, 2, 5, 0.75);
    EXPECT_EQ(ip_ini_volume(2, 2, 5), 0.75);
    EXPECT_EQ(ip_volume(1, 100, 1), 0.0);
    EXPECT_EQ(ip_ini_volume(1, 92, 1), 0.0);

    // Code 1 keeps one damage value per element; the hexahedron eight.
    ip_dmgb_set(1, 1, 3, 0.5);
    EXPECT_EQ(at(solid_family(1).dmgb, 1), 0.5);
    EXPECT_EQ(ip_dmgb(1, 1, 7), 0.5);
    ip_dmgb_set(2, 2, 3, 0.25);
    EXPECT_EQ(at(solid_family(2).dmgb, 11), 0.25);
    EXPECT_EQ(ip_dmgb(2, 2, 3), 0.25);
}

TEST_F(PointState, EquationOfStateBlockAndFields) {
    // Three cubic tetrahedra of ten points: block 2 holds entries 31..60.
    element_counts.solid[4] = 3;
    zeros(solid_family(5).eosdata, 90);
    for (std::int64_t k = 1; k <= 90; ++k)
        at(solid_family(5).eosdata, k) = static_cast<double>(k);
    EXPECT_EQ(ip_eos_data(3, 5, 10), 60.0);
    EXPECT_EQ(ip_eos_data(1, 5, 1), 31.0);
    EXPECT_EQ(ip_eos_data(1, 91, 1), 0.0);

    // Two fields: point 3 of hexahedron 2 at 2 (8 + 2) + 1.
    double values[2] = {-1, -1};
    ip_fields(2, 2, 3, values); // no field defined
    EXPECT_EQ(values[0], -1.0);
    field_total = 2;
    zeros(solid_family(2).field, 32);
    at(solid_family(2).field, 21) = 4.0;
    at(solid_family(2).field, 22) = 5.0;
    ip_fields(2, 2, 3, values);
    EXPECT_EQ(values[0], 4.0);
    EXPECT_EQ(values[1], 5.0);
}

TEST_F(PointState, GlobalStressAndStrain) {
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A quarter turn about z: local x is global y.
    const double turn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    ip_rmat_set(1, 2, 1, identity);
    ip_rmat_set(1, 2, 2, turn);
    const double strain[6] = {0, 0, 0, 0.02, 0, 0};
    ip_strain_set(1, 2, 1, strain);
    double out[6] = {};
    ip_strain_global(1, 2, 1, out);
    EXPECT_DOUBLE_EQ(out[3], 0.01); // tensor shear
    const double stress[6] = {10, 0, 0, 0, 0, 3};
    ip_stress_set(1, 2, 2, stress);
    ip_stress_global(1, 2, 2, out);
    EXPECT_NEAR(out[0], 0.0, 1e-12);
    EXPECT_NEAR(out[1], 10.0, 1e-12);
    EXPECT_NEAR(out[4], 3.0, 1e-12); // local zx becomes global yz

    // Shells take the element's rotation; the quadrilateral its point's frame when the shell
    // routines provide one. Without rotations nothing is written.
    double keep[6] = {-1, -1, -1, -1, -1, -1};
    ip_stress_global(1, 92, 1, keep);
    EXPECT_EQ(keep[0], -1.0);
    zeros(shell_family(92).rmat, 9);
    zeros(shell_family(92).stress, 120);
    for (int k = 0; k < 9; ++k)
        at(shell_family(92).rmat, k + 1) = turn[k];
    at(shell_family(92).stress, 6 * 5 + 1) = 10.0; // point 6, xx
    ip_stress_global(1, 92, 6, out);
    EXPECT_NEAR(out[1], 10.0, 1e-12);
    shellq_local_to_global = [](std::int32_t, std::int32_t t, std::int32_t q, double* m) {
        if (q == 6 && t == 92)
            for (int k = 0; k < 9; ++k)
                m[k] = k % 4 == 0 ? 1.0 : 0.0;
    };
    ip_stress_global(1, 92, 6, out);
    EXPECT_NEAR(out[0], 10.0, 1e-12);
    ip_stress_global(1, 100, 1, keep);
    EXPECT_EQ(keep[0], -1.0);
}

} // namespace
} // namespace elementtest
