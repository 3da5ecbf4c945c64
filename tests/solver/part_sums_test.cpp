#include "solver/part_sums.hpp"

#include "../elements/solid_fixture.hpp"
#include "energy_columns.hpp"
#include "model/feature_counts.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "core/io_units.hpp"
#include "model/material_type_table.hpp"
#include "model/element_accessors.hpp"
#include "elements/elastic_energy.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "solver/energy_account.hpp"
#include "support/temp_dir.hpp"
#include "model/part_reals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace solidtest;
using energytest::energy_col;
using energytest::part_col;

namespace {

// One hexahedron per part (cube of edge a at the origin, shifted by 2a per part), the
// part.out and energy.out units open on files of a temporary folder.
class PartSums : public SolidModel {
  protected:
    tervane::testing::TempDir dir;

    void SetUp() override {
        SolidModel::SetUp();
        io::unit_open(106, (dir.path() / "part.out").string(), io::OpenMode::Replace);
        io::unit_open(100, (dir.path() / "energy.out").string(), io::OpenMode::Replace);
    }

    // parts hexahedra of edge a and mass m, every point volume a^3 / 8; part p's cube starts
    // at x = 2 a (p - 1). Every part of material type 1 (linear elastic).
    void cubes(std::int32_t parts, double a, double m) {
        std::vector<Xyz> xyz;
        std::vector<std::int32_t> nodes, pids;
        std::vector<std::pair<std::int32_t, double>> mats;
        for (std::int32_t p = 1; p <= parts; ++p) {
            for (const Xyz& c : kUnitCube)
                xyz.push_back({a * c[0] + 2 * a * (p - 1), a * c[1], a * c[2]});
            for (std::int32_t k = 1; k <= 8; ++k)
                nodes.push_back(8 * (p - 1) + k);
            pids.push_back(p);
            mats.push_back({1, 1.0});
        }
        set_nodes(xyz);
        set_parts(mats);
        sized(ip_part_eosid, parts);
        set_family(2, nodes, pids);
        sized(ip_hexl_eint, 8 * parts);
        for (std::int32_t e = 1; e <= parts; ++e) {
            at(ip_hexl_mass, e) = m;
            for (std::int32_t q = 1; q <= 8; ++q)
                at(ip_hexl_volume, 8 * (e - 1) + q) = a * a * a / 8.0;
        }
        std::vector<std::int32_t> eptr;
        for (std::int32_t p = 1; p <= parts + 1; ++p)
            eptr.push_back(p);
        fill(ip_part_eptr, eptr);
    }
    void velocity(std::int32_t n, const Xyz& v) {
        for (int d = 0; d < 3; ++d)
            at(ip_node_velo, 3 * (n - 1) + d + 1) = v[static_cast<std::size_t>(d)];
    }
    static std::vector<std::string> lines(const std::filesystem::path& f) {
        io::unit_flush_range(100, 106);
        std::ifstream in(f);
        std::vector<std::string> out;
        for (std::string s; std::getline(in, s);)
            out.push_back(s);
        return out;
    }
    std::vector<std::string> part_lines() { return lines(dir.path() / "part.out"); }
    std::vector<std::string> energy_lines() { return lines(dir.path() / "energy.out"); }
};

// The 20 mm cube of 7850 kg/m^3 moving at 10 m/s along x.
TEST_F(PartSums, MovingCubeLinesAndBalance) {
    cubes(1, 0.02, 0.0628);
    for (std::int32_t n = 1; n <= 8; ++n)
        velocity(n, {10, 0, 0});
    part_energy_summary(1);
    const auto part = part_lines();
    ASSERT_EQ(part.size(), 2u);
    EXPECT_EQ(part[0].size(), 13u + 10 + 4 * 13 + 25 * 13 + 10);
    EXPECT_EQ(part[0].substr(0, 23), " 0.000000E+00         1");
    EXPECT_EQ(part[1].substr(0, 23), " 0.000000E+00         0");
    for (const std::string& l : part) {
        EXPECT_EQ(part_col(l, 3), " 0.800000E-05");
        EXPECT_EQ(part_col(l, 4), " 0.628000E-01");
        EXPECT_EQ(part_col(l, 7), "  0.31400E+01");
        EXPECT_EQ(part_col(l, 13), "  0.10000E+02");
        EXPECT_EQ(part_col(l, 16), "  0.62800E+00");
        EXPECT_EQ(part_col(l, 22), "  0.10000E-01");
        EXPECT_EQ(part_col(l, 23), "  0.10000E-01");
        EXPECT_EQ(part_col(l, 24), "  0.10000E-01");
        EXPECT_EQ(part_col(l, 31), "  0.00000E+00");
        EXPECT_EQ(part_col(l, 32), "         0");
    }
    auto energy = energy_lines();
    ASSERT_EQ(energy.size(), 1u);
    EXPECT_EQ(energy[0].size(), 13u + 29 * 13 + 15);
    EXPECT_EQ(energy_col(energy[0], 8), "  0.31400E+01");
    EXPECT_EQ(energy_col(energy[0], 31), "  0.3140000E+01");

    // The velocity cap took the cube down to 5 m/s and booked the difference as damping.
    for (std::int32_t n = 1; n <= 8; ++n)
        velocity(n, {5, 0, 0});
    energy_account.velocity_cap_dissipated = 3.14 - 0.785;
    time_data[kCurrentTime] = 1e-3;
    part_energy_summary(1);
    energy = energy_lines();
    ASSERT_EQ(energy.size(), 2u);
    EXPECT_EQ(energy_col(energy[1], 8), "  0.78500E+00");
    EXPECT_EQ(energy_col(energy[1], 14), "  0.23550E+01");
    EXPECT_EQ(energy_col(energy[1], 31), "  0.3140000E+01");
    EXPECT_NEAR(energy_account.energy_balance, 3.14, 1e-12);
    EXPECT_EQ(time_data[kKineticPhysical], energy_account.kinetic_physical);
}

// A rigid spin about the z axis through the cube's centre is found again as the spin; a cube
// flattened onto the x axis has no inertia about it and keeps its previous spin.
TEST_F(PartSums, SpinAngularMomentumAndInertia) {
    cubes(1, 1.0, 8.0);
    const double w = 3.0;
    for (std::int32_t n = 1; n <= 8; ++n) {
        const double x = at(ip_node_coord, 3 * n - 2) - 0.5, y = at(ip_node_coord, 3 * n - 1) - 0.5;
        velocity(n, {-w * y, w * x, 0.0});
    }
    part_sums_compute();
    EXPECT_NEAR(part_real(1, PartReal::spin), 0.0, 1e-12);
    EXPECT_NEAR(part_real(1, PartReal::spin + 1), 0.0, 1e-12);
    EXPECT_NEAR(part_real(1, PartReal::spin + 2), w, 1e-12);
    // About the origin: L_z = sum m (x vy - y vx) = 1 * w * sum(x^2 + y^2 - 0.5 x - 0.5 y).
    EXPECT_NEAR(part_real(1, PartReal::angular_momentum + 2),
                w * (4 * 1.0 + 4 * 1.0 - 0.5 * 4 - 0.5 * 4), 1e-12);
    // Sum m (x^2 + y^2) over the unit cube's corners.
    EXPECT_NEAR(part_real(1, PartReal::inertia + 2), 8.0, 1e-12);
    EXPECT_NEAR(part_real(1, PartReal::inertia_products), -2.0, 1e-12);

    const double spin = part_real(1, PartReal::spin + 2);
    for (std::int32_t n = 1; n <= 8; ++n) {
        at(ip_node_coord, 3 * n - 1) = 0.0;
        at(ip_node_coord, 3 * n) = 0.0;
        velocity(n, {0, 0, 1});
    }
    part_sums_compute();
    EXPECT_EQ(part_real(1, PartReal::spin + 2), spin);
}

TEST_F(PartSums, FailedElementsAreErodedUnlessHandedOver) {
    cubes(3, 1.0, 8.0);
    for (std::int32_t n = 1; n <= 24; ++n)
        velocity(n, {2, 0, 0});
    for (std::int32_t e = 1; e <= 3; ++e)
        at(ip_hexl_fail, e) = 1;
    part_real(2, PartReal::particle_conversion) = 1.0;     // eroded elements become particles
    part_real(3, PartReal::particle_domain_coupled) = 1.0; // momentum only
    part_real(1, PartReal::carried_added_mass) = 0.5;
    part_sums_compute();
    EXPECT_EQ(part_real(1, PartReal::mass), 0.0);
    EXPECT_EQ(part_real(1, PartReal::volume), 0.0);
    EXPECT_EQ(part_real(1, PartReal::added_mass), 0.5); // artificial mass restarts from slot 18
    EXPECT_DOUBLE_EQ(part_real(1, PartReal::eroded_kinetic), 16.0);
    EXPECT_DOUBLE_EQ(part_real(1, PartReal::eroded_momentum), 16.0);
    EXPECT_EQ(part_real(2, PartReal::eroded_kinetic), 0.0);
    EXPECT_EQ(part_real(2, PartReal::eroded_momentum), 0.0);
    EXPECT_EQ(part_real(3, PartReal::eroded_kinetic), 0.0);
    EXPECT_DOUBLE_EQ(part_real(3, PartReal::eroded_momentum), 16.0);
    EXPECT_DOUBLE_EQ(time_data[kErodedMass], 16.0);
}

// 4,500 hexahedra of three parts, interleaved (more than one block of the node sums), whose
// elastic energies (the booked point energies of the elastic model) span fourteen orders of
// magnitude, so that any other order of adding them changes the last bits; every node moves its
// own way and some elements have failed. On one thread and on three the elastic energies are
// those of adding every live element's energy in element order, and every part word is the
// same. Mass, volume and momentum are checked against their sums in element and node order.
TEST_F(PartSums, SumsAddInElementOrderOnAnyThreadCount) {
    constexpr std::int32_t kCount = 4500;
    cubes(kCount, 1.0, 8.0);
    std::vector<std::int32_t> nodes, pids;
    for (std::int32_t e = 1; e <= kCount; ++e) {
        for (std::int32_t k = 1; k <= 8; ++k)
            nodes.push_back(8 * (e - 1) + k);
        pids.push_back(1 + (e * 7) % 3);
    }
    set_family(2, nodes, pids);
    sized(ip_hexl_eint, 8 * kCount);
    for (std::int32_t k = 1; k <= 8 * kCount; ++k) {
        at(ip_hexl_eint, k) = static_cast<float>(std::pow(10.0, (k * 37) % 15 - 7) * (1.0 + 0.1 * k));
        at(ip_hexl_volume, k) = 0.125 + 1e-5 * k;
    }
    for (std::int32_t e = 1; e <= kCount; ++e)
        at(ip_hexl_mass, e) = 8.0 + 1e-3 * e;
    for (std::int32_t n = 1; n <= 8 * kCount; ++n)
        velocity(n, {std::sin(0.1 * n), 1e3 * std::cos(0.7 * n), 1e-3 * n});
    for (std::int32_t e = 5; e <= kCount; e += 41)
        at(ip_hexl_fail, e) = 1;
    double expected[4] = {}, mass[4] = {}, volume[4] = {}, momentum[4] = {};
    for (std::int32_t e = 1; e <= kCount; ++e) {
        if (at(ip_hexl_fail, e) == 1) continue;
        const auto p = static_cast<std::size_t>(pids[static_cast<std::size_t>(e - 1)]);
        expected[p] += element_elastic_energy(e, 2);
        for (std::int32_t k = 0; k < 8; ++k) {
            mass[p] += 0.125 * at(ip_hexl_mass, e);
            momentum[p] += 0.125 * at(ip_hexl_mass, e) * at(ip_node_velo, 3 * (8 * (e - 1) + k) + 1);
        }
        volume[p] += element_volume(e, 2);
    }
    std::vector<std::vector<double>> words;
    for (const std::int32_t threads : {1, 3}) {
        SCOPED_TRACE(threads);
        smp_start(threads);
        part_sums_compute();
        for (std::int32_t p = 1; p <= 3; ++p) {
            EXPECT_EQ(part_real(p, PartReal::elastic_energy), expected[p]) << p;
            EXPECT_EQ(part_real(p, PartReal::mass), mass[p]) << p;
            EXPECT_EQ(part_real(p, PartReal::volume), volume[p]) << p;
            EXPECT_EQ(part_real(p, PartReal::momentum), momentum[p]) << p;
        }
        words.emplace_back(ptr(ip_part_rdata), ptr(ip_part_rdata) + 3 * kPartRealWords);
        for (std::int32_t p = 1; p <= 3; ++p)
            part_real(p, PartReal::elastic_energy) = 0.0;
    }
    smp_start(1);
    EXPECT_GT(part_real(2, PartReal::kinetic_physical), 0.0);
    EXPECT_EQ(words[0], words[1]);
}

// Plastic work, start-time slots, placeholder and element-less parts, the critical step.
TEST_F(PartSums, PlasticWorkStartValuesAndWhichPartsGetLines) {
    cubes(2, 1.0, 8.0);
    // A third part without elements and a fourth of the placeholder material.
    set_parts({{1, 1.0}, {1, 1.0}, {1, 1.0}, {1, 1.0}});
    sized(ip_part_eosid, 4);
    at(ip_part_matid, 4) = material_total + 1;
    fill(ip_part_eptr, {1, 2, 3, 3, 3});
    at(ip_hexl_eint, 1) = 2.0f; // elastic energy of part 1: sum of point energies
    part_real(1, PartReal::internal_work) = 5.0;
    part_real(1, PartReal::chemical_energy) = 7.0;
    part_real(3, PartReal::chemical_energy) = 4.0;
    part_real(1, PartReal::smallest_step_element) = 201.0;
    part_real(1, PartReal::smallest_step) = 2e-6;
    part_real(2, PartReal::smallest_step_element) = 0.0;
    part_real(2, PartReal::smallest_step) = 1e-7; // no element: reported as 0
    part_real(1, PartReal::largest_mass_scaling) = 1.5;
    part_energy_summary(1);
    EXPECT_EQ(part_real(1, PartReal::elastic_energy_start), 2.0);
    EXPECT_EQ(part_real(1, PartReal::chemical_energy_start), 7.0);
    EXPECT_EQ(part_real(3, PartReal::chemical_energy_start), 4.0);
    EXPECT_EQ(part_real(3, PartReal::chemical_energy_last), 4.0);
    EXPECT_EQ(part_real(2, PartReal::smallest_step), 0.0);
    EXPECT_EQ(part_real(1, PartReal::largest_mass_scaling), 0.0);
    EXPECT_DOUBLE_EQ(energy_account.plastic_work_total, 5.0);
    const auto part = part_lines();
    ASSERT_EQ(part.size(), 3u); // parts 1 and 2, then the totals
    EXPECT_EQ(part_col(part[0], 10), "  0.20000E+01");
    EXPECT_EQ(part_col(part[0], 11), "  0.50000E+01");
    EXPECT_EQ(part_col(part[0], 30), "  0.15000E+01");
    EXPECT_EQ(part_col(part[0], 32), "       201");
    EXPECT_EQ(part_col(part[1], 31), "  0.00000E+00");
    EXPECT_EQ(part[2].substr(13, 10), "         0");
    EXPECT_EQ(part_col(part[2], 4), " 0.160000E+02");
    EXPECT_EQ(part_col(part[2], 30), "  0.15000E+01");
    EXPECT_EQ(part_col(part[2], 31), "  0.20000E-05");
    EXPECT_EQ(part_col(part[2], 32), "       201");
    // Balance: elastic 2 - start elastic 2 + plastic 5 + chemical 7 (part 3 has no line).
    const auto energy = energy_lines();
    ASSERT_EQ(energy.size(), 1u);
    EXPECT_EQ(energy_col(energy[0], 3), "  0.50000E+01");
    EXPECT_EQ(energy_col(energy[0], 5), "  0.70000E+01");
    EXPECT_EQ(energy_col(energy[0], 31), "  0.1200000E+02");

    // A later output with negative plastic work: clamped in the totals line only.
    time_data[kCurrentTime] = 1.0;
    part_real(1, PartReal::internal_work) = -3.0;
    part_energy_summary(1);
    const auto later = part_lines();
    ASSERT_EQ(later.size(), 6u);
    EXPECT_EQ(part_col(later[5], 11), "  0.00000E+00");
    EXPECT_DOUBLE_EQ(energy_account.plastic_work_total, -3.0);

    // No part with elements: no part lines, still the energy line.
    fill(ip_part_eptr, {1, 1, 1, 1, 1});
    part_energy_summary(1);
    EXPECT_EQ(part_lines().size(), 6u);
    EXPECT_EQ(energy_lines().size(), 3u);
}

// A rebar part adds its mass, kinetic and elastic energy and replaces the stress work; the
// part of a reporting rigid body takes the body's values, a silent body changes nothing.
TEST_F(PartSums, RebarAddsToItsPartAndRigidBodiesReplaceTheirs) {
    cubes(2, 1.0, 8.0);
    for (std::int32_t n = 1; n <= 16; ++n)
        velocity(n, {1, 0, 0});
    rebar_part_count = 1;
    sized(ip_rebar_iglob, 100);
    sized(ip_rebar_rglob, 100);
    at(ip_rebar_iglob, 1) = 1; // user id of part 1
    for (std::int32_t k = 1; k <= 4; ++k)
        at(ip_rebar_rglob, k) = 1.0 + k; // mass 2, kinetic 3, elastic 4, plastic 5
    part_real(1, PartReal::internal_work) = 99.0;
    rigid_body_count = 2;
    fill(ip_rigid_pid, {2, 1});
    sized(ip_rigid_rdata, 200);
    auto body = [](std::int64_t k) -> double& { return at(ip_rigid_rdata, k); };
    body(60) = 1.0;
    body(1) = 3.0;                            // mass
    body(2) = 1, body(3) = 2, body(4) = 3;    // centre of gravity
    body(5) = 4.0;                            // velocity x
    body(17) = 1.0, body(19) = 2.0;           // omega (1, 0, 2)
    body(41) = 1, body(45) = 1, body(49) = 5; // inertia, column by column
    body(43) = body(47) = 0.5;                // Ixz = Izx
    body(23) = 4.0;                           // u for the kinetic energy
    body(101) = 50.0;                         // second body (part 1) does not report
    part_sums_compute();
    EXPECT_DOUBLE_EQ(part_real(1, PartReal::mass), 10.0);
    EXPECT_DOUBLE_EQ(part_real(1, PartReal::internal_work), 9.0);
    EXPECT_DOUBLE_EQ(part_real(1, PartReal::kinetic_physical), 4.0 + 3.0);
    EXPECT_DOUBLE_EQ(part_real(1, PartReal::elastic_energy), 4.0);
    // Element momentum over the mass with the rebar's.
    EXPECT_DOUBLE_EQ(part_real(1, PartReal::velocity), 0.8);
    // omega.I.omega = 1 + 20 + 2 * 0.5 * 2 = 23; m |u|^2 = 48.
    EXPECT_DOUBLE_EQ(part_real(2, PartReal::mass), 3.0);
    EXPECT_DOUBLE_EQ(part_real(2, PartReal::kinetic_physical), 35.5);
    const double expected[] = {4, 0, 0, 1, 2, 3, 12, 0, 0};
    const PartReal slots[] = {PartReal::velocity, PartReal::velocity + 1, PartReal::velocity + 2,
                              PartReal::centre,   PartReal::centre + 1,   PartReal::centre + 2,
                              PartReal::momentum, PartReal::momentum + 1, PartReal::momentum + 2};
    for (int k = 0; k < 9; ++k)
        EXPECT_DOUBLE_EQ(part_real(2, slots[k]), expected[k]) << word_number(slots[k]);
}

// Two nodes coupled by c = 0.5 (diagonal entries of the matrix are extra lumped mass and stay
// out): the non-physical kinetic energy is 0.5 c (v2 - v1)^2; a tied node loses the coupling
// but keeps its column sum on the diagonal.
TEST_F(PartSums, SelectiveMassScalingCouplings) {
    cubes(1, 1.0, 8.0);
    velocity(1, {1, 0, 0});
    velocity(2, {3, 0, 0});
    std::vector<float> matrix(64 * 64, 0.0f);
    matrix[1] = matrix[64] = 0.5f;
    matrix[0] = matrix[65] = 10.0f;
    const std::vector<std::int32_t> nodes = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<double> mi(8, 1.0), xi(8, 0.25);
    const std::vector<std::int32_t> tie2 = {1, 0, 1, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2};
    const struct {
        std::vector<std::int32_t> jcon1, node_merge;
        double non_physical;
    } cases[] = {
        {{}, {}, 0.5 * 0.5 * 4.0},
        {tie2, {}, 0.5 * 0.5 * (1 + 9)},                       // node 2 tied
        {tie2, {0, 1, 0, 0, 0, 0, 0, 0}, 0.5 * 0.5 * (1 + 9)}, // and marked so
        {tie2, {0, 0, 0, 0, 0, 0, 0, 0}, 0.5 * 0.5 * 4.0},     // its tie dropped: coupled
    };
    for (const auto& c : cases) {
        fill(ip_jcon1, c.jcon1);
        fill(ip_node_merge, c.node_merge);
        part_reals(1).fill(PartReal::mass, PartReal::momentum + 2, 0.0);
        sms_element_part_sums(1, 8, matrix.data(), mi.data(), xi.data(), nodes.data());
        EXPECT_DOUBLE_EQ(part_real(1, PartReal::kinetic_added) -
                             part_real(1, PartReal::kinetic_physical),
                         c.non_physical);
        EXPECT_DOUBLE_EQ(part_real(1, PartReal::kinetic_physical), 5.0);
        EXPECT_DOUBLE_EQ(part_real(1, PartReal::added_mass), 2.0);
        EXPECT_DOUBLE_EQ(part_real(1, PartReal::momentum), 1.25 * 4.0);
    }

    // The path as a whole: no spin, no eroded sums; the matrices of this build couple nothing.
    fill(ip_jcon1, {});
    fill(ip_node_merge, {});
    sms_mode = 1;
    sized(ip_hexl_sms, 3);
    part_real(1, PartReal::spin + 2) = 7.0;
    time_data[kErodedMass] = 5.0;
    part_sums_compute();
    EXPECT_EQ(part_real(1, PartReal::kinetic_added), 0.0);
    EXPECT_DOUBLE_EQ(part_real(1, PartReal::velocity), 0.5);
    EXPECT_DOUBLE_EQ(part_real(1, PartReal::centre), 0.5);
    EXPECT_EQ(part_real(1, PartReal::angular_momentum + 2), 0.0);
    EXPECT_EQ(part_real(1, PartReal::spin + 2), 7.0);
    EXPECT_EQ(time_data[kErodedMass], 5.0);
}

// A node of an SMS cluster moving at 10 against the cluster's 4, sf 2: 0.5 * 36 * 1 * 2.
TEST_F(PartSums, ClusterMotionIsNonPhysicalKineticEnergy) {
    cubes(1, 1.0, 8.0);
    velocity(1, {10, 0, 0});
    keyword_counts[66 - 1] = 1;
    sized(ip_sms_cluster_n2c, 8);
    at(ip_sms_cluster_n2c, 1) = 1;
    sized(ip_sms_cluster_data, 20);
    at(ip_sms_cluster_data, 1) = 1.0;
    at(ip_sms_cluster_data, 6) = 4.0;
    fill(ip_sms_cluster_sf, {2.0});
    part_sums_compute();
    EXPECT_DOUBLE_EQ(part_real(1, PartReal::kinetic_added), 36.0);
}

TEST_F(PartSums, ContactWearPerPart) {
    cubes(2, 1.0, 8.0);
    face_total = 2; // one external face per hexahedron
    fill(ip_face_2, {1, 2, 3});
    fill(ip_face_3, {1, 2, 2, 2});
    fill(ip_face_ext, {1, 1});
    sized(ip_face_val, 15 * 2);
    at(ip_face_val, 7 * 2 + 1) = 0.25f; // wear depth column, face 1
    at(ip_face_val, 7 * 2 + 2) = 0.5f;
    at(ip_face_val, 1) = 100.0f; // another column
    fill(ip_face_area, {2.0, 3.0});
    part_real(1, PartReal::contact_wear) = part_real(2, PartReal::contact_wear) = 9.0;
    contact_part_sums();
    EXPECT_EQ(part_real(1, PartReal::contact_wear), 9.0); // wear output off
    contact_wear_flag = 1;
    part_energy_summary(1);
    EXPECT_DOUBLE_EQ(part_real(1, PartReal::contact_wear), 0.5);
    EXPECT_DOUBLE_EQ(part_real(2, PartReal::contact_wear), 1.5);
    const auto part = part_lines();
    ASSERT_EQ(part.size(), 3u);
    EXPECT_EQ(part_col(part[1], 29), "  0.15000E+01");
    EXPECT_EQ(part_col(part[2], 29), "  0.20000E+01");
}

// Linear selective mass scaling, artificial contact mass and the mass-damping history.
TEST_F(PartSums, EnergyColumnsOfOtherFeaturesAndDampingHistory) {
    cubes(1, 0.02, 0.0628);
    for (std::int32_t n = 1; n <= 8; ++n)
        velocity(n, {10, 0, 0});
    keyword_counts[131 - 1] = 1;
    sized(ip_sms_l_rdata, 100);
    at(ip_sms_l_rdata, 3) = 0.5;  // work of the last force change
    at(ip_sms_l_rdata, 4) = 0.25; // velocity damping
    contact_count = 1;
    sized(ip_csup_addmass, 8);
    at(ip_csup_addmass, 1) = 0.01f;
    keyword_counts[65 - 1] = 1;
    energy_account.external_work = 2.0;
    part_energy_summary(1);
    const auto energy = energy_lines();
    ASSERT_EQ(energy.size(), 1u);
    EXPECT_EQ(energy_col(energy[0], 9), "  0.50000E+00");
    EXPECT_EQ(energy_col(energy[0], 10), "  0.50000E+00"); // 0.5 * 0.01 * 100 (float mass)
    EXPECT_EQ(energy_col(energy[0], 14), "  0.25000E+00");
    EXPECT_EQ(energy_col(energy[0], 31), "  0.2390000E+01"); // 3.14 + 0.5 + 0.5 + 0.25 - 2
    EXPECT_EQ(energy_account.work_current, 2.0);

    const struct {
        float eint;
        double work;
        bool damping;
        double elastic[3], works[3]; // previous, current, maximum
    } outputs[] = {
        {3.0f, 1.0, true, {0, 3, 3}, {2, 1, 2}},
        {1.0f, 4.0, true, {3, 1, 3}, {1, 4, 4}},
        {8.0f, 9.0, false, {3, 1, 3}, {1, 4, 4}}, // no damping: history left alone
    };
    for (const auto& o : outputs) {
        keyword_counts[65 - 1] = o.damping ? 1 : 0;
        at(ip_hexl_eint, 1) = o.eint;
        energy_account.external_work = o.work;
        time_data[kCurrentTime] += 1e-3;
        part_energy_summary(1);
        const EnergyAccount& a = energy_account;
        EXPECT_DOUBLE_EQ(a.elastic_previous, o.elastic[0]);
        EXPECT_DOUBLE_EQ(a.elastic_current, o.elastic[1]);
        EXPECT_DOUBLE_EQ(a.elastic_maximum, o.elastic[2]);
        EXPECT_DOUBLE_EQ(a.work_previous, o.works[0]);
        EXPECT_DOUBLE_EQ(a.work_current, o.works[1]);
        EXPECT_DOUBLE_EQ(a.work_maximum, o.works[2]);
    }
}

} // namespace
