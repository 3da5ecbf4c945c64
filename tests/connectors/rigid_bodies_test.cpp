#include "connectors/rigid_bodies.hpp"

#include "rigid_body_fixture.hpp"

#include "app/engine_reset.hpp"
#include "fracture/constraint_lists.hpp"
#include "input/field_reader.hpp"
#include "model/faces.hpp"
#include "model/parts.hpp"
#include "solver/energy_account.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tervane;
using rigidtest::box_corners;
using rigidtest::Vec;

namespace {

constexpr double kPi = 3.14159265358979323846;

class RigidBodies : public rigidtest::RigidFixture {};

// ---------------------------------------------------------------- mass properties

// The floor of the smallest principal value (part bodies), the isotropic tensor of connector
// bodies, the blend towards the largest diagonal entry and the spin taken before the blend.
TEST_F(RigidBodies, MassPropertiesFloorTheTensorAndTakeTheSpinBeforeTheBlend) {
    const struct {
        const char* what;
        std::vector<Vec> x;
        std::int32_t kind;
        Vec diagonal; // of the stored tensor
        double spin_z;
    } cases[] = {
        // A point mass at the origin has no tensor, so no floor, no inverse and no spin.
        {"point", {{0, 0, 0}}, kPartBody, {0, 0, 0}, 0.0},
        // A rod along x: (0, 2, 2) floored to (0.2, 2, 2), then 0.999 J + 0.001 max.
        {"rod", {{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}}, kPartBody, {0.2018, 2, 2}, 1.0},
        {"rod connector", {{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}}, kConnectorBody, {2, 2, 2}, 1.0},
    };
    for (const auto& c : cases) {
        engine_reset();
        SetUp();
        nodes(c.x, std::vector<double>(c.x.size(), 1.0), {0, 0, 0}, {0, 0, 1});
        bodies(1);
        body_of_all(1, c.kind);
        EXPECT_DOUBLE_EQ(word(1, rigid_word::mass), static_cast<double>(c.x.size())) << c.what;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const double e = word(1, rigid_word::inertia + 3 * i + j);
                const double k = word(1, rigid_word::inertia_inverse + 3 * i + j);
                const double want = i == j ? c.diagonal[static_cast<std::size_t>(i)] : 0.0;
                EXPECT_NEAR(e, want, 1e-14) << c.what << " " << i << j;
                EXPECT_NEAR(k, want != 0.0 ? 1.0 / want : 0.0, 1e-12) << c.what << " " << i << j;
            }
        EXPECT_NEAR(word(1, rigid_word::spin + 2), c.spin_z, 1e-14) << c.what;
        EXPECT_EQ(word(1, rigid_word::inertia_given), 0.0);
    }
}

// Dependent higher-order nodes join a body with their mass when all their masters are in it,
// level by level: node 5 hangs on body nodes 1 and 2, node 6 on node 5 and body node 3 (a level
// higher), node 7 on node 1 and node 4, which is not the body's; node 8 is the body's already.
TEST_F(RigidBodies, DependentNodesWhoseMastersAreAllInTheBody) {
    ASSERT_EQ(constrainttest::constraint_lists_build(
                  8, {{5, 1}, {5, 2}, {6, 5}, {6, 3}, {7, 1}, {7, 4}, {8, 2}}),
              0);
    ASSERT_EQ(order_constraint_levels(), 3);
    std::vector<std::int32_t> marks = {1, 1, 1, 0, 0, 0, 0, 1};
    EXPECT_TRUE(rigid_body_dependent_nodes(marks));
    EXPECT_EQ(marks, (std::vector<std::int32_t>{1, 1, 1, 0, -1, -1, 0, 1}));
    // Nothing left to add: the body is not connected through dependent nodes.
    marks = {1, 1, 1, 0, 0, 0, 0, 1};
    marks[4] = marks[5] = 1;
    EXPECT_FALSE(rigid_body_dependent_nodes(marks));
    order_constraints_reset();
    marks = {1, 1, 1, 0, 0, 0, 0, 1};
    EXPECT_FALSE(rigid_body_dependent_nodes(marks)); // no lists in use
}

