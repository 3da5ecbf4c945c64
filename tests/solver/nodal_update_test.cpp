#include "solver/nodal_update.hpp"

#include "model/feature_counts.hpp"
#include "core/timers.hpp"
#include "core/echo.hpp"
#include "model/element_fixture.hpp"
#include "core/run_phase.hpp"
#include "model/run_settings.hpp"
#include "solver/added_mass.hpp"
#include "solver/energy_account.hpp"
#include "core/smp.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace tervane;

namespace {

// The element model's 15 nodes with unit masses, at rest.
class NodalUpdate : public elementtest::ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        timers_init_(timer_values);
        echo_enabled = 0;
        elementtest::fill(ip_node_mass, std::vector<double>(kNodes, 1.0));
        elementtest::zeros(ip_node_addmass, kNodes);
        elementtest::zeros(ip_node_force, 3 * kNodes);
        elementtest::zeros(ip_node_eforce, 3 * kNodes);
        elementtest::zeros(ip_node_acc, 3 * kNodes);
        elementtest::zeros(ip_node_old_coord, 3 * kNodes);
        elementtest::zeros(ip_node_disp, 3 * kNodes);
        elementtest::zeros(ip_node_vabs, kNodes);
        elementtest::zeros(ip_node_bc, kNodes);
        elementtest::zeros(ip_node_free, kNodes);
        elementtest::fill(ip_node_velo, std::vector<double>(3 * kNodes, 0.0));
        elementtest::zeros(solid_family(kHexLinear).fail, 2);
        elementtest::zeros(solid_family(kHexLinear).stress, 96);
        elementtest::zeros(solid_family(kTetLinear).fail, 1);
        elementtest::zeros(solid_family(kTetLinear).stress, 6);
        time_data[kPreviousStep] = time_data[kTimeStep] = 0.1;
    }
    static void force(int n, double x, double y, double z) {
        at(ip_node_force, 3 * n - 2) = x;
        at(ip_node_force, 3 * n - 1) = y;
        at(ip_node_force, 3 * n) = z;
    }
    static std::array<double, 3> get(NamedArray<Pool::r> a, int n) {
        return {at(a, 3 * n - 2), at(a, 3 * n - 1), at(a, 3 * n)};
    }
};

} // namespace

TEST_F(NodalUpdate, AccelerationIsForceOverMassAndAddedMass) {
    force(1, 2.0, 4.0, 6.0);
    at(ip_node_addmass, 1) = 1.0;
    force(2, 1.0, 0.0, 0.0);
    at(ip_node_free, 2) = 1; // belongs to nothing: no force
    force(3, 1.0, 0.0, 0.0);
    at(ip_node_mass, 3) = 0.0; // no mass: the old acceleration stands
    at(ip_node_acc, 7) = 5.0;
    at(ip_node_eforce, 4) = 3.0; // an external load still acts on a free node
    accelerations();
    EXPECT_EQ(get(ip_node_acc, 1), (std::array<double, 3>{1.0, 2.0, 3.0}));
    EXPECT_EQ(get(ip_node_acc, 2), (std::array<double, 3>{3.0, 0.0, 0.0}));
    EXPECT_EQ(at(ip_node_acc, 7), 5.0);
}

// A directional added-mass command divides each force component by the nodal mass plus that
// component of the directional mass; nodes without it keep the plain division.
TEST_F(NodalUpdate, DirectionalAddedMassActsPerComponent) {
    const std::int32_t words[] = {5, 0, 101, 3}; // id 5, node 101, directional type
    const double mass[] = {1.0};
    db_append(ip_ikey, 113, words, 4);
    db_append(ip_rkey, 113, mass, 1);
    keyword_counts[113 - 1] = 1;
    add_mass_input(1);
    add_mass_input(2);
    ASSERT_TRUE(add_mass_directional());
    elementtest::zeros(ip_node_vecmass, 3 * kNodes);
    at(ip_node_vecmass, 1) = 2.0;
    at(ip_node_vecmass, 3) = 3.0;
    at(ip_node_addmass, 1) = 1.0;
    force(1, 2.0, 4.0, 8.0);
    force(2, 2.0, 4.0, 8.0);
    accelerations();
    EXPECT_EQ(get(ip_node_acc, 1), (std::array<double, 3>{0.5, 2.0, 1.6}));
    EXPECT_EQ(get(ip_node_acc, 2), (std::array<double, 3>{2.0, 4.0, 8.0}));
}

