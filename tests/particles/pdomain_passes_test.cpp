// The book-keeping passes of the particle cycle: lighting keeps the energy, a gradual burn
// hands the charge over in steps, energy leaves once, caps, deaths by time and function, and
// the per-sub-domain sums.
#include "model/curve_fixture.hpp"

#include "particles/particle_dynamics.hpp"
#include "particles/pdomain_passes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace tervane;

// n particles of the given kinds, each of mass 2 at rest, every array zero.
struct Arrays {
    // Strides differ: coord and velo hold 8 floats per particle, edet and cinit 5, element 2, the
    // rest one.
    std::vector<float> coord, velo, mass, rad, eint, edet, cinit, tdet, tdeath, vthermal, reactant,
        oxygen;
    std::vector<std::int32_t> leak, active, fdet, element, type;
    ParticleView v;
    Arrays(std::int32_t air, std::int32_t he, std::int32_t soil, std::int32_t sph) {
        const std::size_t n = static_cast<std::size_t>(air + he + soil + sph);
        coord.assign(8 * n, 0.0f);
        velo.assign(8 * n, 0.0f);
        mass.assign(n, 2.0f);
        rad.assign(n, 0.0f);
        eint.assign(n, 0.0f);
        edet.assign(5 * n, 0.0f);
        cinit.assign(5 * n, 0.0f);
        tdet.assign(n, 0.0f);
        tdeath.assign(n, 1e20f);
        vthermal.assign(n, 0.0f);
        reactant.assign(n, 0.0f);
        oxygen.assign(n, 0.0f);
        leak.assign(n, 0);
        active.assign(n, 0);
        fdet.assign(n, 0);
        element.assign(2 * n, 0);
        type.assign(n, 1);
        // The kinds lie one after another in the arrays, air first, then the charge, soil and SPH,
        // so Arrays(1, 3, 0, 0) makes particle 1 air and 2 to 4 charge.
        v.n_air = air, v.n_he = he, v.n_soil = soil, v.n_sph = sph;
        // The view borrows the vectors' storage. Changing a vector's length may move it and leave
        // v dangling, and a copied Arrays would still point into its source.
        v.coord = coord.data(), v.velo = velo.data(), v.mass = mass.data(), v.rad = rad.data();
        v.eint = eint.data(), v.edet = edet.data(), v.cinit = cinit.data(), v.tdet = tdet.data();
        v.leak = leak.data(), v.active = active.data();
    }
    // Particle numbers start at 1, array indices at 0.
    float* u(std::int32_t p) { return &velo[8 * static_cast<std::size_t>(p - 1)]; }
    // Kinetic and internal energy plus the charge still held (unburnt share of edet).
    double total(std::int32_t p) {
        const float* w = &edet[5 * static_cast<std::size_t>(p - 1)];
        const float* x = u(p);
        const double m = mass[p - 1];
        const double k =
            0.5 * m * (double(x[0]) * x[0] + double(x[1]) * x[1] + double(x[2]) * x[2]);
        const double c =
            0.5 * m * (double(w[0]) * w[0] + double(w[1]) * w[1] + double(w[2]) * w[2]);
        // The charge's share counts its stored energy w[3] plus the kinetic energy of its velocity
        // w, both scaled by cinit[2], which falls from 1 to 0 during a burn.
        return k + eint[p - 1] + cinit[5 * static_cast<std::size_t>(p - 1) + 2] * (w[3] + c);
    }
};

