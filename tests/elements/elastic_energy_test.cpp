#include "elements/elastic_energy.hpp"

#include "../elements/solid_fixture.hpp"
#include "model/material_type_table.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace solidtest;

namespace {

constexpr std::int32_t kHistory = 64; // room for h61 of type 28

// One linear tetrahedron (one point) of part 1, whose material type, slots, point state and
// history each case sets.
class ElasticEnergy : public SolidModel {
  protected:
    void SetUp() override {
        SolidModel::SetUp();
        set_nodes(kUnitTet);
    }

    void tet(std::int32_t type) {
        set_parts({{type, 1.0}});
        sized(ip_part_eosid, 1);
        set_family(1, {1, 2, 3, 4}, {1});
        material_type_table.history_count[static_cast<std::size_t>(type)] = kHistory;
        fill(ip_tetl_lochis, {1});
        sized(ip_tetl_history, kHistory);
        sized(ip_tetl_eint, 1);
    }
    void slot(std::int32_t k, double v) { at(ip_mat_parm, k) = v; }
    void point(const std::array<double, 6>& sig, const std::array<double, 6>& eps, double v,
               float eint) {
        for (int k = 0; k < 6; ++k) {
            at(ip_tetl_stress, k + 1) = sig[static_cast<std::size_t>(k)];
            at(ip_tetl_strain, k + 1) = eps[static_cast<std::size_t>(k)];
        }
        at(ip_tetl_volume, 1) = v;
        at(ip_tetl_eint, 1) = eint;
    }
    void hist(std::int32_t k, double v) { at(ip_tetl_history, k) = v; }
};

TEST_F(ElasticEnergy, FormulasByMaterialType) {
    // Uniaxial stress 6 (p = -2, J = 16 + 4 + 4 = 24), G = 10, K = 100, V = 2, e = 3.5.
    const std::array<double, 6> sig = {6, 0, 0, 0, 0, 0};
    const std::array<double, 6> eps = {0.01, -0.002, -0.002, 0.004, 0, 0};
    struct Case {
        std::int32_t type;
        std::vector<std::pair<std::int32_t, double>> slots, history;
        double expected;
    };
    const double dev = 24.0 / 40.0; // J / 4G
    const std::vector<Case> cases = {
        {4, {}, {}, 0.0},
        {39, {}, {}, 0.0},
        {1, {}, {}, 3.5}, // linear elastic: the booked stress work
        {8, {}, {}, 2.0 * 4.0 / 200.0},
        {21, {{22, 50.0}}, {}, 2.0 * (dev + 4.0 / 100.0)},
        {23, {}, {}, 0.5 * 2.0 * 0.06},
        {26, {}, {{11, 0.25}}, 0.5},
        {28, {}, {{61, 0.5}}, 3.0},
        {30, {}, {}, 3.5},
        {32, {}, {{20, 0.25}}, 0.5},
        {40, {}, {{6, 0.7}}, 0.7}, // not multiplied by the volume
        {44, {}, {{2, 1.5}}, 2.0},
        // p < 0: the second form of the ceramic model.
        {20, {{20, 80.0}, {21, 1.0}}, {}, 2.0 * (dev + 4.0 / 160.0)},
        // Clamped at zero: a negative modulus term drives the point below.
        {53, {{15, -1.0}}, {}, 0.0},
        {53, {{15, 20.0}}, {}, 2.0 * (dev + 4.0 / 40.0)},
        {71, {}, {{8, 0.125}}, 0.25},
        // Any other type without equation of state: the corrected volumetric term.
        {2, {}, {}, 2.0 * dev + (1.0 - 0.11333333452542622 * 6.0 / 100.0) * 4.0 * 2.0 / 200.0},
    };
    for (const Case& c : cases) {
        tet(c.type);
        slot(197, 10.0);
        slot(198, 100.0);
        for (auto [k, v] : c.slots)
            slot(k, v);
        for (auto [k, v] : c.history)
            hist(k, v);
        point(sig, eps, 2.0, 3.5f);
        EXPECT_NEAR(element_elastic_energy(1, 1), c.expected, 1e-12) << "type " << c.type;
    }
    EXPECT_EQ(element_elastic_energy(1, 100), 0.0);
}

TEST_F(ElasticEnergy, HyperelasticFormOfTheElasticModel) {
    tet(1);
    slot(197, 10.0);
    slot(198, 100.0);
    slot(7, 2.0);
    slot(8, 3.0);
    slot(9, 1.0);
    // Pure shear strain 0.03 (engineering): R = sqrt(2/3 * 2 * 0.03^2), no volume change.
    point({0, 0, 0, 1, 0, 0}, {0, 0, 0, 0.03, 0, 0}, 2.0, 99.0f);
    const double r = std::sqrt(4.0 / 3.0 * 0.03 * 0.03);
    EXPECT_NEAR(element_elastic_energy(1, 1),
                2.0 * 30.0 * r * r * (0.5 + 2.0 * r / 3.0 + 3.0 * r * r / 4.0), 1e-12);
    // Pure volume change: K (mu - 1 + exp(-mu)).
    point({0, 0, 0, 0, 0, 0}, {0.01, 0.01, 0.01, 0, 0, 0}, 2.0, 99.0f);
    EXPECT_NEAR(element_elastic_energy(1, 1), 2.0 * 100.0 * (0.03 - 1.0 + std::exp(-0.03)),
                1e-12);
}

TEST_F(ElasticEnergy, OrthotropicPointInItsMaterialFrame) {
    tet(9);
    slot(7, 1.0);
    slot(24, 100.0); // axial stiffness
    slot(25, 10.0);  // transverse stiffness
    slot(28, 4.0);   // shear x-y and z-x
    // Strain 0.01 along global x, engineering shear 0.02 in x-y.
    point({}, {0.01, 0, 0, 0.02, 0, 0}, 2.0, 7.0f);
    // Identity frame: 2 (0.5 * 100 * 1e-4 + 4 * 1e-4).
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k)
        hist(11 + k, identity[k]);
    EXPECT_NEAR(element_elastic_energy(1, 1), 2.0 * (0.5 * 100.0 * 1e-4 + 4.0 * 1e-4), 1e-14);
    // Material axis 1 along global y: the strain is transverse in the material frame.
    const double turned[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k)
        hist(11 + k, turned[k]);
    EXPECT_NEAR(element_elastic_energy(1, 1), 2.0 * (0.5 * 10.0 * 1e-4 + 4.0 * 1e-4), 1e-14);
    // Without the stiffness switch: the point's internal energy.
    slot(7, 0.0);
    EXPECT_NEAR(element_elastic_energy(1, 1), 7.0, 1e-6);
    // A point with any of h7..h10 equal to 1 contributes nothing in both branches.
    for (double w7 : {0.0, 1.0}) {
        slot(7, w7);
        hist(9, 1.0);
        EXPECT_EQ(element_elastic_energy(1, 1), 0.0) << w7;
    }
}

