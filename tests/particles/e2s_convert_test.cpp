// Element-to-SPH conversion of a unit-cube hexahedron into a pool of SPH particles filled
// straight into the named arrays: placement, carried state, pool use and warning, expansion,
// symmetry clearance, mass correction and relaxation.
#include "core/lane_width.hpp"
#include "elements/solid_fixture.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "particles/e2s_convert.hpp"
#include "particles/e2s_packing.hpp"
#include "particles/particle_ties.hpp"
#include "particles/pressure_smoothing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace tervane;
using solidtest::fill;
using solidtest::sized;

namespace {

class E2sConvert : public solidtest::SolidModel {
  protected:
    // Hexahedron 1 (unit cube, part 1, metal) moving at (3, -2, 1) under pressure 50 with a
    // deviatoric xy stress of 7; a pool of n SPH particles of nominal mass m0 in sub-domain 1.
    void model(std::int64_t n, std::int32_t kind, double q, double expansion = 1.0,
               std::int32_t type = 3) {
        set_nodes(solidtest::kUnitCube);
        set_parts({{type, 7800.0}});
        set_family(kHexLinear, {1, 2, 3, 4, 5, 6, 7, 8}, {1});
        for (std::int32_t k = 1; k <= 8; ++k) {
            at(ip_hexl_volume, k) = expansion / 8.0;
            at(ip_hexl_inivol, k) = 1.0 / 8.0;
            const double s[6] = {-50.0, -50.0, -50.0, 7.0, 0.0, 0.0};
            ip_stress_set(1, kHexLinear, k, s);
        }
        at(ip_hexl_mass, 1) = 2.0 * kM0;
        // Metal history: variable 3 goes to particle block 6.
        material_type_tables();
        sized(ip_hexl_lochis, 1);
        at(ip_hexl_lochis, 1) = 1;
        const std::int32_t h = material_type_table.history_count[static_cast<std::size_t>(type)];
        sized(ip_hexl_history, 8 * std::int64_t{h});
        for (std::int32_t k = 1; k <= 8; ++k)
            ip_history_set(1, kHexLinear, k, 3, 0.25);
        for (std::int32_t i = 1; i <= 8; ++i) {
            at(ip_node_velo, 3 * i - 2) = 3.0;
            at(ip_node_velo, 3 * i - 1) = -2.0;
            at(ip_node_velo, 3 * i) = 1.0;
        }
        pdomain_count = 1;
        sized(ip_pdomain_idata, 100);
        at(ip_pdomain_idata, 4) = static_cast<std::int32_t>(n);
        at(ip_pdomain_idata, 33) = 1;
        sized(ip_pdomain_rdata, 100);
        sized(ip_pdomain_isub, 100);
        at(ip_pdomain_isub, 5) = 1;
        at(ip_pdomain_isub, 6) = static_cast<std::int32_t>(n);
        at(ip_pdomain_isub, 8) = 1;
        sized(ip_pdomain_coord, 8 * n);
        sized(ip_pdomain_velo, 8 * n);
        sized(ip_pdomain_mass, n);
        sized(ip_pdomain_active, n);
        sized(ip_pdomain_leak, n);
        sized(ip_pdomain_pres, n);
        sized(ip_pdomain_stress, 6 * n);
        sized(ip_pdomain_hist, 23 * n);
        for (std::int64_t p = 1; p <= n; ++p) {
            at(ip_pdomain_leak, p) = 1;
            at(ip_pdomain_velo, 8 * p - 4) = static_cast<float>(kM0);
            at(ip_pdomain_coord, 8 * p - 4) = static_cast<float>(q / 2);
        }
        part_word(132) = 1.0;
        part_word(133) = q;
        part_word(137) = kind;
    }
    double& part_word(std::int32_t k) { return at(ip_part_rdata, k); }
    std::int32_t used() { return static_cast<std::int32_t>(part_word(135)); }
    void TearDown() override {
        pdomain_count = 0;
        material_type_table_reset();
        symmetry_switches = {0, 0, 0};
        SolidModel::TearDown();
    }
    static constexpr double kM0 = 0.001;
};

TEST_F(E2sConvert, HcpParticlesFillTheElementWithItsVelocityAndStress) {
    model(200, 2, 0.25);
    e2s_convert(1, kHexLinear);
    const std::int32_t n = used();
    // One particle per Q^3 of the unit cube, give or take the lattice's fit.
    EXPECT_GE(n, 55);
    EXPECT_LE(n, 100);
    for (std::int32_t p = 1; p <= 200; ++p) {
        const bool made = p <= n;
        EXPECT_EQ(at(ip_pdomain_active, p), made ? 1 : 0) << p;
        EXPECT_EQ(at(ip_pdomain_leak, p), made ? 0 : 1) << p;
        if (!made) continue;
        for (std::int32_t a = 0; a < 3; ++a) {
            const float x = at(ip_pdomain_coord, 8 * p - 7 + a);
            EXPECT_GE(x, -1e-4f);
            EXPECT_LE(x, 1.0001f);
        }
        EXPECT_FLOAT_EQ(at(ip_pdomain_velo, 8 * p - 7), 3.0f);
        EXPECT_FLOAT_EQ(at(ip_pdomain_velo, 8 * p - 6), -2.0f);
        EXPECT_FLOAT_EQ(at(ip_pdomain_pres, p), 50.0f);
        EXPECT_FLOAT_EQ(at(ip_pdomain_stress, 3 * 200 + p), 7.0f);             // xy block
        EXPECT_NEAR(at(ip_pdomain_hist, 200 + p), std::sqrt(3.0) * 7.0, 1e-4); // von Mises
        EXPECT_EQ(at(ip_pdomain_hist, 16 * 200 + p), 1.0e10f);
        EXPECT_FLOAT_EQ(at(ip_pdomain_hist, 5 * 200 + p), 0.25f); // metal variable 3
        // No mass correction under HCP.
        EXPECT_EQ(at(ip_pdomain_velo, 8 * p - 4), static_cast<float>(kM0));
    }
    // The pool position only grows: a second element starts after the first.
    e2s_convert(1, kHexLinear);
    EXPECT_EQ(used(), std::min(2 * n, 200));
}

// Corner values that differ: each particle mixes the pressure, the node velocities and the
// plain history with the shape weights N_j at its place, the damage and the metal's squared
// variables with N_j^2 / sum N_k^2.
TEST_F(E2sConvert, ParticlesMixCornerValuesWithShapeOrSquaredWeights) {
    model(200, 2, 0.25);
    const std::int32_t k_dmg = material_type_entry(material_type_table.damage, 3);
    ASSERT_GT(k_dmg, 0);
    double pressure[8], damage[8], h3[8], velocity[8];
    for (std::int32_t j = 1; j <= 8; ++j) {
        pressure[j - 1] = 10.0 * j;
        damage[j - 1] = 0.1 * j;
        h3[j - 1] = 0.05 * (9 - j);
        velocity[j - 1] = -1.0 * j * j;
        const std::int32_t q = psmooth_corner_point(kHexLinear, j);
        const double st[6] = {-pressure[j - 1], -pressure[j - 1], -pressure[j - 1], 0, 0, 0};
        ip_stress_set(1, kHexLinear, q, st);
        ip_history_set(1, kHexLinear, q, 3, h3[j - 1]);
        // The metal may keep its damage in variable 3 itself.
        if (k_dmg == 3) damage[j - 1] = h3[j - 1];
        ip_history_set(1, kHexLinear, q, k_dmg, damage[j - 1]);
        at(ip_node_velo, 3 * j) = velocity[j - 1];
    }
    e2s_convert(1, kHexLinear);
    const std::int32_t n = used();
    ASSERT_GT(n, 50);
    double spread = 0.0; // how far the two weightings lie apart, over the particles
    for (std::int32_t p = 1; p <= n; ++p) {
        double N[8], S = 0.0;
        for (std::int32_t j = 0; j < 8; ++j) {
            N[j] = 1.0;
            for (int a = 0; a < 3; ++a) {
                const double xi = 2.0 * at(ip_pdomain_coord, 8 * p - 7 + a) - 1.0;
                const bool plus = a == 0   ? (j == 1 || j == 2 || j == 5 || j == 6)
                                  : a == 1 ? (j == 2 || j == 3 || j == 6 || j == 7)
                                           : j >= 4;
                N[j] *= (plus ? 1.0 + xi : 1.0 - xi) / 2.0;
            }
            S += N[j] * N[j];
        }
        double by_shape[4] = {}, by_square[4] = {};
        for (std::int32_t j = 0; j < 8; ++j) {
            const double v[4] = {pressure[j], damage[j], h3[j], velocity[j]};
            for (int c = 0; c < 4; ++c) {
                by_shape[c] += N[j] * v[c];
                by_square[c] += N[j] * N[j] / S * v[c];
            }
        }
        spread = std::max(spread, std::abs(by_shape[1] - by_square[1]));
        EXPECT_NEAR(at(ip_pdomain_pres, p), by_shape[0], 1e-4 * 80) << p;
        EXPECT_NEAR(at(ip_pdomain_velo, 8 * p - 5), by_shape[3], 1e-4 * 64) << p;
        EXPECT_NEAR(at(ip_pdomain_hist, 2 * 200 + p), by_square[1], 1e-4) << p; // damage
        EXPECT_NEAR(at(ip_pdomain_hist, 5 * 200 + p), by_square[2], 1e-4) << p; // variable 3
    }
    // The two weightings must tell apart somewhere, else the test shows nothing.
    EXPECT_GT(spread, 0.01);
}

// Particles are filled several side by side at the wider lane widths; every width gives each
// particle the bits of the one-at-a-time fill, also in a last group cut short (a pool of 61).
TEST_F(E2sConvert, EveryLaneWidthFillsTheParticlesWithTheSameBits) {
    constexpr std::int64_t kPool = 61;
    const std::int32_t width = lane_width();
    const auto convert = [&](std::int32_t w) {
        model(kPool, 2, 0.25);
        const std::int32_t k_dmg = material_type_entry(material_type_table.damage, 3);
        for (std::int32_t j = 1; j <= 8; ++j) {
            const std::int32_t q = psmooth_corner_point(kHexLinear, j);
            const double st[6] = {-10.0 * j, -11.0 * j, -9.0 * j, 1.0 * j, -0.5 * j, 0.25 * j};
            ip_stress_set(1, kHexLinear, q, st);
            ip_history_set(1, kHexLinear, q, 3, 0.05 * (9 - j));
            ip_history_set(1, kHexLinear, q, k_dmg, 0.1 * j);
            at(ip_node_velo, 3 * j - 2) = 0.3 * j * j;
            at(ip_node_velo, 3 * j) = -1.0 * j;
        }
        lane_width_select(w);
        e2s_convert(1, kHexLinear);
        lane_width_select(width);
        EXPECT_EQ(used(), kPool) << w;
        std::vector<float> out;
        for (const auto a : {ip_pdomain_coord, ip_pdomain_velo, ip_pdomain_stress, ip_pdomain_hist,
                             ip_pdomain_pres})
            out.insert(out.end(), ptr(a), ptr(a) + room(a));
        return out;
    };
    const std::vector<float> one = convert(1);
    for (const std::int32_t w : {2, 4, 8}) {
        if (!lane_width_runs(w)) continue;
        const std::vector<float> many = convert(w);
        ASSERT_EQ(many.size(), one.size());
        EXPECT_EQ(std::memcmp(many.data(), one.data(), one.size() * sizeof(float)), 0) << w;
    }
}

// Material type 53 carries its variable 2 into block 8, which the fill also gives the
// volumetric strain (0 here): the carried value is the one left, at every lane width, in whole
// groups and in the last one cut short (a pool of 61).
TEST_F(E2sConvert, ACarriedVariableTakesTheBlockItSharesWithTheFill) {
    constexpr std::int64_t kPool = 61;
    const std::int32_t width = lane_width();
    for (const std::int32_t w : {1, 2, 4, 8}) {
        if (!lane_width_runs(w)) continue;
        model(kPool, 2, 0.25, 1.0, 53);
        ASSERT_GE(material_type_table.history_count[53], 2);
        for (std::int32_t k = 1; k <= 8; ++k)
            ip_history_set(1, kHexLinear, k, 2, 0.375);
        lane_width_select(w);
        e2s_convert(1, kHexLinear);
        lane_width_select(width);
        ASSERT_EQ(used(), kPool) << w;
        for (std::int64_t p = 1; p <= kPool; ++p)
            EXPECT_FLOAT_EQ(at(ip_pdomain_hist, 7 * kPool + p), 0.375f) << w << " " << p;
    }
}

// The cube has a live neighbour across its face x = 1 (a second cube on [1, 2]): particles
// within 0.9 Q (HCP) or 0.8 Q (random) of that face are tied to it, the others stay free;
// faces without a neighbour tie nothing.
TEST_F(E2sConvert, ParticlesNextToASharedFaceAreTiedToIt) {
    for (const std::int32_t kind : {2, 1}) {
        const double q = 0.25, reach = (kind == 2 ? 0.9 : 0.8) * q;
        model(200, kind, q);
        std::vector<solidtest::Xyz> xyz = solidtest::kUnitCube;
        for (const solidtest::Xyz& c : {solidtest::Xyz{2, 0, 0}, solidtest::Xyz{2, 1, 0},
                                        solidtest::Xyz{2, 0, 1}, solidtest::Xyz{2, 1, 1}})
            xyz.push_back(c);
        set_nodes(xyz);
        set_family(kHexLinear, {1, 2, 3, 4, 5, 6, 7, 8, 2, 9, 10, 3, 6, 11, 12, 7}, {1, 1});
        // One face record, the shared one (corners 2, 3, 7, 6), owned by both cubes.
        face_total = 1;
        fill(ip_face_1, {2, 3, 7, 6, 2, 2});
        fill(ip_face_2, {1, 3});
        fill(ip_face_3, {1, kHexLinear, 2, kHexLinear});
        fill(ip_face_4, {1, 1});
        fill(ip_face_ext, {0});
        sized(ip_face_7, 2);
        const SolidFamilyArrays& f = solid_family(kHexLinear);
        for (std::int32_t e = 1; e <= 2; ++e)
            for (std::int32_t j = 1; j <= 6; ++j) {
                std::int32_t c[4];
                local_face_corners(kHexLinear, j, c);
                std::int32_t nodes[4];
                for (int k = 0; k < 4; ++k)
                    nodes[k] = at(f.node, 8 * (e - 1) + c[k]);
                std::sort(nodes, nodes + 4);
                if (nodes[0] == 2 && nodes[1] == 3 && nodes[2] == 6 && nodes[3] == 7)
                    at(f.face, 6 * (e - 1) + j) = 1;
            }
        sized(ip_pdomain_imerge, kParticleTieWords * 200);
        sized(ip_pdomain_rmerge, kParticleTieWords * 200);
        sized(ip_pdomain_element, 2 * 200);
        sized(ip_pdomain_cparm, 200);
        particle_tie_count = 0;
        e2s_convert(1, kHexLinear);
        const std::int32_t n = used();
        ASSERT_GT(n, 0) << kind;
        std::vector<int> tied(static_cast<std::size_t>(n) + 1, 0);
        for (std::int32_t k = 0; k < particle_tie_count; ++k) {
            const std::int32_t* ti = &at(ip_pdomain_imerge, kParticleTieWords * k + 1);
            const float* tr = &at(ip_pdomain_rmerge, kParticleTieWords * k + 1);
            const std::int32_t p = ti[0];
            ASSERT_TRUE(p >= 1 && p <= n) << kind;
            ++tied[static_cast<std::size_t>(p)];
            EXPECT_EQ(ti[1], 1) << kind; // the record after the (no) *MERGE commands
            EXPECT_EQ(ti[2], 1) << kind;
            EXPECT_EQ(ti[3], 2) << kind;
            EXPECT_NEAR(tr[3], 1.0 - at(ip_pdomain_coord, 8 * p - 7), 1e-5) << kind;
            EXPECT_LT(tr[5], 0.0f) << kind;
            EXPECT_EQ(at(ip_pdomain_element, 2 * p - 1), 2) << kind;
            EXPECT_EQ(at(ip_pdomain_element, 2 * p), kHexLinear) << kind;
            EXPECT_EQ(at(ip_pdomain_cparm, p), 1) << kind;
        }
        std::int32_t near = 0;
        for (std::int32_t p = 1; p <= n; ++p) {
            const double s = 1.0 - at(ip_pdomain_coord, 8 * p - 7);
            const bool within = std::abs(s) < reach;
            near += within ? 1 : 0;
            EXPECT_EQ(tied[static_cast<std::size_t>(p)], within ? 1 : 0) << kind << " " << p;
        }
        EXPECT_GT(near, 0) << kind;
        EXPECT_LT(near, n) << kind;
    }
    particle_tie_count = 0;
    face_total = 0;
}

TEST_F(E2sConvert, AnExpandedElementGetsFewerParticlesAndASymmetryPlaneKeepsItsClearance) {
    model(400, 2, 0.25);
    e2s_convert(1, kHexLinear);
    const std::int32_t plain = used();
    model(400, 2, 0.25, 1.5);
    e2s_convert(1, kHexLinear);
    // aM = 1.4^(1/3): the lattice spacing grows by about 1.119, the count falls by about 1.4.
    EXPECT_LT(used(), plain);
    EXPECT_NEAR(double(plain) / used(), 1.4, 0.35);
    // Each axis's plane through the cube's corner face: the lattice has particles on that face
    // without it and none within the clearance with it.
    for (std::int32_t c = 0; c < 3; ++c) {
        const auto near_plane = [&] {
            std::int32_t near = 0;
            for (std::int32_t p = 1; p <= used(); ++p)
                near += std::abs(at(ip_pdomain_coord, 8 * p - 7 + c)) < 0.2f * 0.25f;
            return near;
        };
        model(400, 2, 0.25);
        e2s_convert(1, kHexLinear);
        EXPECT_GT(near_plane(), 0) << "axis " << c;
        model(400, 2, 0.25);
        symmetry_switches = {c == 0, c == 1, c == 2};
        e2s_convert(1, kHexLinear);
        ASSERT_GT(used(), 0) << "axis " << c;
        EXPECT_EQ(near_plane(), 0) << "axis " << c;
        symmetry_switches = {0, 0, 0};
    }
}

TEST_F(E2sConvert, AnExhaustedPoolWarnsOnceAtTheConversionThatRanOut) {
    model(10, 2, 0.25);
    ::testing::internal::CaptureStdout();
    e2s_convert(1, kHexLinear);
    EXPECT_EQ(used(), 10);
    e2s_convert(1, kHexLinear);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string line = " Warning: Too few SPH nodes allocated for E2S conversion of part 1\n";
    ASSERT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find(line), out.rfind(line)) << out;
    EXPECT_EQ(used(), 10);
    EXPECT_EQ(part_word(136), 1.0);
}