// An inertia command without Ixx keeps the centre and scales the tensor and the masses of the
// body's own nodes; a node that only lends its mass stays out of the node list and unscaled.
TEST_F(RigidBodies, InertiaCommandScalesTheTensorAndTheBodyNodesOnly) {
    std::vector<Vec> x = box_corners(1, 1, 1);
    x.push_back({0, 0, 0});
    std::vector<double> m(8, 1.0);
    m.push_back(8.0);
    nodes(x, m);
    bodies(1);
    std::vector<std::int32_t> flags(8, 1);
    flags.push_back(-1);
    body(1, kPartBody, flags);
    const double j_plain = word(1, rigid_word::inertia);

    nodes(x, m);
    bodies(1);
    RigidInertia doubled;
    doubled.mass = 32.0; // twice the 16 of the nodes
    body(1, kPartBody, flags, &doubled);
    EXPECT_DOUBLE_EQ(word(1, rigid_word::mass), 32.0);
    EXPECT_DOUBLE_EQ(word(1, rigid_word::inertia), 2.0 * j_plain);
    EXPECT_DOUBLE_EQ(word(1, rigid_word::inertia_given), 1.0);
    for (std::int32_t n = 1; n <= 8; ++n) {
        EXPECT_DOUBLE_EQ(at(ip_node_mass, n), 2.0) << n;
        EXPECT_EQ(at(ip_node_rigid, n), 1) << n;
    }
    EXPECT_DOUBLE_EQ(at(ip_node_mass, 9), 8.0);
    EXPECT_EQ(at(ip_node_rigid, 9), 0);
    EXPECT_EQ(at(ip_rigid_nptr, 2), 9); // eight nodes listed
}

// A given centre away from the computed one moves the reference velocity by w x (c* - g).
TEST_F(RigidBodies, InertiaCommandWithACentreShiftsTheVelocity) {
    nodes(box_corners(1, 1, 1), std::vector<double>(8, 1.0), {1, 0, 0}, {0, 0, 2});
    bodies(1);
    RigidInertia given;
    given.mass = 8.0;
    given.centre[0] = 0.5;
    given.diagonal[0] = given.diagonal[1] = given.diagonal[2] = 3.0;
    given.products[0] = 0.25;
    body(1, kPartBody, std::vector<std::int32_t>(8, 1), &given);
    const Vec v = words(1, rigid_word::velocity);
    EXPECT_NEAR(v[0], 1.0, 1e-14);
    EXPECT_NEAR(v[1], 1.0, 1e-14); // 2 z x 0.5 x
    EXPECT_NEAR(v[2], 0.0, 1e-14);
    EXPECT_DOUBLE_EQ(word(1, rigid_word::centre), 0.5);
    EXPECT_DOUBLE_EQ(word(1, rigid_word::inertia + 1), 0.25);
    EXPECT_DOUBLE_EQ(word(1, rigid_word::inertia + 3), 0.25);
}

// Boundary codes of the body's nodes set the fixed-direction words.
TEST_F(RigidBodies, NodeBoundaryCodesMarkTheFixedDirections) {
    nodes(box_corners(1, 1, 1), std::vector<double>(8, 1.0));
    at(ip_node_bc, 2) = 6; // z and x
    bodies(1);
    body_of_all();
    EXPECT_EQ(words(1, rigid_word::fixed), (Vec{1.0, 0.0, 1.0}));
}

// Cylinder components: a cylinder and a cone against their closed forms.
TEST_F(RigidBodies, FrustumsOfCylinderComponents) {
    const double rho = 1000.0, length = 2.0, radius = 0.1;
    const struct {
        double r1, r2, h, i1, i2; // i1, i2 divided by the mass
    } cases[] = {
        {radius, radius, 0.5, 0.5 * radius * radius, radius * radius / 4 + length * length / 12},
        {0.0, radius, 0.75, 0.3 * radius * radius,
         3 * radius * radius / 20 + 3 * length * length / 80},
    };
    for (const auto& c : cases) {
        engine_reset();
        SetUp();
        part_total = 1;
        db_resize(ip_part_matid, 0, 1);
        at(ip_part_matid, 1) = 1;
        db_resize(ip_mat_parm, 0, kMatParmWords);
        at(ip_mat_parm, 1) = rho;
        db_resize(ip_efc_idata, 0, 100);
        db_resize(ip_efc_rdata, 0, 100);
        at(ip_efc_idata, 1) = 5;
        at(ip_efc_idata, 2) = 1;
        double* r = ptr(ip_efc_rdata);
        r[5] = length; // A at the origin, B on z
        r[6] = c.r1;
        r[7] = c.r2;
        rigid_frustum_setup(1);
        const double s2 = c.r1 * c.r1 + c.r1 * c.r2 + c.r2 * c.r2;
        const double mass = rho * length * s2 * kPi / 3.0;
        EXPECT_NEAR(r[8], c.h, 1e-15);
        EXPECT_NEAR(r[20], mass, 1e-12 * mass);
        EXPECT_NEAR(r[23], c.h * length, 1e-15);
        EXPECT_NEAR(r[33], mass * c.i1, 1e-12 * mass);
        EXPECT_NEAR(r[37], mass * c.i2, 1e-12 * mass);
        EXPECT_NEAR(r[41], mass * c.i2, 1e-12 * mass);
        EXPECT_EQ((Vec{r[24], r[25], r[26]}), (Vec{0, 0, 1}));
        EXPECT_EQ((Vec{r[27], r[28], r[29]}), (Vec{-1, 0, 0}));
        EXPECT_EQ((Vec{r[30], r[31], r[32]}), (Vec{0, -1, 0}));
    }
}