TEST(PdomainActivation, InstantLightingKeepsTheEnergy) {
    Arrays a(1, 3, 0, 0);
    for (std::int32_t p = 2; p <= 4; ++p) {
        float* w = &a.edet[5 * static_cast<std::size_t>(p - 1)];
        // With mass 2 and v = 5 the total is 25 + 500 + 1000 = 1525. Lighting leaves v = (20, -5,
        // 0), kinetic energy 425, so the other 1100 must turn up in the remaining terms of
        // total().
        w[0] = 30.0f, w[1] = -10.0f, w[3] = 500.0f;
        a.cinit[5 * static_cast<std::size_t>(p - 1) + 2] = 1.0f;
        a.cinit[5 * static_cast<std::size_t>(p - 1) + 4] = 0.2f;
        a.u(p)[0] = 5.0f;
        a.tdet[p - 1] = 0.5e-3f;
    }
    a.tdet[2] = 2e-3f;         // particle 3 later
    a.cinit[5 * 3 + 1] = 7.0f; // particle 4 burns by a function
    const double before = a.total(2);
    // Only particle 2 is due. Air particle 1 has an arrival time of 0 and is still not counted.
    EXPECT_EQ(pdomain_instant_activation(a.v, a.fdet.data(), 1e-3), 1);
    EXPECT_EQ(a.active[1], 1);
    EXPECT_EQ(a.active[2], 0);
    EXPECT_EQ(a.active[3], 0);
    EXPECT_FLOAT_EQ(a.u(2)[0], 20.0f); // v + w / 2
    EXPECT_FLOAT_EQ(a.rad[1], 0.2f);
    // The fourth coord entry repeats the radius and has to change together with rad.
    EXPECT_FLOAT_EQ(a.coord[8 + 3], 0.2f);
    EXPECT_NEAR(a.total(2), before, 1e-5 * before);
    EXPECT_EQ(a.edet[5 + 3], 0.0f);
    EXPECT_EQ(pdomain_instant_activation(a.v, a.fdet.data(), 1e-3), 0); // lit once
}

class PdomainBurn : public modeltest::CurveFixture {};

TEST_F(PdomainBurn, GradualBurnHandsTheChargeOverInSteps) {
    Arrays a(0, 1, 0, 0);
    float* ci = a.cinit.data();
    ci[0] = 1e9f; // never hot enough: the arrival time lights it
    ci[2] = 1.0f; // unburnt
    ci[3] = 0.1f; // unburnt radius
    ci[4] = 0.3f; // burnt radius
    a.edet[0] = 40.0f, a.edet[3] = 1000.0f;
    a.tdet[0] = 0.0f;
    // Both points have the same value, so the burn time does not depend on where the curve is
    // read.
    const std::int32_t k = add_pairs(0, {{0.0, 4e-3}, {1.0, 4e-3}}); // burn time 4 ms
    ci[1] = static_cast<float>(k);
    const double before = a.total(1);
    for (int c = 1; c <= 4; ++c) {
        EXPECT_EQ(pdomain_gradual_burn(a.v, a.fdet.data(), a.vthermal.data(), c * 1e-3, 1e-3, 1.0),
                  1);
        // Each call burns dt / burn time = 1e-3 / 4e-3, a quarter of the charge.
        EXPECT_NEAR(ci[2], 1.0 - 0.25 * c, 1e-6) << c;
        // The radius grows linearly with the burnt share: 0.15, 0.2, 0.25, then 0.3.
        EXPECT_NEAR(a.rad[0], 0.3 - (1.0 - 0.25 * c) * 0.2, 1e-6) << c;
        if (c < 4) {
            EXPECT_NEAR(a.total(1), before, 1e-4 * before) << c;
        }
    }
    EXPECT_EQ(a.active[0], 1);
    // The arrival time is overwritten with the time at which the burn ended.
    EXPECT_FLOAT_EQ(a.tdet[0], 4e-3f);
    EXPECT_EQ(a.edet[3], 0.0f);
    // Once nothing is unburnt, kinetic and internal energy alone must carry the initial 1600 +
    // 1000 = 2600.
    EXPECT_NEAR(a.eint[0] + 0.5 * 2.0 * a.u(1)[0] * a.u(1)[0], before, 1e-4 * before);
    EXPECT_EQ(pdomain_gradual_burn(a.v, a.fdet.data(), a.vthermal.data(), 5e-3, 1e-3, 1.0), 0);
}

