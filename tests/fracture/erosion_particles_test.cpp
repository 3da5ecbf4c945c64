// Eroded elements to discrete particles on a fixture: one unit hexahedron of 1000 kg moving
// with a velocity that grows along x, and a particle domain set up by hand (soil slots that
// part 1 reserves), as the particle domains will leave it.

#include "../elements/solid_fixture.hpp"
#include "fracture/erosion_particles.hpp"
#include "model/feature_counts.hpp"
#include "model/ip_state.hpp"
#include "model/part_reals.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tervane;
using solidtest::sized;

constexpr std::int32_t kSlots = 3000;

class ErosionParticles : public solidtest::SolidModel {
  protected:
    void SetUp() override {
        SolidModel::SetUp();
        set_nodes(solidtest::kUnitCube);
        set_parts({{1, 1000.0}});
        set_family(2, {1, 2, 3, 4, 5, 6, 7, 8}, {1});
        const SolidFamilyArrays& f = solid_family(2);
        at(f.mass, 1) = 1000.0;
        for (std::int64_t q = 1; q <= 8; ++q)
            at(f.volume, q) = at(f.inivol, q) = 0.125;
        sized(f.eint, 8);
        for (std::int32_t n = 1; n <= 8; ++n)
            at(ip_node_velo, 3 * n - 2) = 1.0 + 0.5 * at(ip_node_coord, 3 * n - 2);
        part_real(1, PartReal::particle_conversion) = 1.0;
        pdomain_count = 1;
        sized(ip_pdomain_idata, 40);
        at(ip_pdomain_idata, 3) = kSlots;
        sized(ip_pdomain_rdata, 40);
        reserve(kSlots, 3001);
        for (auto a : {ip_pdomain_coord, ip_pdomain_old_coord, ip_pdomain_velo, ip_pdomain_parloc,
                       ip_pdomain_cmat_soil})
            sized(a, 4 * kSlots);
        for (auto a : {ip_pdomain_mass, ip_pdomain_rad, ip_pdomain_eint, ip_pdomain_tsearch,
                       ip_pdomain_tdeath, ip_pdomain_crad})
            sized(a, kSlots);
        sized(ip_pdomain_leak, kSlots);
        sized(ip_pdomain_active, kSlots);
        sized(ip_pdomain_element, 2 * kSlots);
        sized(ip_perode_node, 8);
        for (std::int64_t i = 1; i <= kSlots; ++i) {
            at(ip_pdomain_rad, i) = 0.1f;
            at(ip_pdomain_mass, i) = 0.5f;
        }
    }
    void TearDown() override {
        pdomain_count = 0;
        SolidModel::TearDown();
    }
    static void reserve(std::int32_t count, std::int32_t kind) {
        sized(ip_pdomain_ipart, 10);
        at(ip_pdomain_ipart, 1) = 1;
        at(ip_pdomain_ipart, 2) = kind;
        at(ip_pdomain_ipart, 3) = count;
        at(ip_pdomain_ipart, 4) = 1;
    }
    static std::int32_t active() {
        std::int32_t n = 0;
        for (std::int64_t i = 1; i <= kSlots; ++i)
            n += at(ip_pdomain_active, i);
        return n;
    }
};