// ---------------------------------------------------------------- motion

// A 0.2 x 0.1 x 0.05 box spinning about z (a principal axis) while it flies: spin and kinetic
// energy stay what they were, and in the position mode every node keeps its distance from the
// centre; in the velocity mode the nodes drift outward, as v + w x r is tangent to the circle.
TEST_F(RigidBodies, SpinningBoxKeepsSpinEnergyAndShapeInThePositionMode) {
    const struct {
        std::int32_t connected; // a connected body takes the velocity mode
        bool drifts;
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases) {
        engine_reset();
        SetUp();
        const std::vector<Vec> x = box_corners(0.2, 0.1, 0.05);
        nodes(x, std::vector<double>(8, 0.5), {1, 2, 3}, {0, 0, 10});
        bodies(1);
        body_of_all();
        at(ip_rigid_idata, 2) = c.connected;
        step(1e-20, 1);
        const double energy = energy_account.rigid_kinetic;
        EXPECT_NEAR(energy, 0.5 * 4.0 * 14.0 + 0.5 * 100.0 * word(1, rigid_word::inertia + 8),
                    1e-12 * energy);
        double worst = 0.0;
        const double r0 = distance(node_x(1), words(1, rigid_word::centre));
        for (int k = 0; k < 3000; ++k) {
            step(1e-4);
            if (k % 100 != 0) continue;
            const Vec w = words(1, rigid_word::spin);
            EXPECT_NEAR(w[2], 10.0, 1e-11) << k;
            EXPECT_NEAR(std::fabs(w[0]) + std::fabs(w[1]), 0.0, 1e-11) << k;
            EXPECT_NEAR(energy_account.rigid_kinetic, energy, 1e-12 * energy) << k;
            const Vec g = words(1, rigid_word::centre);
            for (std::int32_t n = 1; n <= 8; ++n)
                worst = std::max(worst, std::fabs(distance(node_x(n), g) / r0 - 1.0));
        }
        if (c.drifts)
            EXPECT_GT(worst, 1e-4);
        else
            EXPECT_LT(worst, 1e-12);
        // Three rad about z: the rotation word holds w t.
        EXPECT_NEAR(word(1, rigid_word::rotation + 2), 3.0, 1e-9) << c.connected;
    }
}

// The call before the first cycle runs with the start step 1e-20: the node velocities become
// the body's, but no acceleration comes of the difference.
TEST_F(RigidBodies, StartCallSetsVelocitiesWithoutAccelerations) {
    nodes(box_corners(1, 1, 1), std::vector<double>(8, 1.0), {1, 0, 0}, {0, 0, 1});
    bodies(1);
    body_of_all();
    at(ip_node_velo, 1) += 5.0;
    step(1e-20, 1);
    const Vec x1 = node_x(1);
    EXPECT_NEAR(at(ip_node_velo, 1), 1.0 - x1[1], 1e-12);
    for (std::int64_t k = 1; k <= 24; ++k)
        EXPECT_EQ(at(ip_node_acc, k), 0.0) << k;
}