TEST_F(PdomainBurn, DeathsByTimeAndByFunction) {
    Arrays a(4, 0, 0, 0);
    const std::int32_t k = add_pairs(0, {{0.0, -1.0}, {1.0, 1.0}}); // positive after 0.5
    // A negative entry is a function number with its sign turned, a positive one a plain time.
    a.tdeath = {0.2f, -float(k), -float(k), 0.9f};
    pdomain_particle_deaths(a.v, a.tdeath.data(), 0.3);
    EXPECT_EQ(a.leak, (std::vector<std::int32_t>{1, 0, 0, 0}));
    // The function gives -0.4 at 0.3 and 0.2 at 0.6, so particles 2 and 3 die only in this call.
    pdomain_particle_deaths(a.v, a.tdeath.data(), 0.6);
    EXPECT_EQ(a.leak, (std::vector<std::int32_t>{1, 1, 1, 0}));
}

TEST(PdomainBooking, EnergyLeavesOnceAndEmbeddedStay) {
    Arrays a(3, 0, 0, 0);
    a.leak = {1, 1, 0};
    a.element[2] = 5; // particle 2 sits in an element
    a.eint = {10.0f, 20.0f, 30.0f};
    a.u(1)[0] = 3.0f;
    double released = 0.0;
    pdomain_book_released(a.v, a.element.data(), released);
    pdomain_book_released(a.v, a.element.data(), released);
    // Particle 1 gives 10 internal plus 0.5 * 2 * 3 * 3 = 9 kinetic; the second call adds nothing.
    EXPECT_DOUBLE_EQ(released, 10.0 + 9.0);
    // An internal energy of -1 marks a particle as already booked.
    EXPECT_EQ(a.eint[0], -1.0f);
    EXPECT_EQ(a.eint[1], 20.0f);
}

TEST(PdomainCaps, CapKeepsDirectionAndZeroOrHugeDoNothing) {
    Arrays a(1, 0, 1, 0);
    a.u(1)[0] = 30.0f, a.u(1)[1] = 40.0f;
    a.u(2)[2] = -100.0f;
    // Zero and anything from 1e20 up mean no cap.
    for (const double off : {0.0, 1e20, 2e20}) {
        pdomain_velocity_caps(a.v, off, off);
        EXPECT_EQ(a.u(1)[1], 40.0f);
        EXPECT_EQ(a.u(2)[2], -100.0f);
    }
    // The first cap is for air, the second for soil. Air's speed of 50 is scaled by 10 / 50, which
    // turns (30, 40) into (6, 8).
    pdomain_velocity_caps(a.v, 10.0, 50.0);
    EXPECT_FLOAT_EQ(a.u(1)[0], 6.0f);
    EXPECT_FLOAT_EQ(a.u(1)[1], 8.0f);
    EXPECT_FLOAT_EQ(a.u(2)[2], -50.0f);
}

TEST(PdomainSums, MomentumPerKindAndSubdomainTable) {
    Arrays a(2, 1, 1, 0);
    a.type = {1, 2, 2, 501};
    a.u(1)[0] = 1.0f;
    a.u(2)[1] = 2.0f;
    a.u(3)[2] = 3.0f;
    a.u(4)[0] = 4.0f;
    a.edet[10 + 3] = 7.0f;
    a.reactant[2] = 1.0f;
    // Particle 2 shares type 2 with particle 3, so the second record would count two if it were
    // not skipped.
    a.leak[1] = 1; // out, not embedded: left out of the table
    std::array<std::array<double, 3>, 4> m{};
    pdomain_momentum_sums(a.v, m);
    EXPECT_EQ(m[0][0], 2.0);
    EXPECT_EQ(m[0][1], 0.0); // particle 2 is out
    EXPECT_EQ(m[1][2], 6.0);
    EXPECT_EQ(m[2][0], 8.0);
    static std::array<SubdomainSums, kSubdomainSumRecords> sums;
    EXPECT_EQ(pdomain_subdomain_sums(a.v, a.type.data(), a.element.data(), a.reactant.data(),
                                     a.oxygen.data(), sums),
              2);
    EXPECT_EQ(sums[0].count, 1);
    EXPECT_EQ(sums[1].count, 1);
    EXPECT_DOUBLE_EQ(sums[1].mass, 2.0);
    // Stored energy 7 plus reactant 1, taken in full although cinit is zero here.
    EXPECT_DOUBLE_EQ(sums[1].wc, 8.0);
}

} // namespace