// The new soil particles carry the element's mass and momentum. The nodes hold more kinetic
// energy (812.5) than the velocity field inside (791.7), which no blend towards the mean velocity
// can reach: the particles keep the field's.
TEST_F(ErosionParticles, SoilParticlesCarryMassMomentumAndEnergy) {
    erosion_to_particles(1, 2);
    const std::int32_t n = active();
    ASSERT_GT(n, 50);
    double mass = 0.0, px = 0.0, energy = 0.0;
    for (std::int64_t i = 1; i <= n; ++i) {
        ASSERT_EQ(at(ip_pdomain_active, i), 1);
        const float* v = &at(ip_pdomain_velo, 4 * i - 3);
        const float* x = &at(ip_pdomain_coord, 4 * i - 3);
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(x[c] > 0.0f && x[c] < 1.0f);
        EXPECT_EQ(at(ip_pdomain_crad, i), -x[3]);
        mass += v[3];
        px += v[3] * v[0];
        energy += 0.5 * v[3] * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    // Lumped nodal masses 125 each: momentum 125 (4 x 1 + 4 x 1.5).
    EXPECT_NEAR(mass, 1000.0, 1e-3);
    EXPECT_NEAR(px, 1250.0, 1e-2);
    EXPECT_NEAR(energy, 500.0 * (1.5 + 0.25 / 3.0), 2.0);
    for (std::int64_t k = 1; k <= 8; ++k)
        EXPECT_EQ(at(ip_perode_node, k), 1);
}

// The reserved range is never overrun; a part without conversion, a shell and a domain-less
// model make nothing.
TEST_F(ErosionParticles, ReservedRangeAndConditions) {
    reserve(20, 3001);
    erosion_to_particles(1, 2);
    EXPECT_EQ(active(), 20);
    EXPECT_EQ(at(ip_pdomain_active, 21), 0);

    std::fill(ptr(ip_pdomain_active), ptr(ip_pdomain_active) + kSlots, 0);
    reserve(kSlots, 3001);
    part_real(1, PartReal::particle_conversion) = 0.0;
    erosion_to_particles(1, 2);
    EXPECT_EQ(active(), 0);
    part_real(1, PartReal::particle_conversion) = 1.0;
    erosion_to_particles(1, 100);
    pdomain_count = 0;
    erosion_to_particles(1, 2);
    EXPECT_EQ(active(), 0);
}

// A particle bound to the element is let go at its natural point and nothing is created.
TEST_F(ErosionParticles, BoundParticleIsReleasedInstead) {
    at(ip_pdomain_element, 2 * 5 - 1) = 1;
    at(ip_pdomain_element, 2 * 5) = 2;
    at(ip_pdomain_active, 5) = 1;
    erosion_to_particles(1, 2);
    EXPECT_EQ(active(), 1);
    EXPECT_EQ(at(ip_pdomain_element, 9), 0);
    EXPECT_FLOAT_EQ(at(ip_pdomain_coord, 4 * 5 - 3), 0.5f);
    EXPECT_FLOAT_EQ(at(ip_pdomain_velo, 4 * 5 - 3), 1.25f);
}

// With the energy option the element's internal energy goes to the particles: 90 % of each
// share as internal energy, the rest as a random kick; the element keeps none.
TEST_F(ErosionParticles, ExplosivePathTakesTheInternalEnergy) {
    at(ip_part_rdata, 49) = 1.0;
    at(ip_pdomain_idata, 2) = kSlots; // explosive block, soil empty
    at(ip_pdomain_idata, 3) = 0;
    reserve(kSlots, 2001);
    const float e[8] = {100, 100, 100, 100, 100, 100, 100, 100};
    element_eint_set(1, 2, e);
    erosion_to_particles(1, 2);
    const std::int32_t n = active();
    ASSERT_GT(n, 0);
    const double share = 800.0 * 0.5 / 1000.0;
    for (std::int64_t i = 1; i <= n; ++i) {
        EXPECT_NEAR(at(ip_pdomain_eint, i), 0.9 * share, 1e-6);
        const float* v = &at(ip_pdomain_velo, 4 * i - 3);
        const double field = 1.0 + 0.5 * at(ip_pdomain_coord, 4 * i - 3);
        const double kick = std::hypot(v[0] - field, v[1], v[2]);
        EXPECT_NEAR(kick, std::sqrt(0.2 * share / 0.5), 1e-3); // positions in 4 bytes
    }
    float left[8];
    element_eint_get(1, 2, left);
    for (float x : left)
        EXPECT_EQ(x, 0.0f);
}

} // namespace