// Nodal forces: a force through the centre accelerates, an off-centre pair turns the body.
TEST_F(RigidBodies, NodalForcesAccelerateAndTurnTheBody) {
    nodes(box_corners(1, 1, 1), std::vector<double>(8, 1.0));
    bodies(1);
    body_of_all();
    // +x on a corner at y = +0.5 and -x on one at y = -0.5 (both z = -0.5): torque (0, 0, -1)
    // less the z part that the x offsets leave; the force sum is 0.
    at(ip_node_force, 3 * 3 - 2) = 1.0;  // node 3 at (-0.5, 0.5, -0.5)
    at(ip_node_force, 3 * 1 - 2) = -1.0; // node 1 at (-0.5, -0.5, -0.5)
    const double dt = 1e-3;
    step(dt);
    const double izz = word(1, rigid_word::inertia + 8);
    EXPECT_NEAR(word(1, rigid_word::spin + 2), -1.0 / izz * dt, 1e-15);
    EXPECT_NEAR(word(1, rigid_word::velocity), 0.0, 1e-15);
    // The work of the step is the kinetic energy gained.
    EXPECT_NEAR(energy_account.external_work, 0.0, 1e-15);
    EXPECT_NEAR(word(1, rigid_word::kinetic_energy), 0.5 * izz * std::pow(dt / izz, 2), 1e-15);
}

// Still flags after the start: a spinning body's nodes 0, a translating one's 1, one at rest
// 2; a face whose corners are all 1 (or all 2) gets that value. At the start nothing is set.
TEST_F(RigidBodies, StillFlagsOfNodesAndFaces) {
    const struct {
        Vec v, w;
        double t;
        std::int32_t node, face;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 1}, 1.0, 0, 0},
        {{1, 0, 0}, {0, 0, 0}, 1.0, 1, 1},
        {{0, 0, 0}, {0, 0, 0}, 1.0, 2, 2},
        {{1, 0, 0}, {0, 0, 0}, 0.0, 9, 0},
    };
    for (const auto& c : cases) {
        engine_reset();
        SetUp();
        nodes(box_corners(1, 1, 1), std::vector<double>(8, 1.0), c.v, c.w);
        for (std::int32_t n = 1; n <= 8; ++n)
            at(ip_node_static, n) = 9;
        bodies(1);
        body_of_all();
        face_total = 2;
        db_resize(ip_face_1, 0, 12);
        db_resize(ip_face_static, 0, 2);
        const std::int32_t corners[12] = {1, 2, 4, 3, 0, 0, 1, 2, 4, 0, 0, 0}; // quad, triangle
        for (int k = 0; k < 12; ++k)
            at(ip_face_1, k + 1) = corners[k];
        at(ip_face_static, 1) = at(ip_face_static, 2) = 7;
        time_data[kCurrentTime] = c.t;
        step(1e-4);
        for (std::int32_t n = 1; n <= 8; ++n)
            EXPECT_EQ(at(ip_node_static, n), c.node) << c.t << " " << n;
        EXPECT_EQ(at(ip_face_static, 1), c.face) << c.t;
        EXPECT_EQ(at(ip_face_static, 2), c.face) << c.t;
    }
}

// Load slots: a force in global axes, a moment, and a force along a coordinate-system axis
// whose origin lies off the centre, which also turns the body. Force slots keep their value
// and their work; a moment slot keeps neither.
TEST_F(RigidBodies, LoadSlotsPushAndTurnTheBody) {
    ASSERT_EQ(add_pairs(1, {{0.0, 1.0}, {10.0, 1.0}}), 1);
    nodes(box_corners(1, 1, 1), std::vector<double>(8, 1.0), {1, 0, 0});
    bodies(1);
    body_of_all();
    csys_total = 1;
    db_resize(ip_csys_rdat, 0, kCsysRecordReals);
    const double system[12] = {0, 2, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0}; // origin (0, 2, 0), x' = z
    for (int k = 0; k < 12; ++k)
        at(ip_csys_rdat, k + 1) = system[k];
    const auto slot = [](std::int32_t dof, std::int32_t s, std::int32_t csys, double scale) {
        const std::int64_t o = 100 * (dof - 1) + 10 * (s - 1);
        at(ip_rigid_iload, o + 1) = 1;
        at(ip_rigid_iload, o + 2) = csys;
        at(ip_rigid_rload, o + 1) = scale;
        at(ip_rigid_rload, o + 3) = 1.0e20;
        return o;
    };
    const std::int64_t fx = slot(1, 1, 0, 8.0);  // 8 N along x
    const std::int64_t mz = slot(6, 2, 0, 4.0);  // 4 Nm about z
    const std::int64_t fs = slot(1, 3, 1, 16.0); // 16 N along z, applied at (0, 2, 0)
    const double dt = 1e-3;
    step(dt);
    const Vec v = words(1, rigid_word::velocity), w = words(1, rigid_word::spin);
    EXPECT_NEAR(v[0], 1.0 + 1.0 * dt, 1e-14); // 8 N on 8 kg
    EXPECT_NEAR(v[2], 2.0 * dt, 1e-14);
    const double izz = word(1, rigid_word::inertia + 8);
    EXPECT_NEAR(w[2], 4.0 / izz * dt, 1e-14);
    EXPECT_NEAR(w[0], 32.0 / izz * dt, 1e-14); // (0, 2, 0) x 16 z
    EXPECT_EQ(at(ip_rigid_rload, fx + 4), 8.0);
    EXPECT_NEAR(at(ip_rigid_rload, fx + 5), 8.0 * 1.0 * dt, 1e-15); // against v at the start
    EXPECT_EQ(at(ip_rigid_rload, fs + 4), 16.0);
    EXPECT_EQ(at(ip_rigid_rload, mz + 4), 0.0);
    EXPECT_EQ(at(ip_rigid_rload, mz + 5), 0.0);
}

