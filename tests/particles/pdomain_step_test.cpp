// Particles inside solid elements (hidden while the host lives, released onto it when it
// fails) and the per-particle boundary conditions in their time window.
#include "model/curve_fixture.hpp"
#include "model/element_fixture.hpp"

#include "core/run_phase.hpp"
#include "model/element_accessors.hpp"
#include "model/point_location.hpp"
#include "model/solid_families.hpp"
#include "particles/particle_domain.hpp"
#include "particles/pdomain_step.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tervane;

// Clears room(a) entries, not just the n asked for, so an array that is already larger keeps no
// values beyond n.
template <Pool P> void zeros(NamedArray<P> a, std::int64_t n) {
    db_room_at_least(a, n);
    std::fill_n(ptr(a), room(a), pool_elem_t<P>{});
}

// The multipliers are the words per particle: 8 for position and velocity, 4 for the old position,
// 2 for the host, 5 for the real boundary data. Word 1 of the integer block takes the particle
// count, so it is written after that block is cleared.
void particle_arrays(std::int32_t air) {
    zeros(ip_pdomain_idata, kPdomainWords);
    at(ip_pdomain_idata, 1) = air;
    for (auto a : {ip_pdomain_coord, ip_pdomain_velo})
        zeros(a, 8 * air);
    zeros(ip_pdomain_old_coord, 4 * air);
    zeros(ip_pdomain_ini_coord, 3 * air);
    zeros(ip_pdomain_leak, air);
    zeros(ip_pdomain_element, 2 * air);
    zeros(ip_pdomain_parloc, 4 * air);
    zeros(ip_pdomain_ibc, 3 * air);
    zeros(ip_pdomain_rbc, 5 * air);
}

class EmbeddedParticles : public elementtest::ElementModel {};

TEST_F(EmbeddedParticles, HiddenWhileTheHostLivesReleasedOntoItWhenItFails) {
    build();
    particle_arrays(3);
    // Particles 1 and 2 in hexahedra 1 and 2, particle 3 free.
    for (std::int32_t p = 1; p <= 2; ++p) {
        // The host pair is element number, then family: particle 2 uses entries 3 and 4. Particle
        // 3 keeps zeros, which marks it as having no host.
        at(ip_pdomain_element, 2 * p - 1) = p;
        at(ip_pdomain_element, 2 * p) = 2;
        // A position away from the host's centre, so the later coordinate checks pass only if the
        // release rewrites it.
        at(ip_pdomain_coord, 8 * p - 7) = -5.0f;
    }
    at(ip_pdomain_coord, 8 * 1 - 4) = 0.25f; // radius stays
    at(ip_pdomain_leak, 3) = 1;
    pdomain_embedded_sync(2);
    EXPECT_EQ(at(ip_pdomain_leak, 1), 1);
    EXPECT_EQ(at(ip_pdomain_leak, 2), 1);
    EXPECT_EQ(at(ip_pdomain_leak, 3), 1); // not embedded: untouched
    // Argument 3 shows the embedded particles again, and the call with 2 after it hides them, so
    // the release below starts from a hidden particle.
    pdomain_embedded_sync(3);
    EXPECT_EQ(at(ip_pdomain_leak, 1), 0);
    EXPECT_EQ(at(ip_pdomain_leak, 3), 1);
    pdomain_embedded_sync(2);

    db_room_at_least(solid_family(2).fail, 2);
    element_fail_set_guarded(2, 2, 0);
    element_fail_set_guarded(1, 2, 1);
    ASSERT_EQ(element_fail_guarded(1, 2), 1);
    pdomain_embedded_sync(1);
    const double s[4] = {0.0, 0.0, 0.0, 0.0};
    double x[3];
    solid_point_coord(1, 2, s, x);
    EXPECT_EQ(at(ip_pdomain_leak, 1), 0);
    // With the host entry back at 0, the particle counts as free, so the last call with 2 no
    // longer hides it.
    EXPECT_EQ(at(ip_pdomain_element, 1), 0);
    EXPECT_FLOAT_EQ(at(ip_pdomain_coord, 1), static_cast<float>(x[0]));
    EXPECT_FLOAT_EQ(at(ip_pdomain_coord, 3), static_cast<float>(x[2]));
    EXPECT_NEAR(x[0], 1.0, 1e-12); // centre of hexahedron 1
    EXPECT_FLOAT_EQ(at(ip_pdomain_coord, 4), 0.25f);
    EXPECT_EQ(at(ip_pdomain_leak, 2), 1); // its host lives
    EXPECT_EQ(at(ip_pdomain_element, 3), 2);
    pdomain_embedded_sync(2);
    EXPECT_EQ(at(ip_pdomain_leak, 1), 0); // free for good
}

class ParticleBc : public modeltest::CurveFixture {};

TEST_F(ParticleBc, FixedAndPrescribedDirectionsInsideTheWindow) {
    particle_arrays(2);
    at(ip_pdomain_idata, 70) = 1;
    const std::int32_t k = add_pairs(0, {{0.0, 3.0}, {1.0, 3.0}});
    for (std::int32_t p = 1; p <= 2; ++p) {
        // One code per direction: -1 fixes the first, a curve number prescribes the velocity of
        // the second, and the third stays 0, which leaves it free.
        at(ip_pdomain_ibc, 3 * p - 2) = -1;
        at(ip_pdomain_ibc, 3 * p - 1) = k;
        // Window start and end; both values are exact in binary, so the comparisons at the bounds
        // involve no rounding.
        at(ip_pdomain_rbc, 5 * p - 1) = 0.125f;
        at(ip_pdomain_rbc, 5 * p) = 0.25f;
        for (int a = 1; a <= 3; ++a) {
            at(ip_pdomain_old_coord, 4 * p - 4 + a) = 1.0f;
            at(ip_pdomain_coord, 8 * p - 8 + a) = 2.0f;
            at(ip_pdomain_velo, 8 * p - 8 + a) = 7.0f;
        }
    }
    at(ip_pdomain_rbc, 9) = 0.5f; // particle 2: window 0.5 .. 0.25, never
    time_start = 0.0;
    time_data[kTimeStep] = 0.01;
    for (const double t : {0.125, 0.25}) { // both bounds act
        time_data[kCurrentTime] = t;
        // The previous pass moved both entries. The prescribed direction advances from the old
        // position, 1.0 + 3.0 * 0.01 = 1.03; without the reset the second pass would reach 1.06.
        at(ip_pdomain_coord, 1) = 2.0f;
        at(ip_pdomain_old_coord, 2) = 1.0f;
        pdomain_particle_bc();
        EXPECT_EQ(at(ip_pdomain_coord, 1), 1.0f) << t; // back to the start of the update
        EXPECT_EQ(at(ip_pdomain_velo, 1), 0.0f) << t;
        EXPECT_FLOAT_EQ(at(ip_pdomain_velo, 2), 3.0f) << t;
        EXPECT_FLOAT_EQ(at(ip_pdomain_coord, 2), 1.03f) << t;
        EXPECT_FLOAT_EQ(at(ip_pdomain_old_coord, 2), 1.03f) << t;
        EXPECT_EQ(at(ip_pdomain_velo, 3), 7.0f) << t; // free direction
    }
    EXPECT_EQ(at(ip_pdomain_velo, 9), 7.0f); // particle 2 outside its window
    time_data[kCurrentTime] = 0.3;
    // A nonzero value, since a condition still acting after 0.25 would set it to 0.
    at(ip_pdomain_velo, 1) = 5.0f;
    pdomain_particle_bc();
    EXPECT_EQ(at(ip_pdomain_velo, 1), 5.0f);
}

} // namespace