TEST_F(E2sConvert, MassCorrectionOfRandomPacking) {
    const struct {
        double element_mass;
        std::int32_t particles;
        double factor;
    } cases[] = {{2.0, 1, 1.5}, {2.0, 4, 0.9}, {2.0, 2, 1.0}, {2.0, 0, 1.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(e2s_mass_factor(c.element_mass * kM0, c.particles, kM0), c.factor)
            << c.particles;
    // In a conversion: the element's mass 2 m0 over the particles made, held within the bounds.
    model(400, 1, 0.25);
    e2s_convert(1, kHexLinear);
    const std::int32_t n = used();
    ASSERT_GT(n, 4);
    const double f = e2s_mass_factor(2.0 * kM0, n, kM0);
    EXPECT_DOUBLE_EQ(f, 0.9);
    for (std::int32_t p = 1; p <= n; ++p) {
        EXPECT_FLOAT_EQ(at(ip_pdomain_mass, p), static_cast<float>(0.9 * kM0));
        EXPECT_FLOAT_EQ(at(ip_pdomain_velo, 8 * p - 4), static_cast<float>(0.9 * kM0));
    }
}

TEST_F(E2sConvert, RelaxedParticlesMoveApartByBoundedStepsAndKeepTheirState) {
    model(400, 2, 0.25);
    e2s_convert(1, kHexLinear);
    const std::int32_t n = used();
    std::vector<float> lattice;
    for (std::int32_t p = 1; p <= n; ++p)
        for (std::int32_t a = 0; a < 3; ++a)
            lattice.push_back(at(ip_pdomain_coord, 8 * p - 7 + a));
    model(400, 2, 0.25);
    at(ip_pdomain_idata, 50) = 1;
    e2s_convert(1, kHexLinear);
    ASSERT_EQ(used(), n);
    // Twenty steps of at most 0.15 Q each (no face of this lone element is extracted).
    double moved = 0.0;
    for (std::int32_t p = 1; p <= n; ++p) {
        double d2 = 0.0;
        for (std::int32_t a = 0; a < 3; ++a) {
            const double d = double(at(ip_pdomain_coord, 8 * p - 7 + a)) -
                             lattice[static_cast<std::size_t>(3 * (p - 1) + a)];
            d2 += d * d;
        }
        EXPECT_LE(std::sqrt(d2), 20 * 0.15 * 0.25 + 1e-6) << p;
        moved = std::max(moved, std::sqrt(d2));
        EXPECT_FLOAT_EQ(at(ip_pdomain_pres, p), 50.0f);
        EXPECT_EQ(at(ip_pdomain_active, p), 1);
    }
    EXPECT_GT(moved, 0.01);
}

// The random lattice: 1000 points of the unit cell, four decimals, starting with the given five,
// no two closer than 0.0845 even across the faces of stacked cells.
TEST(E2sPacking, RandomTableKeepsItsDistanceAcrossStackedCells) {
    const float first[5][3] = {{0.5022f, 0.1182f, 0.1067f},
                               {0.3583f, 0.4720f, 0.6320f},
                               {0.5204f, 0.5685f, 0.2502f},
                               {0.4903f, 0.9655f, 0.8562f},
                               {0.2063f, 0.4096f, 0.9139f}};
    for (int k = 0; k < 5; ++k)
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(kRandomPacking[k][a], first[k][a]);
    double smallest = 1.0;
    for (int i = 0; i < 1000; ++i) {
        for (int a = 0; a < 3; ++a) {
            EXPECT_GE(kRandomPacking[i][a], 0.0f);
            EXPECT_LT(kRandomPacking[i][a], 1.0f);
        }
        for (int j = i + 1; j < 1000; ++j) {
            double d2 = 0.0;
            for (int a = 0; a < 3; ++a) {
                double d = std::abs(double(kRandomPacking[i][a]) - kRandomPacking[j][a]);
                d = std::min(d, 1.0 - d);
                d2 += d * d;
            }
            smallest = std::min(smallest, std::sqrt(d2));
        }
    }
    EXPECT_GE(smallest, 0.0845);
    EXPECT_LT(smallest, 0.0860);
}

} // namespace