// External work is the kinetic energy the body gains beyond what the nodal forces did (they
// are booked by the elements and contacts that make them): a load's work, unless the body's
// nodal mass changed in the step (a node went free and counts a millionth of its mass).
TEST_F(RigidBodies, ExternalWorkIsTheGainBeyondTheNodalForces) {
    const struct {
        bool load, freed;
        const char* expect; // "zero", "gain" or "first step"
    } cases[] = {{false, false, "zero"}, {true, false, "gain"}, {true, true, "first step"}};
    for (const auto& c : cases) {
        engine_reset();
        SetUp();
        ASSERT_EQ(add_pairs(1, {{0.0, 1.0}, {10.0, 1.0}}), 1);
        nodes(box_corners(1, 1, 1), std::vector<double>(8, 1.0));
        bodies(1);
        body_of_all();
        if (c.load) {
            at(ip_rigid_iload, 201) = 1; // force along z, curve 1
            at(ip_rigid_rload, 201) = 8.0;
            at(ip_rigid_rload, 203) = 1.0e20;
        } else {
            for (std::int32_t n = 1; n <= 8; ++n)
                at(ip_node_force, 3 * n) = 1.0;
        }
        const double dt = 1e-3;
        step(dt);
        const double first = energy_account.external_work;
        if (c.freed) at(ip_node_free, 1) = 1;
        step(dt);
        const double gained = word(1, rigid_word::kinetic_energy);
        ASSERT_GT(gained, 0.0);
        const std::string e = c.expect;
        if (e == "zero") {
            EXPECT_NEAR(energy_account.external_work, 0.0, 1e-12 * gained);
        } else if (e == "gain") {
            EXPECT_NEAR(energy_account.external_work, gained, 1e-12 * gained);
        } else {
            EXPECT_GT(first, 0.0);
            EXPECT_EQ(energy_account.external_work, first);
        }
        EXPECT_NEAR(word(1, rigid_word::external_work), energy_account.external_work, 1e-18);
    }
}

// ---------------------------------------------------------------- prescribed motion

struct Record {
    std::int32_t dof, curve, kind;
    double scale;
};

class RigidPrescribed : public RigidBodies {
  protected:
    // Records of body 1 in the order given (grouped by degree of freedom, which they are).
    void records(const std::vector<Record>& r) {
        const auto n = static_cast<std::int32_t>(r.size());
        db_resize(ip_rigid_ipresc, 0, 10 * std::int64_t{n});
        db_resize(ip_rigid_rpresc, 0, 10 * std::int64_t{n});
        db_resize(ip_presc_data, 0, 100);
        for (std::int32_t k = 1; k <= 6; ++k) {
            std::int32_t first = 1;
            while (first <= n && r[static_cast<std::size_t>(first - 1)].dof < k)
                ++first;
            std::int32_t end = first;
            while (end <= n && r[static_cast<std::size_t>(end - 1)].dof == k)
                ++end;
            at(ip_rigid_ptr_pre, k) = first;
            at(ip_rigid_ptr_pre, 6 + k) = end;
        }
        for (std::int32_t j = 0; j < n; ++j) {
            const Record& e = r[static_cast<std::size_t>(j)];
            at(ip_rigid_ipresc, 10 * j + 1) = e.curve;
            at(ip_rigid_ipresc, 10 * j + 2) = e.kind;
            at(ip_rigid_ipresc, 10 * j + 5) = 1;
            at(ip_rigid_rpresc, 10 * j + 1) = e.scale;
            at(ip_rigid_rpresc, 10 * j + 3) = 1.0e20;
        }
    }
};