TEST_F(ElasticEnergy, ExplosiveInitiationCountsCompressedOrBurntPoints) {
    tet(68);
    slot(8, 2.0);
    slot(198, 50.0);
    hist(10, 0.5);
    hist(14, 3.0);
    point({}, {}, 2.0, 0.0f); // V <= h14: r = 1.5, N = 2
    const double r = 1.5;
    EXPECT_NEAR(element_elastic_energy(1, 1),
                2.0 * 50.0 * 0.5 / 2.0 * ((r * r - 1.0) / 2.0 - std::log(r)), 1e-12);
    point({}, {}, 4.0, 0.0f); // V > h14 and h10 > 0: nothing
    EXPECT_EQ(element_elastic_energy(1, 1), 0.0);
}

TEST_F(ElasticEnergy, TriangularShellAboutItsMidSurface) {
    set_parts({{2, 1.0}});
    sized(ip_part_eosid, 1);
    at(ip_mat_parm, 197) = 10.0;
    at(ip_mat_parm, 198) = 100.0;
    const ShellFamilyArrays& f = shell_family(kShellTri);
    fill(f.pid, {1});
    sized(f.fail, 1);
    sized(f.volume, 15);
    sized(f.stress, 90);
    sized(f.strain, 90);
    sized(f.eint, 15);
    material_type_table.history_count[2] = 0;
    element_counts.shellt = 1;
    for (int q = 1; q <= 15; ++q) {
        at(f.volume, q) = 0.5;
        at(f.eint, q) = 1.0f;
        at(f.stress, 6 * (q - 1) + 1) = 6.0;
    }
    // Uniform membrane stress: no bending part, half weight of the membrane energy.
    const double w = 24.0 / 40.0 + (4.0 / 200.0) * (1.0 - 0.11333333333333334 * 6.0 / 100.0);
    EXPECT_NEAR(tri_shell_elastic_energy(1), 15 * 0.5 * 0.5 * w, 1e-12);
    // A bending stress on point 1 only: 2.1 times its own energy about the membrane.
    at(f.stress, 1) = 8.0;
    const double wb = 4.0 * (4.0 / 9.0 + 1.0 / 9.0 + 1.0 / 9.0) / 40.0 +
                      (4.0 / 9.0 / 200.0) * (1.0 - 0.11333333333333334 * 2.0 / 100.0);
    EXPECT_NEAR(tri_shell_elastic_energy(1), 15 * 0.5 * 0.5 * w + 0.5 * 2.1 * wb, 1e-12);
    // Rigid: nothing; linear elastic: the points' internal energies.
    at(ip_mat_type, 1) = kRigidMaterial;
    EXPECT_EQ(tri_shell_elastic_energy(1), 0.0);
    at(ip_mat_type, 1) = 1;
    EXPECT_NEAR(tri_shell_elastic_energy(1), 15.0, 1e-6);
}

} // namespace
