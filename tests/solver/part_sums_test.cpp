#include "solver/part_sums.hpp"

#include "../elements/solid_fixture.hpp"
#include "core/io_units.hpp"
#include "materials/material_type_table.hpp"
#include "solver/energy_account.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace solidtest;

namespace {

// One hexahedron per part (cube of edge a at the origin, shifted by 2a per part), the
// part.out and energy.out units open on files of a temporary folder.
class PartSums : public SolidModel {
  protected:
    tervane::testing::TempDir dir;

    void SetUp() override {
        SolidModel::SetUp();
        energy_account = EnergyAccount{};
        io::unit_open(106, (dir.path() / "part.out").string(), io::OpenMode::Replace);
        io::unit_open(100, (dir.path() / "energy.out").string(), io::OpenMode::Replace);
    }
    void TearDown() override {
        io::unit_close(106);
        io::unit_close(100);
        energy_account = EnergyAccount{};
        material_type_table_reset();
        SolidModel::TearDown();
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
    double& slot(std::int32_t p, std::int32_t k) {
        return at(ip_part_rdata, static_cast<std::int64_t>(p - 1) * kPartRealWords + k);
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
    // Column k (from 3) of a part.out line; the time and part id take 13 + 10 characters.
    static std::string part_col(const std::string& line, int k) {
        if (k == 32) return line.substr(23 + 13 * 29, 10);
        return line.substr(23 + 13 * (k - 3), 13);
    }
    // Column k (from 2) of an energy.out line; 31 is the 15-character balance.
    static std::string energy_col(const std::string& line, int k) {
        return line.substr(13 + 13 * (k - 2), k == 31 ? 15 : 13);
    }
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
    time_data[0] = 1e-3;
    part_energy_summary(1);
    energy = energy_lines();
    ASSERT_EQ(energy.size(), 2u);
    EXPECT_EQ(energy_col(energy[1], 8), "  0.78500E+00");
    EXPECT_EQ(energy_col(energy[1], 14), "  0.23550E+01");
    EXPECT_EQ(energy_col(energy[1], 31), "  0.3140000E+01");
    EXPECT_NEAR(energy_account.energy_balance, 3.14, 1e-12);
    EXPECT_EQ(time_data[13], energy_account.kinetic_physical);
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
    EXPECT_NEAR(slot(1, 37), 0.0, 1e-12);
    EXPECT_NEAR(slot(1, 38), 0.0, 1e-12);
    EXPECT_NEAR(slot(1, 39), w, 1e-12);
    // About the origin: L_z = sum m (x vy - y vx) = 1 * w * sum(x^2 + y^2 - 0.5 x - 0.5 y).
    EXPECT_NEAR(slot(1, 30), w * (4 * 1.0 + 4 * 1.0 - 0.5 * 4 - 0.5 * 4), 1e-12);
    EXPECT_NEAR(slot(1, 33), 8.0, 1e-12); // sum m (x^2 + y^2) over the unit cube's corners
    EXPECT_NEAR(slot(1, 34), -2.0, 1e-12);

    const double spin = slot(1, 39);
    for (std::int32_t n = 1; n <= 8; ++n) {
        at(ip_node_coord, 3 * n - 1) = 0.0;
        at(ip_node_coord, 3 * n) = 0.0;
        velocity(n, {0, 0, 1});
    }
    part_sums_compute();
    EXPECT_EQ(slot(1, 39), spin);
}

TEST_F(PartSums, FailedElementsAreErodedUnlessHandedOver) {
    cubes(3, 1.0, 8.0);
    for (std::int32_t n = 1; n <= 24; ++n)
        velocity(n, {2, 0, 0});
    for (std::int32_t e = 1; e <= 3; ++e)
        at(ip_hexl_fail, e) = 1;
    slot(2, 121) = 1.0; // eroded elements become particles
    slot(3, 132) = 1.0; // coupled to a particle domain: momentum only
    slot(1, 18) = 0.5;
    part_sums_compute();
    EXPECT_EQ(slot(1, 10), 0.0);
    EXPECT_EQ(slot(1, 23), 0.0);
    EXPECT_EQ(slot(1, 11), 0.5); // artificial mass restarts from slot 18
    EXPECT_DOUBLE_EQ(slot(1, 19), 16.0);
    EXPECT_DOUBLE_EQ(slot(1, 93), 16.0);
    EXPECT_EQ(slot(2, 19), 0.0);
    EXPECT_EQ(slot(2, 93), 0.0);
    EXPECT_EQ(slot(3, 19), 0.0);
    EXPECT_DOUBLE_EQ(slot(3, 93), 16.0);
    EXPECT_DOUBLE_EQ(time_data[20], 16.0);
}

// Plastic work, start-time slots, placeholder and element-less parts, the critical step.
TEST_F(PartSums, PlasticWorkStartValuesAndWhichPartsGetLines) {
    cubes(2, 1.0, 8.0);
    // A third part without elements and a fourth of the placeholder material.
    set_parts({{1, 1.0}, {1, 1.0}, {1, 1.0}, {1, 1.0}});
    at(ip_part_matid, 4) = material_total + 1;
    fill(ip_part_eptr, {1, 2, 3, 3, 3});
    at(ip_hexl_eint, 1) = 2.0f; // elastic energy of part 1: sum of point energies
    slot(1, 12) = 5.0;
    slot(1, 45) = 7.0;
    slot(3, 45) = 4.0;
    slot(1, 51) = 201.0;
    slot(1, 52) = 2e-6;
    slot(2, 51) = 0.0;
    slot(2, 52) = 1e-7; // no element: reported as 0
    slot(1, 40) = 1.5;
    part_energy_summary(1);
    EXPECT_EQ(slot(1, 48), 2.0);
    EXPECT_EQ(slot(1, 46), 7.0);
    EXPECT_EQ(slot(3, 46), 4.0);
    EXPECT_EQ(slot(3, 64), 4.0);
    EXPECT_EQ(slot(2, 52), 0.0);
    EXPECT_EQ(slot(1, 40), 0.0);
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
    time_data[0] = 1.0;
    slot(1, 12) = -3.0;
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

} // namespace