// What one step at the start time prescribes: velocity records add up on a translation, the
// last one counts on a rotation, a hold discards what came before it, and a displacement
// record moves a rotation but not yet a translation.
TEST_F(RigidPrescribed, RecordsCombineAsTheirKindsSay) {
    const struct {
        const char* what;
        std::vector<Record> r;
        Vec v, w;
    } cases[] = {
        {"two velocities", {{1, 1, 1, 2.0}, {1, 1, 1, 3.0}}, {5, 0, 0}, {0, 0, 0}},
        {"hold, velocity", {{1, 0, 0, 0.0}, {1, 1, 1, 2.0}}, {2, 0, 0}, {0, 0, 0}},
        {"velocity, hold", {{1, 1, 1, 2.0}, {1, 0, 0, 0.0}}, {0, 0, 0}, {0, 0, 0}},
        {"two spins", {{6, 1, 1, 2.0}, {6, 1, 1, 3.0}}, {0.5, 0, 0}, {0, 0, 3}},
        {"displacements", {{1, 2, 2, 1.0}, {6, 2, 2, 1.0}}, {0, 0, 0}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        engine_reset();
        SetUp();
        ASSERT_EQ(add_pairs(1, {{0.0, 1.0}, {10.0, 1.0}}), 1);  // 1
        ASSERT_EQ(add_pairs(2, {{0.0, 0.0}, {10.0, 10.0}}), 2); // t
        nodes(box_corners(1, 1, 1), std::vector<double>(8, 1.0), {0.5, 0, 0});
        bodies(1);
        body_of_all();
        records(c.r);
        step(1e-3);
        const Vec v = words(1, rigid_word::velocity), w = words(1, rigid_word::spin);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(v[static_cast<std::size_t>(i)], c.v[static_cast<std::size_t>(i)], 1e-12)
                << c.what << " v" << i;
            EXPECT_NEAR(w[static_cast<std::size_t>(i)], c.w[static_cast<std::size_t>(i)], 1e-12)
                << c.what << " w" << i;
        }
    }
}

// The reactions of a held translation: the force the body felt, booked once per body.
TEST_F(RigidPrescribed, HeldTranslationBooksItsReaction) {
    nodes(box_corners(1, 1, 1), std::vector<double>(8, 1.0));
    bodies(1);
    body_of_all();
    records({{1, 0, 0, 0.0}, {1, 0, 0, 0.0}});
    for (std::int32_t n = 1; n <= 8; ++n)
        at(ip_node_force, 3 * n - 2) = 0.5;
    step(1e-3);
    EXPECT_EQ(word(1, rigid_word::velocity), 0.0);
    EXPECT_DOUBLE_EQ(at(ip_presc_data, 1), -4.0);
    EXPECT_DOUBLE_EQ(at(ip_presc_data, 21), 1.0);
}

// ---------------------------------------------------------------- symmetry and damping

// The motion a body's planes allow (planes normal to x, y, z).
TEST_F(RigidBodies, SymmetryPlanesProjectVelocityAndSpin) {
    const struct {
        std::int32_t code;
        Vec v, w;
    } cases[] = {
        {0, {1, 2, 3}, {1, 1, 1}},
        {1, {0, 2, 3}, {1, 0, 0}},
        {4, {0, 0, 3}, {0, 0, 0}},
        {7, {0, 0, 0}, {0, 0, 0}}, // the line of planes 1 and 2 is not in plane 3
    };
    for (const auto& c : cases) {
        engine_reset();
        SetUp();
        nodes(box_corners(1, 1, 1), std::vector<double>(8, 1.0), {1, 2, 3}, {1, 1, 1});
        bodies(1);
        body_of_all();
        db_resize(ip_symm_plane_dir, 0, 18);
        const double dir[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 0};
        for (int k = 0; k < 18; ++k)
            at(ip_symm_plane_dir, k + 1) = dir[k];
        at(ip_rigid_idata, 1) = c.code;
        step(1e-4);
        const Vec v = words(1, rigid_word::velocity), w = words(1, rigid_word::spin);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(v[static_cast<std::size_t>(i)], c.v[static_cast<std::size_t>(i)], 1e-12)
                << c.code;
            EXPECT_NEAR(w[static_cast<std::size_t>(i)], c.w[static_cast<std::size_t>(i)], 1e-12)
                << c.code;
        }
    }
}