TEST_F(NodalUpdate, NonFiniteForcesAreClearedAndTheirElementsEroded) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Node 9 belongs to hexahedron 2 only; node 1 to hexahedron 1 only.
    force(9, 1.0, nan, 0.0);
    force(1, inf, 0.0, 0.0);
    at(solid_family(kHexLinear).stress, 48 + 6 * 3 + 2) = nan; // hexahedron 2, point 4
    infinite_force_check();
    EXPECT_EQ(get(ip_node_force, 9), (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(get(ip_node_force, 1), (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(at(solid_family(kHexLinear).fail, 2), 7);
    EXPECT_EQ(at(solid_family(kHexLinear).fail, 1), 0); // finite stresses: kept
}

TEST_F(NodalUpdate, BoundaryCodesRigidNodesAndHalfStep) {
    time_data[kPreviousStep] = 0.1;
    time_data[kTimeStep] = 0.3;
    for (int n = 1; n <= 3; ++n) {
        at(ip_node_acc, 3 * n - 2) = at(ip_node_acc, 3 * n - 1) = at(ip_node_acc, 3 * n) = 10.0;
    }
    at(ip_node_bc, 2) = 7;
    at(ip_node_bc, 3) = 4;
    elementtest::zeros(ip_node_rigid, kNodes);
    at(ip_node_rigid, 4) = 1;
    at(ip_node_velo, 10) = 1.0;
    at(ip_node_acc, 10) = 10.0;
    nodal_velocity_update();
    EXPECT_DOUBLE_EQ(time_data[kCriticalStep], 0.2);
    EXPECT_EQ(get(ip_node_velo, 1), (std::array<double, 3>{2.0, 2.0, 2.0}));
    EXPECT_EQ(get(ip_node_velo, 2), (std::array<double, 3>{0.0, 0.0, 0.0}));
    EXPECT_EQ(get(ip_node_velo, 3), (std::array<double, 3>{0.0, 0.0, 2.0}));
    EXPECT_EQ(at(ip_node_velo, 10), 1.0); // rigid: its velocity is its own
}

TEST_F(NodalUpdate, VelocityCapOnceWithItsEnergy) {
    run_settings.velocity_cap_nodes = 5.0;
    at(ip_node_velo, 1) = 6.0;
    at(ip_node_velo, 2) = 8.0; // speed 10, twice the cap
    at(ip_node_mass, 1) = 2.0;
    at(ip_node_velo, 4) = -12.0;
    ::testing::internal::CaptureStdout();
    time_data[kPreviousStep] = time_data[kTimeStep] = 0.0;
    nodal_velocity_update();
    nodal_velocity_update();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\nNodal velocity cap triggered\n\n");
    EXPECT_DOUBLE_EQ(at(ip_node_velo, 1), 3.0);
    EXPECT_DOUBLE_EQ(at(ip_node_velo, 2), 4.0);
    EXPECT_DOUBLE_EQ(at(ip_node_velo, 4), -5.0);
    EXPECT_DOUBLE_EQ(energy_account.velocity_cap_dissipated,
                     0.5 * 2.0 * (100.0 - 25.0) + 0.5 * (144.0 - 25.0));
}

TEST_F(NodalUpdate, CoordinatesSpeedsAndExternalWork) {
    at(ip_node_velo, 1) = 2.0;
    at(ip_node_eforce, 1) = 3.0;
    at(ip_node_bc, 1) = 1; // x fixed for the displacement record, as the velocity would be
    nodal_coordinate_update();
    EXPECT_DOUBLE_EQ(at(ip_node_coord, 1), 0.2);
    EXPECT_EQ(at(ip_node_old_coord, 1), 0.0);
    EXPECT_EQ(at(ip_node_disp, 1), 0.0);
    EXPECT_DOUBLE_EQ(at(ip_node_vabs, 1), 2.0);
    EXPECT_DOUBLE_EQ(energy_account.external_work, 0.6);
    EXPECT_EQ(at(ip_node_eforce, 1), 0.0);
    // A zero step updates neither speeds nor works.
    time_data[kTimeStep] = 0.0;
    at(ip_node_eforce, 1) = 3.0;
    nodal_coordinate_update();
    EXPECT_DOUBLE_EQ(at(ip_node_vabs, 1), 2.0);
    EXPECT_DOUBLE_EQ(energy_account.external_work, 0.6);
}

TEST_F(NodalUpdate, NodeCrossingASymmetryPlaneIsPutBack) {
    symmetry_switches[0] = 1;
    elementtest::fill(ip_symm_plane_dir, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    elementtest::fill(ip_symm_plane_coord, {-0.05, 0, 0, 0, 0, 0, 0, 0, 0});
    elementtest::zeros(ip_symm_plane_node, kNodes);
    at(ip_node_velo, 1) = -1.0;
    at(ip_node_velo, 2) = 0.5;
    nodal_coordinate_update(); // node 1 from x = 0 to -0.1, crossing x = -0.05 by 0.05
    EXPECT_NEAR(at(ip_node_coord, 1), -0.05 + 0.0005, 1e-15);
    EXPECT_EQ(at(ip_node_velo, 1), 0.0);
    EXPECT_EQ(at(ip_node_velo, 2), 0.5);
    // A node on the plane itself is not put back.
    at(ip_symm_plane_node, 4) = 1;
    at(ip_node_coord, 10) = -0.04;
    at(ip_node_velo, 10) = -1.0;
    nodal_coordinate_update();
    EXPECT_NEAR(at(ip_node_coord, 10), -0.14, 1e-15);
}

namespace {

// Bits of the first n reals of a node array, so that a -0 or another NaN counts as different.
std::vector<std::uint64_t> bits(NamedArray<Pool::r> a, std::int64_t n) {
    std::vector<std::uint64_t> b;
    for (std::int64_t k = 1; k <= n; ++k)
        b.push_back(std::bit_cast<std::uint64_t>(at(a, k)));
    return b;
}

} // namespace

// Nodes that are all independent go through velocities, coordinates, speeds, the external work
// and the clearing of the external forces in one pass over the nodes: on 300 nodes (several
// ranges on three threads) with external forces on the last nodes only, it leaves the bits of
// the velocity update followed by the coordinate update.
TEST_F(NodalUpdate, OnePassLeavesThePhaseByPhaseBitsOnAnyThreadCount) {
    constexpr int n = 300;
    node_total = n;
    std::vector<double> x, x0, v, a, ef;
    std::vector<std::int32_t> bc, rigid;
    for (int k = 0; k < n; ++k) {
        for (int c = 0; c < 3; ++c) {
            x.push_back(std::sin(0.37 * k + c));
            x0.push_back(0.0);
            v.push_back(std::cos(1.3 * k - c));
            a.push_back(std::sin(2.1 * k + 0.5 * c) * 40.0);
            // A force on a resting fixed node (bc 7) too: its work term is 0.
            ef.push_back(k >= 250 ? std::cos(0.9 * k + c) : 0.0);
        }
        bc.push_back(k % 8);
        rigid.push_back(k % 17 == 3 ? 1 : 0);
    }
    const auto start = [&] {
        elementtest::fill(ip_node_coord, x);
        elementtest::fill(ip_node_old_coord, x0);
        elementtest::fill(ip_node_disp, std::vector<double>(3 * n, 0.0));
        elementtest::fill(ip_node_velo, v);
        elementtest::fill(ip_node_acc, a);
        elementtest::fill(ip_node_vabs, std::vector<double>(n, 0.0));
        elementtest::fill(ip_node_eforce, ef);
        elementtest::fill(ip_node_bc, bc);
        elementtest::fill(ip_node_rigid, rigid);
        elementtest::fill(ip_node_mass, std::vector<double>(n, 1.0));
        elementtest::fill(ip_node_free, std::vector<std::int32_t>(n, 0));
        energy_account.external_work = 0.0;
        time_data[kPreviousStep] = 0.1;
        time_data[kTimeStep] = 0.3;
    };
    struct State {
        std::vector<std::uint64_t> x, x0, disp, v, vabs, ef, work;
    };
    const auto state = [&] {
        return State{bits(ip_node_coord, 3 * n),
                     bits(ip_node_old_coord, 3 * n),
                     bits(ip_node_disp, 3 * n),
                     bits(ip_node_velo, 3 * n),
                     bits(ip_node_vabs, n),
                     bits(ip_node_eforce, 3 * n),
                     {std::bit_cast<std::uint64_t>(energy_account.external_work)}};
    };
    start();
    nodal_velocity_update();
    nodal_coordinate_update();
    const State want = state();
    ASSERT_NE(energy_account.external_work, 0.0);
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        smp_start(threads);
        start();
        time_integration_step();
        const State got = state();
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.x0, want.x0);
        EXPECT_EQ(got.disp, want.disp);
        EXPECT_EQ(got.v, want.v);
        EXPECT_EQ(got.vabs, want.vabs);
        EXPECT_EQ(got.ef, want.ef);
        EXPECT_EQ(got.work, want.work);
    }
    smp_start(1);
}
