/*
 * Exercises look-ups that take an element number and a type code and pick the array to read: 1 and
 * 2 are solids, 91 and 92 shells, 100 goes through the shell list and 200 is a rebar truss. The
 * fixture adds zeroed per-element arrays to a small shared mesh, and a test then writes a few
 * entries by 1-based index and compares the answers. Quantities that a code does not carry have
 * neutral answers (0, 1 or 1e20), and setters ignore such codes. Several results also depend on
 * global switches and counts, which the tests set before calling.
 */
#include "model/element_accessors.hpp"
#include "model/feature_counts.hpp"

#include "element_fixture.hpp"
#include "core/gpu_element_data.hpp"
#include "core/gpu_solver_entry.hpp"
#include "model/ip_state.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace elementtest {
namespace {

// Sizes follow the element counts: two hexahedra with 8 points each give 16 volumes and, at six
// components per point, 96 stresses. The lone tetrahedron has one point, hence 1 and 6, and shell
// 92 has 20 points, hence 20 and 120. History arrays are not sized here because their length
// depends on the material type; the density tests do it themselves.
class ElementAccessors : public ElementModel {
  protected:
    void SetUp() override {
        // The base mesh has to exist first, since the lines below add to its families.
        ElementModel::SetUp();
        // Rebar truss 1: nodes 1 and 2, failed, in part user id 8.
        zeros(ip_rebar_itruss, 100);
        at(ip_rebar_itruss, 7) = 1;
        at(ip_rebar_itruss, 8) = 2;
        at(ip_rebar_itruss, 9) = 1;
        at(ip_rebar_itruss, 10) = 8;
        element_counts.rebar = 1;
        // This is a reference into the family table, so the arrays sized through it are the ones
        // the accessors see.
        const SolidFamilyArrays& hex = solid_family(2);
        zeros(hex.fail, 2);
        zeros(hex.ext, 2);
        zeros(hex.restart, 2);
        zeros(hex.mass, 2);
        zeros(hex.esize, 2);
        zeros(hex.tstiff, 2);
        zeros(hex.stiffness, 12);
        zeros(hex.mscale, 4);
        zeros(hex.sms, 6);
        zeros(hex.volume, 16);
        zeros(hex.inivol, 16);
        zeros(hex.stress, 96);
        zeros(hex.lochis, 2);
        zeros(solid_family(1).volume, 1);
        zeros(solid_family(1).inivol, 1);
        zeros(solid_family(1).stress, 6);
        zeros(solid_family(1).fail, 1);
        zeros(solid_family(1).ext, 1);
        zeros(shell_family(91).fail, 1);
        zeros(shell_family(92).fail, 1);
        zeros(shell_family(92).volume, 20);
        zeros(shell_family(92).stress, 120);
        fill(ip_shell_volume, {0.25, 0.5});
        fill(ip_shell_mass, {3.0, 4.0});
    }
};

TEST_F(ElementAccessors, PartMaterialAndFlagsByCode) {
    at(solid_family(2).fail, 2) = 3;
    at(shell_family(91).fail, 1) = 1;
    struct Row {
        std::int32_t e, t, part, mat, mat_type, eos, fail;
    };
    // Columns are element, code, then the expected part, material, material type, equation of
    // state and failure value. Codes 101 and 50 name no element here and must give 0 in all five
    // answers.
    const Row rows[] = {
        {2, 2, 1, 1, 3, 0, 3},
        {1, 1, 1, 1, 3, 0, 0},
        {1, 91, 2, 2, 29, 1, 1},
        {1, 92, 2, 2, 29, 1, 0},
        {2, 100, 2, 2, 29, 1, 0},
        // A truss names its part by user id; it has no material, but an equation of state
        // through its part.
        {1, 200, 8, 0, 0, 1, 1},
        {1, 101, 0, 0, 0, 0, 0},
        {1, 50, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.t);
        EXPECT_EQ(element_part(r.e, r.t), r.part);
        EXPECT_EQ(element_mat(r.e, r.t), r.mat);
        EXPECT_EQ(element_mat_type(r.e, r.t), r.mat_type);
        EXPECT_EQ(element_eos(r.e, r.t), r.eos);
        EXPECT_EQ(element_fail(r.e, r.t), r.fail);
    }
    // A part without material carries the index one above the materials.
    at(ip_part_matid, 1) = 3;
    // With two materials, index 3 means none, so type and density must both be 0 instead of being
    // read past the material arrays.
    EXPECT_EQ(element_mat_type(1, 2), 0);
    EXPECT_EQ(element_density(1, 2), 0.0);
    EXPECT_EQ(part_mat(2), 2);
    EXPECT_EQ(part_mat_type(2), 29);
    EXPECT_EQ(part_density(2), 2.5e-9);

    element_fail_set(1, 2, 5);
    element_fail_set(1, 91, 7); // not served
    EXPECT_EQ(element_fail(1, 2), 5);
    // Still the 1 written at the start of the test: the setter call with 7 left the triangle's
    // entry alone.
    EXPECT_EQ(element_fail(1, 91), 1);
    // Guarded: a family whose fail array does not exist yet.
    EXPECT_EQ(element_fail_guarded(1, 3), 0);
    // Writing to a family without a fail array must neither store nor allocate; the room of 0
    // checked next proves it.
    element_fail_set_guarded(1, 3, 1);
    EXPECT_EQ(room(solid_family(3).fail), 0);
    element_fail_set_guarded(2, 2, 9);
    EXPECT_EQ(element_fail_guarded(2, 2), 9);
}

TEST_F(ElementAccessors, CentresAndVelocitiesOverCorners) {
    struct Case {
        std::int32_t e, t;
        double x, y, z;
    };
    // Centres are plain means over the corner list. The same triangle therefore has x = 13/3 under
    // code 91, with three corners, but (13 + 6)/4 = 19/4 under code 100, where the third node, at
    // x = 6, is listed twice.
    const Case centres[] = {
        {1, 2, 1, 0.5, 1.5},
        {1, 1, 0.75, 0.375, 3.5},
        {1, 92, 4, 0.5, 1.5},
        {1, 91, 13.0 / 3, 2.5 / 3, 5.0 / 3},
        // The shell-list triangle weighs its repeated third node twice.
        {2, 100, 19.0 / 4, 4.5 / 4, 5.0 / 4},
        {1, 200, 1, 0, 0},
    };
    for (const Case& c : centres) {
        SCOPED_TRACE(c.t);
        double p[3];
        element_center(c.e, c.t, p);
        EXPECT_NEAR(p[0], c.x, 1e-12);
        EXPECT_NEAR(p[1], c.y, 1e-12);
        EXPECT_NEAR(p[2], c.z, 1e-12);
    }
    double p[3];
    element_ini_center(1, 2, p);
    // The initial coordinates differ from the current ones: this centre is at x = 0.5 and z = 1.0,
    // against 1 and 1.5 in the table above.
    EXPECT_NEAR(p[0], 0.5, 1e-12);
    EXPECT_NEAR(p[2], 1.0, 1e-12);
    element_ini_center(2, 100, p);
    EXPECT_NEAR(p[0], 19.0 / 4 - 0.5, 1e-12);
    // Node n moves with velocity (n, n, n): the mean over the hexahedron's corners is 4.5.
    element_velocity(1, 2, p);
    EXPECT_NEAR(p[1], 4.5, 1e-12);
    element_velocity(1, 91, p);
    // p still holds 4.5 from the hexahedron, so a 0 here shows that the call writes zeros for a
    // shell and does not just return.
    EXPECT_EQ(p[0], 0.0);
}

TEST_F(ElementAccessors, VolumesAndNeutralValues) {
    // Offset 8 skips hexahedron 1's points. The volumes 0.1 to 0.8 sum to 3.6 with minimum 0.1,
    // and eight initial volumes of 0.2 sum to 1.6.
    for (std::int64_t q = 1; q <= 8; ++q) {
        at(solid_family(2).volume, 8 + q) = 0.1 * static_cast<double>(q);
        at(solid_family(2).inivol, 8 + q) = 0.2;
    }
    at(solid_family(1).volume, 1) = 3.0e20;
    for (std::int64_t q = 1; q <= 20; ++q)
        at(shell_family(92).volume, q) = 0.01;
    EXPECT_NEAR(element_volume(2, 2), 3.6, 1e-12);
    EXPECT_NEAR(element_min_ip_volume(2, 2), 0.1, 1e-12);
    EXPECT_NEAR(element_ini_volume(2, 2), 1.6, 1e-12);
    EXPECT_EQ(element_min_ip_volume(1, 1), 3.0e20); // the single volume, even above 1e20
    // A truss has no point volumes, so the answer is the large value 1e20, which cannot win a
    // minimum taken over several elements.
    EXPECT_EQ(element_min_ip_volume(1, 200), 1.0e20);
    EXPECT_NEAR(element_volume(1, 92), 0.2, 1e-12);
    EXPECT_EQ(element_volume(2, 100), 0.5);
    // For the shell list the initial volume equals the current one, whereas code 92 in the next
    // line has no initial volume and gives 0.
    EXPECT_EQ(element_ini_volume(2, 100), 0.5);
    EXPECT_EQ(element_ini_volume(1, 92), 0.0);
    EXPECT_EQ(element_min_ip_volume(1, 100), 0.25);
    EXPECT_EQ(element_mass(1, 100), 3.0);
    EXPECT_EQ(element_mass(1, 200), 0.0);
    EXPECT_EQ(element_size(1, 91), 0.0);
    EXPECT_EQ(element_stiffness(1, 100, 1), 0.0);
    EXPECT_EQ(element_mscale(1, 92), 1.0);
    EXPECT_EQ(element_tstiff(1, 92), 0.0);
    EXPECT_EQ(element_restart_flag(1, 100), 0);

    // Stiffness takes six words per element and the mass scale two, so hexahedron 2 starts after
    // word 6 and word 2 respectively.
    at(solid_family(2).stiffness, 6 + 2) = 4.0;
    at(solid_family(2).mscale, 3) = 1.5;
    element_tstiff_set(2, 2, 8.0);
    EXPECT_EQ(element_stiffness(2, 2, 2), 4.0);
    EXPECT_EQ(element_mscale(2, 2), 1.5);
    EXPECT_EQ(element_tstiff(2, 2), 8.0);
}

TEST_F(ElementAccessors, ExternalAndRestartMarks) {
    element_ext_mark(2, 2);
    element_ext_mark(1, 1);
    element_ext_mark(1, 92); // not served
    EXPECT_EQ(at(solid_family(2).ext, 2), 1);
    // Clearing takes no element: one call must reset the marks in both solid families.
    element_ext_clear();
    EXPECT_EQ(at(solid_family(2).ext, 2), 0);
    EXPECT_EQ(at(solid_family(1).ext, 1), 0);
    element_restart_mark(2, 2);
    EXPECT_EQ(element_restart_flag(2, 2), 1);
    EXPECT_EQ(element_restart_flag(1, 2), 0);
}

TEST_F(ElementAccessors, MassScalingFollowsTheSwitches) {
    element_sms_set(1, 2, 2.0, 0.5);
    element_rms_set(1, 2, 3.0);
    element_sms_set(1, 92, 9.0, 9.0); // not served
    struct Row {
        std::int32_t mode, second;
        double sms, scale, rms;
    };
    // The values stored above stay the same while the switches vary. With both off the neutral
    // values come back; the mode enables both factors, while the second switch alone enables just
    // the one set by element_rms_set.
    const Row rows[] = {{0, 0, 0.0, 1.0, 0.0}, {1, 0, 2.0, 1.0, 3.0}, {0, 1, 0.0, 1.0, 3.0}};
    for (const Row& r : rows) {
        sms_mode = r.mode;
        mass_scaling_second_switch = r.second;
        EXPECT_EQ(element_sms_sf(1, 2), r.sms);
        EXPECT_EQ(element_mass_scale(1, 2), r.scale); // a stored 0.5 counts as 1
        EXPECT_EQ(element_rms_sf(1, 2), r.rms);
        EXPECT_EQ(element_mass_scale(1, 92), 1.0);
    }
    sms_mode = 2;
    // Unlike the earlier 0.5, a scale above 1 is returned as stored.
    element_sms_set(1, 2, 2.0, 4.0);
    EXPECT_EQ(element_mass_scale(1, 2), 4.0);
}

TEST_F(ElementAccessors, DensityByMaterialType) {
    material_type_table.history_count[29] = 2;
    material_type_table.history_count[71] = 20;
    // Hexahedron 1 gets material 2 (type 29); its history starts at 1.
    fill(ip_part_matid, {2, 2});
    // Sized for the larger of the two history counts, 20 words per point, so that changing the
    // material type midway stays within the array.
    zeros(solid_family(2).history, 2 * 8 * 20);
    at(solid_family(2).lochis, 1) = 1;
    at(solid_family(2).history, 1) = 1.25e-9;
    EXPECT_EQ(element_density(1, 2), 1.25e-9);
    EXPECT_EQ(element_density(1, 92), 0.0); // type 29 on a shell
    at(ip_mat_type, 2) = 71;
    // For type 71 the 16th history word is a ratio that multiplies the material's density, whereas
    // type 29 above keeps the density itself in its first word.
    at(solid_family(2).history, 16) = 2.0;
    EXPECT_EQ(element_density(1, 2), 2.0 * 2.5e-9);
    at(ip_mat_type, 2) = 5;
    EXPECT_EQ(element_density(1, 2), 2.5e-9);
}

// Stands in for the curve look-up and encodes its input: 10 x + z of the point put in the
// evaluation context. A wrong table entry or a non-zero abscissa gives -1, which the test would
// notice.
double density_function(std::int32_t k, double x) {
    return k == 4 && x == 0.0 ? 10.0 * eval_context[kContextPoint] + eval_context[kContextPoint + 2]
                              : -1.0;
}

TEST_F(ElementAccessors, FieldDensityStoredAtEveryPoint) {
    material_type_table.history_count[29] = 2;
    fill(ip_part_matid, {2, 2});
    zeros(solid_family(2).history, 2 * 8 * 2);
    // Hexahedron 1 takes 8 points times 2 words, so hexahedron 2 starts at 17 and its densities
    // lie at 17, 19, up to 31.
    at(solid_family(2).lochis, 2) = 17;
    // Without a bound function the first material parameter is stored.
    element_field_density_update(2, 2);
    for (std::int64_t q = 1; q <= 8; ++q)
        EXPECT_EQ(at(solid_family(2).history, 16 + 2 * q - 1), 2.5e-9) << q;
    at(ip_mat_fcn, 201) = 44; // function id 44, curve-table entry 4
    eval_services.curve_index = [](std::int32_t id) { return id == 44 ? 4 : 0; };
    eval_services.curve_value = density_function;
    // The function sees the element centre, not the separate points, so all eight get 10 * 3 + 1.5
    // = 31.5.
    element_field_density_update(2, 2); // centre (3, 0.5, 1.5)
    for (std::int64_t q = 1; q <= 8; ++q)
        EXPECT_EQ(at(solid_family(2).history, 16 + 2 * q - 1), 31.5) << q;
    EXPECT_EQ(at(solid_family(2).history, 1), 0.0); // hexahedron 1 untouched
    EXPECT_EQ(element_density(2, 2), 31.5);
    // Other material types and shells: nothing.
    at(solid_family(2).history, 17) = 0.0;
    element_field_density_update(2, 92);
    at(ip_mat_type, 2) = 3;
    element_field_density_update(2, 2);
    EXPECT_EQ(at(solid_family(2).history, 17), 0.0);
}

TEST_F(ElementAccessors, RigidBodiesAndSpeeds) {
    EXPECT_EQ(part_rigid_body(2), 0); // no rigid bodies
    fill(ip_rigid_pid, {5, 2, 2});
    rigid_body_count = 3;
    // Part 2 is listed at positions 2 and 3; the first match is returned.
    EXPECT_EQ(part_rigid_body(2), 2);
    EXPECT_EQ(part_rigid_body(1), 0);
    // Node n moves with (n, n, n): the fastest is node 15.
    EXPECT_NEAR(node_max_speed(), 15.0 * std::sqrt(3.0), 1e-12);
    node_total = 0;
    EXPECT_EQ(node_max_speed(), 0.0);
}

TEST_F(ElementAccessors, LargestVonMisesStressOfAPart) {
    EXPECT_EQ(part_max_effective_stress(1), 0.0); // all stresses zero
    // Hexahedron 2, point 3: uniaxial 100; point 8: pure shear 80 (von Mises 80 sqrt 3).
    at(solid_family(2).stress, 48 + 12 + 1) = 100.0;
    EXPECT_NEAR(part_max_effective_stress(1), 100.0, 1e-9);
    at(solid_family(2).stress, 48 + 42 + 4) = 80.0;
    EXPECT_NEAR(part_max_effective_stress(1), 80.0 * std::sqrt(3.0), 1e-9);
    // The tetrahedron's single point; shells are not examined.
    at(solid_family(1).stress, 1) = 500.0;
    at(shell_family(92).stress, 1) = 900.0;
    EXPECT_NEAR(part_max_effective_stress(1), 500.0, 1e-9);
    EXPECT_EQ(part_max_effective_stress(2), 0.0);
}

TEST_F(ElementAccessors, StressesComeFromTheDevicesWhileTheyHoldThem) {
    // Static so that the captureless lambda below can add to it; it is reset explicitly because a
    // repeated run in the same process would keep the old sum.
    static std::int32_t fetched = 0;
    fetched = 0;
    gpu::ElementFetchRoutines routines;
    routines.data = [](std::int32_t family, std::int32_t quantity, double* host) {
        fetched += family * 10 + quantity;
        if (family == 2) host[1] = 200.0; // hexahedron 1, point 1, yy
    };
    gpu::gpu_element_fetch_install(routines);
    static int solver_stand_in = 0;
    // Just an address is needed to make a solver appear present. The callback is empty because no
    // real solver lies behind it.
    gpu::gpu_solver_adopt(reinterpret_cast<gpu::TervaneSolver*>(&solver_stand_in),
                          [](gpu::TervaneSolver*) {});
    // Installed routines and an adopted solver are not enough: until the state flag is set,
    // nothing is fetched and the host zeros count.
    EXPECT_EQ(part_max_effective_stress(1), 0.0); // the host copies as they stand
    gpu::gpu_element_state_flag = 1;
    EXPECT_NEAR(part_max_effective_stress(1), 200.0, 1e-9);
    // Each fetch adds family * 10 + quantity, so 42 means quantity 6 was requested once for family
    // 1 and once for family 2.
    EXPECT_EQ(fetched, 16 + 26); // families 1 and 2 have elements
}

} // namespace
} // namespace elementtest