// The body code from the planes its nodes touch; parallel planes count as one.
TEST_F(RigidBodies, SymmetryCodeOfABodyFromItsNodes) {
    const struct {
        std::array<std::int32_t, 3> switches;
        std::int32_t first, second; // codes of nodes 1 and 2
        bool parallel_12;
        std::int32_t code;
    } cases[] = {
        {{0, 0, 0}, 1, 2, false, 0}, {{1, 1, 0}, 1, 2, false, 4}, {{1, 1, 0}, 1, 2, true, 1},
        {{1, 1, 1}, 6, 2, false, 7}, {{1, 1, 1}, 6, 2, true, 5},  {{1, 0, 0}, 1, 0, false, 1},
    };
    for (const auto& c : cases) {
        engine_reset();
        SetUp();
        nodes(box_corners(1, 1, 1), std::vector<double>(8, 1.0));
        bodies(1);
        body_of_all();
        symmetry_switches = c.switches;
        db_resize(ip_symm_plane_node, 0, 8);
        db_resize(ip_symm_plane_dir, 0, 18);
        at(ip_symm_plane_node, 1) = c.first;
        at(ip_symm_plane_node, 2) = c.second;
        const double n2[3] = {c.parallel_12 ? -1.0 : 0.0, c.parallel_12 ? 0.0 : 1.0, 0.0};
        const double dir[9] = {1, 0, 0, n2[0], n2[1], n2[2], 0, 0, 1};
        for (int k = 0; k < 9; ++k)
            at(ip_symm_plane_dir, k + 1) = dir[k];
        at(ip_rigid_idata, 1) = 0;
        rigid_body_symmetry_setup();
        EXPECT_EQ(at(ip_rigid_idata, 1), c.code)
            << c.first << " " << c.second << " " << c.parallel_12;
    }
}

// A damping pair acts inside its window, both ends included; an end time of 0 means none.
TEST_F(RigidBodies, DampingPairActsInsideItsWindow) {
    const struct {
        double end, t, force;
    } cases[] = {
        {2.0, 0.5, 0.0}, {2.0, 1.0, 2.0}, {2.0, 2.0, 2.0}, {2.0, 2.5, 0.0}, {0.0, 5.0, 2.0}};
    for (const auto& c : cases) {
        engine_reset();
        SetUp();
        std::vector<Vec> x = box_corners(1, 1, 1);
        for (const Vec& p : box_corners(1, 1, 1))
            x.push_back({p[0] + 3.0, p[1], p[2]});
        nodes(x, std::vector<double>(16, 1.0));
        for (std::int32_t n = 1; n <= 8; ++n)
            at(ip_node_velo, 3 * n - 2) = 1.0;
        bodies(2);
        part_total = 2;
        db_resize(ip_part_i2u, 0, 1);
        at(ip_part_i2u, 2) = 2;
        db_resize(ip_part_rdata, 0, kPartRealWords);
        std::vector<std::int32_t> first(16, 0), second(16, 0);
        for (int k = 0; k < 8; ++k) {
            first[static_cast<std::size_t>(k)] = 1;
            second[static_cast<std::size_t>(k + 8)] = 1;
        }
        body(1, kPartBody, first);
        body(2, kPartBody, second);
        at(ip_rigid_pid, 2) = 2;
        keyword_record_sizes[43] = {2, 3, 0};
        command(44, {1, 2}, {2.0, 1.0, c.end}, "");
        db_resize(ip_rigid_idamp, 0, 10);
        db_resize(ip_rigid_rdamp, 0, 10);
        rigid_body_damping_setup();
        ASSERT_EQ(rigid_damping_pairs, 1);
        time_data[kCurrentTime] = c.t;
        step(1e-6);
        EXPECT_DOUBLE_EQ(at(ip_rigid_rdamp, 4), c.force) << c.end << " " << c.t;
        if (c.end == 0.0) {
            EXPECT_EQ(at(ip_rigid_rdamp, 3), 1.0e10);
        }
    }
}

} // namespace
