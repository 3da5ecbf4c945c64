// The discrete particles of one cycle: cell lists, binary collisions, soil contacts with their
// history, walls, and a closed box of gas that keeps its energy.
#include "particles/particle_dynamics.hpp"

#include "core/smp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace tervane;

// Arrays of a small domain with their view. Every particle active, leak 0, xi 1.
struct Domain {
    std::vector<float> coord, velo, mass, rad, eint, xi, tdet, edet, cinit, force, fforce, dforce;
    std::vector<float> cdisp, mdisp, cmat, old_disp, bukmass, bukvelo, bukpres;
    std::vector<std::int32_t> leak, active, collide, clist, old_list, cell_start, cell_list;
    ParticleView v;

    Domain(std::int32_t air, std::int32_t he, std::int32_t soil, std::int32_t sph,
           std::int32_t capacity = 4, std::int32_t nb = 1) {
        const std::size_t n = static_cast<std::size_t>(air + he + soil + sph);
        coord.assign(8 * n, 0.0f);
        velo.assign(8 * n, 0.0f);
        mass.assign(n, 1.0f);
        rad.assign(n, 0.01f);
        eint.assign(n, 0.0f);
        xi.assign(n, 1.0f);
        tdet.assign(n, 0.0f);
        edet.assign(5 * n, 0.0f);
        cinit.assign(5 * n, 0.0f);
        force.assign(4 * n, 0.0f);
        fforce.assign(3 * n, 0.0f);
        dforce.assign(3 * n, 0.0f);
        const std::size_t c = static_cast<std::size_t>(capacity);
        clist.assign(c * n, 0);
        cdisp.assign(3 * c * n, 0.0f);
        mdisp.assign(3 * c * n, 0.0f);
        cmat.assign(4 * static_cast<std::size_t>(std::max(soil, 1)), 0.0f);
        old_list.assign(c, 0);
        old_disp.assign(6 * c, 0.0f);
        const std::size_t cells = static_cast<std::size_t>(nb) * nb * nb;
        bukmass.assign(2 * cells, 0.0f);
        bukvelo.assign(4 * cells, 0.0f);
        bukpres.assign(cells, 0.0f);
        leak.assign(n, 0);
        active.assign(n, 1);
        collide.assign(n, 0);
        cell_start.assign(n + 1, 0);
        cell_list.assign(n, 0);
        v.n_air = air;
        v.n_he = he;
        v.n_soil = soil;
        v.n_sph = sph;
        v.coord = coord.data();
        v.velo = velo.data();
        v.mass = mass.data();
        v.rad = rad.data();
        v.eint = eint.data();
        v.xi = xi.data();
        v.tdet = tdet.data();
        v.edet = edet.data();
        v.cinit = cinit.data();
        v.force = force.data();
        v.fforce = fforce.data();
        v.dforce = dforce.data();
        v.leak = leak.data();
        v.active = active.data();
        v.collide = collide.data();
        v.capacity = capacity;
        v.clist = clist.data();
        v.cdisp = cdisp.data();
        v.mdisp = mdisp.data();
        v.cmat_soil = cmat.data();
        v.soil_dim = std::max(soil, 1);
        v.old_list = old_list.data();
        v.old_disp = old_disp.data();
        v.cell_start = cell_start.data();
        v.cell_list = cell_list.data();
        v.bukmass = bukmass.data();
        v.bukvelo = bukvelo.data();
        v.bukpres = bukpres.data();
        v.nb[0] = v.nb[1] = v.nb[2] = nb;
        for (int a = 0; a < 3; ++a) {
            v.box[a] = v.bucket_box[a] = 0.0;
            v.box[a + 3] = v.bucket_box[a + 3] = 1.0;
            v.walls[a] = v.walls[a + 3] = 1;
        }
    }
    void put(std::int32_t p, double x, double y, double z, double vx = 0, double vy = 0,
             double vz = 0) {
        float* c = &coord[8 * static_cast<std::size_t>(p - 1)];
        float* u = &velo[8 * static_cast<std::size_t>(p - 1)];
        c[0] = float(x), c[1] = float(y), c[2] = float(z), c[3] = rad[p - 1];
        u[0] = float(vx), u[1] = float(vy), u[2] = float(vz), u[3] = mass[p - 1];
    }
    float x(std::int32_t p, int a) const { return coord[8 * static_cast<std::size_t>(p - 1) + a]; }
    float u(std::int32_t p, int a) const { return velo[8 * static_cast<std::size_t>(p - 1) + a]; }
    double energy() const {
        double s = 0.0;
        for (std::int32_t p = 1; p <= v.n_tot(); ++p) {
            if (leak[p - 1] != 0) continue;
            const float* w = &velo[8 * static_cast<std::size_t>(p - 1)];
            s +=
                eint[p - 1] + 0.5 * mass[p - 1] *
                                  (double(w[0]) * w[0] + double(w[1]) * w[1] + double(w[2]) * w[2]);
        }
        return s;
    }
};

TEST(ParticleCellList, EachParticleOnceInItsCellInDescendingOrder) {
    Domain d(0, 0, 0, 50);
    std::mt19937 g(7);
    std::uniform_real_distribution<double> r(0.0, 1.0);
    for (std::int32_t p = 1; p <= 50; ++p)
        d.put(p, r(g), r(g), 0.3 * r(g));
    d.leak[9] = 1; // particle 10 out of play
    double lo[3], hi[3], e[3];
    std::int32_t n[3];
    pdomain_cell_list_build(1, 50, d.v.coord, d.v.cell_start, d.v.cell_list, d.v.leak, lo, hi, e,
                            n);
    const std::int32_t cells = n[0] * n[1] * n[2];
    EXPECT_LE(cells, 50);
    EXPECT_EQ(d.cell_start[0], 1);
    EXPECT_EQ(d.cell_start[cells], 50); // 49 listed
    std::vector<int> seen(51, 0);
    for (std::int32_t c = 1; c <= cells; ++c)
        for (std::int32_t l = d.cell_start[c - 1]; l < d.cell_start[c]; ++l) {
            const std::int32_t p = d.cell_list[l - 1];
            ++seen[p];
            if (l > d.cell_start[c - 1]) {
                EXPECT_LT(p, d.cell_list[l - 2]);
            }
            for (int a = 0; a < 3; ++a) {
                const double s = (d.x(p, a) - lo[a]) / e[a];
                const std::int32_t idx = std::min(static_cast<std::int32_t>(s) + 1, n[a]);
                const std::int32_t want = a == 0   ? (c - 1) % n[0] + 1
                                          : a == 1 ? ((c - 1) / n[0]) % n[1] + 1
                                                   : (c - 1) / (n[0] * n[1]) + 1;
                EXPECT_EQ(idx, want);
            }
        }
    for (std::int32_t p = 1; p <= 50; ++p)
        EXPECT_EQ(seen[p], p == 10 ? 0 : 1) << p;

    // Nobody in play: the wide box, and nothing listed.
    std::fill(d.leak.begin(), d.leak.end(), 1);
    pdomain_cell_list_build(1, 50, d.v.coord, d.v.cell_start, d.v.cell_list, d.v.leak, lo, hi, e,
                            n);
    EXPECT_LT(lo[0], -1e10);
    EXPECT_GT(hi[2], 1e10);
    EXPECT_EQ(d.cell_start[n[0] * n[1] * n[2]], 1);
}

// Kinetic plus internal energy of a pair.
double pair_energy(const float* vi, const float* vj, double mi, double mj, float ei, float ej) {
    const auto k = [](const float* w) {
        return double(w[0]) * w[0] + double(w[1]) * w[1] + double(w[2]) * w[2];
    };
    return 0.5 * mi * k(vi) + 0.5 * mj * k(vj) + ei + ej;
}

TEST(ParticlePairCollision, KeepsEnergyAndMomentumAndEquipartition) {
    struct Case {
        const char* name;
        float vi[3], vj[3];
        double mi, mj, gi, gj;
        float ei, ej;
        double u[3];
    };
    const Case cases[] = {
        {"head-on, no internal freedom", {1, 0, 0}, {-1, 0, 0}, 1, 1, 0, 0, 0, 0, {0, 0, 0}},
        {"unequal, internal energy", {3, 1, 0}, {-1, 0, 2}, 2, 0.5, 1.5, 1.5, 4, 1, {0.5, 0, 0}},
        {"no real root", {1, 10, 0}, {-1, 10, 0}, 1, 1, 1, 1, 0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        float xi[3] = {0, 0, 0}, xj[3] = {1, 0, 0};
        float vi[3] = {c.vi[0], c.vi[1], c.vi[2]}, vj[3] = {c.vj[0], c.vj[1], c.vj[2]};
        float ei = c.ei, ej = c.ej;
        const double before = pair_energy(vi, vj, c.mi, c.mj, ei, ej);
        double p0[3];
        for (int a = 0; a < 3; ++a)
            p0[a] = c.mi * vi[a] + c.mj * vj[a];
        std::int32_t hit = -1;
        particle_pair_collision(xi, xj, vi, vj, c.mi, c.mj, ei, ej, c.gi, c.gj, c.u, 0.0, hit);
        ASSERT_EQ(hit, 1) << c.name;
        EXPECT_NEAR(pair_energy(vi, vj, c.mi, c.mj, ei, ej), before, 1e-5 * before) << c.name;
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(c.mi * vi[a] + c.mj * vj[a], p0[a], 1e-5) << c.name;
        EXPECT_GE(vj[0] - vi[0], 0.0f) << c.name; // no longer approaching
    }
    // A gas particle on a soil grain (no internal freedom) without a real root: the grain
    // keeps no share of the correction, which no energy sum would count, and the pair's
    // energy stays; in either order.
    for (const bool grain_first : {false, true}) {
        float xg[3] = {0, 0, 0}, xs[3] = {1, 0, 0};
        float vg[3] = {1, 10, 0}, vs[3] = {-1, 0, 0};
        float eg = 0, es = 0;
        const double mg = 0.01, ms = 1.0, u0[3] = {0, 0, 0};
        const double before = pair_energy(vg, vs, mg, ms, eg, es);
        std::int32_t hit = -1;
        if (grain_first)
            particle_pair_collision(xs, xg, vs, vg, ms, mg, es, eg, 0.0, 1.5, u0, 0.0, hit);
        else
            particle_pair_collision(xg, xs, vg, vs, mg, ms, eg, es, 1.5, 0.0, u0, 0.0, hit);
        ASSERT_EQ(hit, 1) << grain_first;
        EXPECT_EQ(es, 0.0f) << grain_first;
        EXPECT_GT(eg, 0.0f) << grain_first;
        EXPECT_NEAR(pair_energy(vg, vs, mg, ms, eg, es), before, 1e-5 * before) << grain_first;
    }

    // At a contact time within the step the gas particle goes back along its new velocity
    // while the grain, held by its contact springs, keeps its position.
    {
        float xg[3] = {0, 0, 0}, xs[3] = {0.05f, 0, 0};
        float vg[3] = {2, 0, 0}, vs[3] = {0, 0, 0};
        float eg = 1, es = 0;
        const double u0[3] = {0, 0, 0}, tau = 0.01;
        std::int32_t hit = -1;
        particle_pair_collision(xg, xs, vg, vs, 0.01, 1.0, eg, es, 1.5, 0.0, u0, tau, hit);
        ASSERT_EQ(hit, 1);
        EXPECT_LT(vg[0], 2.0f);
        EXPECT_GT(vs[0], 0.0f);
        EXPECT_FLOAT_EQ(xs[0], 0.05f);
        EXPECT_FLOAT_EQ(xg[0], float(tau * 2.0 - tau * vg[0]));
    }

    // Equal masses head-on without internal freedom swap velocities.
    float xi[3] = {0, 0, 0}, xj[3] = {1, 0, 0}, vi[3] = {1, 0, 0}, vj[3] = {-1, 0, 0};
    float ei = 0, ej = 0;
    const double u[3] = {0, 0, 0};
    std::int32_t hit = 0;
    particle_pair_collision(xi, xj, vi, vj, 1, 1, ei, ej, 0, 0, u, 0.0, hit);
    EXPECT_FLOAT_EQ(vi[0], -1.0f);
    EXPECT_FLOAT_EQ(vj[0], 1.0f);

    // A pair moving apart is left alone.
    float wi[3] = {-1, 0, 0}, wj[3] = {1, 0, 0};
    particle_pair_collision(xi, xj, wi, wj, 1, 1, ei, ej, 1, 1, u, 0.0, hit);
    EXPECT_EQ(hit, 0);
    EXPECT_EQ(wi[0], -1.0f);
}

TEST(SoilContactForce, SpringDashpotAndCappedFriction) {
    float force[8] = {}, ff[6] = {}, df[6] = {};
    const double n[3] = {1, 0, 0}, vrel[3] = {-1, 2, 0};
    double s[3] = {0, 0, 0}, energy = 0.0;
    // Overlap 0.01, kn 1000, mu 0.5, c 3, cap 1: the cap mu delta = 0.005 bounds s.
    soil_contact_force(1, 2, 0.1, 0.1, n, vrel, 0.19, 1000, 0.5, 3, 1, 0.01, force, ff, df, s,
                       energy);
    EXPECT_NEAR(s[1], 0.005, 1e-9);
    EXPECT_NEAR(energy, 0.5 * 1000 * 0.01 * 0.01, 1e-9);
    // Normal push 10 plus damping 3 on 2 along +x; friction -kn s on 2 along y.
    EXPECT_NEAR(force[4], 13.0f, 1e-4);
    EXPECT_NEAR(force[0], -13.0f, 1e-4);
    EXPECT_NEAR(force[5], -5.0f, 1e-4);
    EXPECT_NEAR(ff[4], -5.0f, 1e-4);
    EXPECT_NEAR(df[3], 3.0f, 1e-4);

    // Without friction the displacement is kept as it is and gives no force.
    float f2[8] = {}, ff2[6] = {}, df2[6] = {};
    double kept[3] = {0.1, 0.2, 0.3};
    soil_contact_force(1, 2, 0.1, 0.1, n, vrel, 0.19, 1000, 0.0, 0, 1, 0.01, f2, ff2, df2, kept,
                       energy);
    EXPECT_EQ(kept[1], 0.2);
    EXPECT_EQ(ff2[4], 0.0f);
    EXPECT_EQ(f2[5], 0.0f);
}

TEST(ParticleDynamics, WallsReflectStopOrLetOut) {
    Domain d(1, 0, 0, 1);
    d.v.walls[3] = 1; // x1 reflecting
    d.put(1, 0.99, 0.5, 0.5, 2.0);
    d.put(2, 0.99, 0.2, 0.2, 2.0);
    d.mass[1] = 3.0f;
    ParticleStepTimes t{0.0, 0.01, 0.01, 0.01};
    ParticleEnergies e;
    pdomain_cpu_dynamics(d.v, t, e);
    EXPECT_NEAR(d.x(1, 0), 0.99f, 1e-6); // mirrored back: 1 - 0.01
    EXPECT_FLOAT_EQ(d.u(1, 0), -2.0f);
    EXPECT_FLOAT_EQ(d.x(2, 0), 1.0f); // SPH stops on the face
    EXPECT_EQ(d.u(2, 0), 0.0f);
    EXPECT_NEAR(e.wcont, 0.5 * 3.0 * 4.0, 1e-9);
    EXPECT_EQ(d.leak[0], 0);

    d.v.walls[3] = 0; // outflow
    d.put(1, 0.99, 0.5, 0.5, 2.0);
    pdomain_cpu_dynamics(d.v, t, e);
    EXPECT_EQ(d.leak[0], 1);
}

TEST(ParticleDynamics, SoilContactHistoryOpensClosesAndFills) {
    Domain d(0, 0, 4, 0, 2);
    for (std::int32_t r = 0; r < 4; ++r) {
        d.cmat[r] = 1e3f;      // kn
        d.cmat[4 + r] = 0.5f;  // mu
        d.cmat[12 + r] = 1.0f; // cap
        d.rad[r] = 0.1f;
    }
    d.put(1, 0.5, 0.5, 0.5, 0, 1);
    d.put(2, 0.69, 0.5, 0.5);
    d.put(3, 0.9, 0.9, 0.9);
    d.put(4, 0.1, 0.1, 0.1);
    ParticleStepTimes t{0.0, 1e-4, 1e-4, 1e-4};
    ParticleEnergies e;
    pdomain_cpu_dynamics(d.v, t, e);
    ASSERT_EQ(d.clist[0], 2);
    EXPECT_EQ(d.clist[1], 0);
    EXPECT_GT(d.cdisp[1] * d.cdisp[1], 0.0f); // 2 moves down relative to 1
    EXPECT_GT(d.u(2, 0), 0.0f);               // pushed apart
    EXPECT_LT(d.u(1, 0), 0.0f);

    // Apart: the history is gone; together again: it starts from zero.
    d.put(2, 0.9, 0.5, 0.5);
    pdomain_cpu_dynamics(d.v, t, e);
    EXPECT_EQ(d.clist[0], 0);
    d.put(2, 0.69, 0.5, 0.5);
    d.put(1, 0.5, 0.5, 0.5, 0, 1);
    pdomain_cpu_dynamics(d.v, t, e);
    ASSERT_EQ(d.clist[0], 2);
    EXPECT_FLOAT_EQ(d.cdisp[1], -1e-4f); // one step's slip, not two

    // Three partners for two slots: the first stays, the latest takes the last slot.
    d.put(1, 0.5, 0.5, 0.5);
    d.put(2, 0.69, 0.5, 0.5);
    d.put(3, 0.5, 0.69, 0.5);
    d.put(4, 0.5, 0.5, 0.69);
    pdomain_cpu_dynamics(d.v, t, e);
    EXPECT_NE(d.clist[0], 0);
    EXPECT_NE(d.clist[1], 0);
    EXPECT_NE(d.clist[0], d.clist[1]);
    // All three still pushed, the overwritten one included.
    EXPECT_GT(d.u(2, 0), 0.0f);
    EXPECT_GT(d.u(3, 1), 0.0f);
    EXPECT_GT(d.u(4, 2), 0.0f);
}

TEST(ParticleDynamics, ClosedBoxOfGasKeepsItsEnergy) {
    const std::int32_t n = 400;
    Domain d(n / 2, n / 2, 0, 0, 1, 4);
    std::mt19937 g(11);
    std::uniform_real_distribution<double> r(0.05, 0.95), s(-100.0, 100.0);
    for (std::int32_t p = 1; p <= n; ++p) {
        d.rad[p - 1] = 0.03f;
        d.xi[p - 1] = 1.5f;
        d.eint[p - 1] = 100.0f;
        d.put(p, r(g), r(g), r(g), s(g), s(g), s(g));
    }
    const double e0 = d.energy();
    ParticleStepTimes t{0.0, 1e-4, 1e-4, 1e-4};
    ParticleEnergies e;
    for (int c = 0; c < 200; ++c) {
        std::fill(d.collide.begin(), d.collide.end(), 0);
        t.t = c * t.dt;
        pdomain_cpu_dynamics(d.v, t, e);
    }
    EXPECT_GT(e.collisions, 500);
    EXPECT_NEAR(d.energy(), e0, 1e-4 * e0);
    EXPECT_NEAR(e.kinetic_air + e.kinetic_he + e.eint_air + e.eint_he, d.energy(), 1e-6 * e0);
    EXPECT_EQ(e.wcont, 0.0);
    for (std::int32_t p = 1; p <= n; ++p)
        for (int a = 0; a < 3; ++a) {
            EXPECT_GE(d.x(p, a), 0.0f);
            EXPECT_LE(d.x(p, a), 1.0f);
        }
}

// A gas particle strikes a soil grain held in a compressed contact. The grain's velocity is
// the one of the step behind it, so the struck grain must also move half that step's worth of
// its change; without, the next kick books the spring's work with the new velocity over a path
// travelled with the old one, and the pair loses (or gains) k delta dv dt / 2 per hit unseen
// (a soil bed loaded by gas lost 2 % of the run's energy so). Once the grains have sprung
// apart, kinetic plus internal energy must equal the spring energy and the gas energy of the
// start.
TEST(ParticleDynamics, GasStrikingALoadedGrainKeepsTheEnergy) {
    struct Case {
        const char* name;
        std::int32_t struck; // 4 the left grain, 5 the right one
        double dir[3];       // the gas particle's approach, from outside the pair
    };
    const Case cases[] = {
        {"into the contact from the left", 4, {1, 0, 0}},
        {"into the contact from the right", 5, {-1, 0, 0}},
        {"obliquely", 4, {0.8, 0.6, 0}},
    };
    const double k = 5e8, r = 0.0125, rg = 0.002, ms = 0.1, mg = 0.05, delta = 1e-4;
    const double speed = 20.0, dt = 5e-7;
    for (const Case& c : cases) {
        // Air 1 strikes; air 2 and 3 only widen the cell list to one cell.
        Domain d(3, 0, 2, 0);
        d.mass = {float(mg), float(mg), float(mg), float(ms), float(ms)};
        d.rad = {float(rg), float(rg), float(rg), float(r), float(r)};
        d.xi[3] = d.xi[4] = 0.0f; // grains have no internal energy
        for (std::int32_t row = 0; row < 2; ++row) {
            d.cmat[row] = float(k);
            d.cmat[6 + row] = 1.0f; // cap; no friction, no damping
        }
        // Near the origin, where the single-precision coordinates resolve the overlap finely.
        d.put(2, 0.1, 0.1, 0.1);
        d.put(3, 0.9, 0.9, 0.9);
        d.put(4, 0.05, 0.05, 0.05);
        d.put(5, 0.05 + 2 * r - delta, 0.05, 0.05);
        // The gas particle meets the struck grain's surface within the second step.
        const double reach = rg + r + 1.5 * dt * speed;
        d.put(1, d.x(c.struck, 0) - reach * c.dir[0], d.x(c.struck, 1) - reach * c.dir[1], 0.05,
              speed * c.dir[0], speed * c.dir[1], 0.0);
        // The overlap the stored coordinates give.
        const double overlap = 2.0 * d.rad[3] - (double(d.x(5, 0)) - d.x(4, 0));
        const double e0 = 0.5 * k * overlap * overlap + d.energy();
        ParticleStepTimes t{0.0, dt, 0.0, 0.5 * dt};
        ParticleEnergies e;
        for (int cycle = 0; cycle < 200; ++cycle) {
            std::fill(d.collide.begin(), d.collide.end(), 0);
            pdomain_cpu_dynamics(d.v, t, e);
            if (cycle == 0) {
                EXPECT_NEAR(e.wes, 0.5 * k * overlap * overlap, 1e-9 * e0) << c.name;
            }
            if (cycle == 1) {
                EXPECT_EQ(e.collisions, 1) << c.name; // struck while the spring is loaded
            }
            t.t += dt;
            t.dt_prev = t.dt_mid = dt;
        }
        ASSERT_EQ(e.collisions, 1) << c.name;
        EXPECT_EQ(e.wes, 0.0) << c.name; // sprung apart
        // Before: -1.2 %, -1.2 %, -1.0 % (halving with the step); now within 0.05 %.
        EXPECT_NEAR(d.energy(), e0, 2e-3 * e0) << c.name;
    }
}

TEST(ParticleDynamics, NonFiniteParticleIsReported) {
    Domain d(3, 0, 0, 0);
    d.put(1, 0.5, 0.5, 0.5);
    d.put(2, 0.2, 0.5, 0.5, std::nan(""));
    d.put(3, 0.8, 0.5, 0.5);
    ParticleStepTimes t{0.0, 1e-4, 1e-4, 1e-4};
    ParticleEnergies e;
    pdomain_cpu_dynamics(d.v, t, e);
    EXPECT_EQ(e.bad_particle, 2);
}

// Every array a cycle writes, and the energies, as bytes.
std::vector<unsigned char> state_bytes(const ParticleView& v, const ParticleEnergies& e) {
    std::vector<unsigned char> b;
    const auto add = [&](const void* p, std::size_t bytes) {
        const auto* c = static_cast<const unsigned char*>(p);
        b.insert(b.end(), c, c + bytes);
    };
    const std::size_t n = static_cast<std::size_t>(v.n_tot()),
                      c = static_cast<std::size_t>(v.capacity);
    const std::size_t cells = static_cast<std::size_t>(v.nb[0]) * v.nb[1] * v.nb[2];
    add(v.coord, 32 * n);
    add(v.velo, 32 * n);
    add(v.eint, 4 * n);
    add(v.tdet, 4 * n);
    add(v.force, 16 * n);
    add(v.leak, 4 * n);
    add(v.collide, 4 * n);
    add(v.clist, 4 * c * n);
    add(v.cdisp, 12 * c * n);
    add(v.bukmass, 8 * cells);
    add(v.bukvelo, 16 * cells);
    add(v.bukpres, 4 * cells);
    add(&e, sizeof e);
    return b;
}

// A gas (air and explosive with an outflow face, some of the explosive waiting to be lit by
// collisions), also ten times as many, and a packed block of soil grains, some inactive, among
// SPH particles, all large enough to be cut into many ranges and the gas into many blocks of
// cells: twelve cycles give the very same bytes on one, three and eight threads.
TEST(ParticleDynamics, SameBitsForAnyThreadCount) {
    const auto gas = [](Domain& d) {
        std::mt19937 g(5);
        std::uniform_real_distribution<double> r(0.0, 1.0), s(-300.0, 300.0);
        for (std::int32_t p = 1; p <= d.v.n_tot(); ++p) {
            d.rad[p - 1] = 0.004f;
            d.xi[p - 1] = 1.5f;
            d.eint[p - 1] = 50.0f;
            d.mass[p - 1] = p % 3 == 0 ? 2e-3f : 1e-3f;
            // Some of the explosive unlit, with an ignition temperature about that of the
            // gas: collisions test them and light some.
            if (p > d.v.n_air && p % 4 == 0) {
                d.active[p - 1] = 0;
                d.rad[p - 1] = 0.015f; // a dozen neighbours within five radii
                d.tdet[p - 1] = 1e20f;
                d.cinit[5 * (p - 1)] = p % 8 == 0 ? 80.0f : 130.0f;
            }
            d.put(p, r(g), r(g), r(g), s(g), s(g), s(g));
        }
        d.v.walls[0] = 0;
    };
    const auto soil = [](Domain& d) {
        std::mt19937 g(9);
        std::uniform_real_distribution<double> j(-0.01, 0.01);
        const std::int32_t m = 20;
        const double h = 1.0 / (m + 1);
        for (std::int32_t r = 0; r < d.v.n_soil; ++r) {
            d.cmat[r] = 1e4f;
            d.cmat[d.v.n_soil + r] = 0.4f;
            d.cmat[2 * d.v.n_soil + r] = 0.5f;
            d.cmat[3 * d.v.n_soil + r] = 1.0f;
        }
        for (std::int32_t p = 1; p <= d.v.n_tot(); ++p) {
            d.rad[p - 1] = static_cast<float>(0.55 * h);
            const std::int32_t q = (p - 1) % (m * m * m);
            d.put(p, (q % m + 1) * h + j(g) * h, (q / m % m + 1) * h + j(g) * h,
                  (q / (m * m) + 1) * h + j(g) * h, 30 * j(g), 30 * j(g), -50 * j(g) - 0.5);
            if (p % 97 == 0) d.active[p - 1] = 0;
        }
    };
    struct Case {
        const char* name;
        std::int32_t air, he, soil, sph, capacity, nb;
        void (*fill)(Domain&);
    };
    // The large gas is past the size from which the passes fetch ahead and the collisions go in
    // waves: those must give the bits of the plain sweep of one colour after the other.
    const Case cases[] = {{"gas", 4000, 3000, 0, 0, 1, 12, +gas},
                          {"large gas", 40000, 30000, 0, 0, 1, 24, +gas},
                          {"soil", 0, 0, 8000, 600, 4, 1, +soil}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::vector<unsigned char>> runs;
        struct Run {
            std::int32_t threads;
            bool waves;
        };
        for (const Run run :
             {Run{1, true}, Run{3, true}, Run{8, true}, Run{1, false}, Run{3, false}}) {
            const std::int32_t threads = run.threads;
            smp_start(threads);
            pdomain_collision_waves(run.waves);
            Domain d(k.air, k.he, k.soil, k.sph, k.capacity, k.nb);
            k.fill(d);
            ParticleStepTimes t{0.0, 2e-6, 2e-6, 2e-6};
            ParticleEnergies e;
            for (int c = 0; c < 12; ++c) {
                std::fill(d.collide.begin(), d.collide.end(), 0);
                t.t = c * t.dt;
                pdomain_cpu_dynamics(d.v, t, e);
            }
            if (threads == 1 && run.waves) {
                EXPECT_GT(e.collisions, 0); // the fixture does work
                if (k.he > 0) {
                    std::int32_t lit = 0, unlit = 0;
                    for (std::int32_t p = 1; p <= d.v.n_tot(); ++p)
                        if (d.cinit[5 * (p - 1)] != 0.0f) ++(d.tdet[p - 1] < 1.0f ? lit : unlit);
                    EXPECT_GT(lit, 0);
                    EXPECT_GT(unlit, 0);
                }
                if (k.soil > 0) {
                    EXPECT_GT(e.wes, 0.0);
                }
            }
            runs.push_back(state_bytes(d.v, e));
        }
        smp_start(1);
        pdomain_collision_waves(true);
        ASSERT_EQ(runs[0].size(), runs[1].size());
        EXPECT_TRUE(runs[0] == runs[1]) << "3 threads";
        EXPECT_TRUE(runs[0] == runs[2]) << "8 threads";
        EXPECT_TRUE(runs[0] == runs[3]) << "1 thread, one sweep per colour";
        EXPECT_TRUE(runs[0] == runs[4]) << "3 threads, one sweep per colour";
    }
}

// The sorts behind the cell lists and the bucket statistics, on a crowd large enough that the
// threads share the counting and the placing: half the particles packed into a corner (most
// cells empty, a few full), some out of play, on a lopsided grid. Threads give the lists, cell
// starts and bucket sums of one thread, and the one-thread list is a valid one.
TEST(ParticleCellList, ThreadsSortLikeOneThread) {
    const std::int32_t n = 60000;
    Domain d(n / 2, n / 2, 0, 0, 1, 23);
    std::mt19937 g(11);
    std::uniform_real_distribution<double> r(0.0, 1.0), s(-100.0, 100.0);
    for (std::int32_t p = 1; p <= n; ++p) {
        const double k = p % 2 == 0 ? 0.05 : 1.0;
        d.put(p, k * r(g), k * r(g), 0.4 * r(g), s(g), s(g), s(g));
        d.eint[p - 1] = static_cast<float>(1.0 + r(g));
        if (p % 13 == 0) d.leak[p - 1] = p % 26 == 0 ? 1 : 2;
    }
    struct Run {
        std::vector<std::int32_t> start, list;
        double lo[3], hi[3], e[3];
        std::int32_t cells[3];
        std::vector<float> bukmass, bukvelo, bukpres;
        double flow[2];
    };
    std::vector<Run> runs;
    for (const std::int32_t threads : {1, 3, 8}) {
        smp_start(threads);
        Run run;
        pdomain_cell_list_build(1, n, d.v.coord, d.v.cell_start, d.v.cell_list, d.v.leak, run.lo,
                                run.hi, run.e, run.cells);
        run.start = d.cell_start;
        run.list = d.cell_list;
        ParticleEnergies e;
        pdomain_bucket_statistics(d.v, 0.0, e);
        run.bukmass = d.bukmass;
        run.bukvelo = d.bukvelo;
        run.bukpres = d.bukpres;
        run.flow[0] = e.flow_air;
        run.flow[1] = e.flow_he;
        runs.push_back(run);
    }
    smp_start(1);
    const Run& one = runs[0];
    const std::int32_t cells = one.cells[0] * one.cells[1] * one.cells[2];
    std::vector<int> seen(static_cast<std::size_t>(n) + 1, 0);
    std::int32_t full = 0;
    for (std::int32_t c = 1; c <= cells; ++c) {
        full = std::max(full, one.start[c] - one.start[c - 1]);
        for (std::int32_t l = one.start[c - 1]; l < one.start[c]; ++l) {
            const std::int32_t p = one.list[l - 1];
            ++seen[p];
            if (l > one.start[c - 1]) {
                EXPECT_LT(p, one.list[l - 2]);
            }
        }
    }
    EXPECT_GT(full, 8); // the corner is crowded
    for (std::int32_t p = 1; p <= n; ++p)
        ASSERT_EQ(seen[p], p % 26 == 0 ? 0 : 1) << p;
    EXPECT_GT(one.flow[0], 0.0);
    for (std::size_t k = 1; k < runs.size(); ++k) {
        SCOPED_TRACE(k == 1 ? "3 threads" : "8 threads");
        const Run& t = runs[k];
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(t.cells[a], one.cells[a]);
            EXPECT_EQ(t.lo[a], one.lo[a]);
            EXPECT_EQ(t.e[a], one.e[a]);
        }
        EXPECT_TRUE(t.start == one.start);
        EXPECT_TRUE(t.list == one.list);
        EXPECT_TRUE(t.bukmass == one.bukmass);
        EXPECT_TRUE(t.bukvelo == one.bukvelo);
        EXPECT_TRUE(t.bukpres == one.bukpres);
        EXPECT_EQ(t.flow[0], one.flow[0]);
        EXPECT_EQ(t.flow[1], one.flow[1]);
    }
}

} // namespace

// The first cycle of a run that puts saved particles back beside new ones: the saved ones (the
// top of each group) take the velocity step of the run that saved them, bit for bit as if all
// were saved, and the new ones the half step of a fresh start, bit for bit as if none were.
TEST(ParticleDynamics, SavedParticlesBesideNewOnesKeepTheSavingRunsStep) {
    constexpr std::int32_t per = 40; // per group: air, explosive, soil, SPH
    constexpr double dt = 2e-6, fresh_prev = 1e-20, fresh_mid = 0.5 * (fresh_prev + dt);
    const auto fill = [](Domain& d) {
        for (std::int32_t p = 1; p <= d.v.n_tot(); ++p) {
            d.rad[p - 1] = 1e-4f;
            d.mass[p - 1] = 1e-3f * static_cast<float>(1 + p % 5);
            const std::int32_t q = p - 1;
            d.put(p, 0.1 + 0.1 * (q % 8), 0.1 + 0.1 * (q / 8 % 8), 0.1 + 0.1 * (q / 64), 3.0, -2.0,
                  1.0);
            float* f = &d.force[4 * static_cast<std::size_t>(q)];
            f[0] = 50.0f + static_cast<float>(p);
            f[1] = -0.25f;
            f[2] = 0.125f * static_cast<float>(p % 3);
        }
        for (std::int32_t r = 0; r < d.v.n_soil; ++r)
            d.cmat[static_cast<std::size_t>(r)] = 1e4f;
    };
    const auto cycle = [&](const ParticleStepTimes& t) {
        auto d = std::make_unique<Domain>(per, per, per, per);
        fill(*d);
        ParticleEnergies e;
        pdomain_cpu_dynamics(d->v, t, e);
        EXPECT_EQ(e.bad_particle, 0);
        return d;
    };
    const ParticleStepTimes fresh{0.0, dt, fresh_prev, fresh_mid};
    const ParticleStepTimes saved{0.0, dt, dt, dt};
    ParticleStepTimes mixed = fresh;
    mixed.loaded = {7, 0, 40, 13}; // none of the explosive, all of the soil
    mixed.dt_prev_loaded = mixed.dt_mid_loaded = dt;

    const auto all_fresh = cycle(fresh), all_saved = cycle(saved);
    std::vector<std::vector<float>> by_threads;
    for (const std::int32_t threads : {1, 4}) {
        smp_start(threads);
        const auto m = cycle(mixed);
        by_threads.push_back(m->velo);
        by_threads.back().insert(by_threads.back().end(), m->coord.begin(), m->coord.end());
        if (threads != 1) continue;
        for (std::int32_t g = 0; g < 4; ++g)
            for (std::int32_t i = 1; i <= per; ++i) {
                const std::int32_t p = g * per + i;
                const bool loaded = i > per - mixed.loaded[static_cast<std::size_t>(g)];
                const Domain& want = loaded ? *all_saved : *all_fresh;
                for (int a = 0; a < 3; ++a) {
                    EXPECT_EQ(m->u(p, a), want.u(p, a)) << "particle " << p << " axis " << a;
                    EXPECT_EQ(m->x(p, a), want.x(p, a)) << "particle " << p << " axis " << a;
                }
            }
    }
    smp_start(1);
    EXPECT_TRUE(by_threads[0] == by_threads[1]) << "4 threads";
    // The fixture shows the difference: the whole step moves a velocity twice as far.
    const double whole = all_saved->u(1, 0) - 3.0, half = all_fresh->u(1, 0) - 3.0;
    EXPECT_NEAR(whole / half, 2.0, 1e-3);
}

// On the mixed first cycle a pair of two saved particles goes on as the saving run would: a
// soil spring slips over the saving run's step and two saved gas particles collide when they
// meet within it. A pair with a new particle in it began only now: its spring and its reach are
// the fresh start's. Air 1-3 and soil 7-9 are new, air 4-6 and soil 10-12 saved; each pair
// stands apart from the others.
TEST(ParticleDynamics, SavedPairsLookBackOverTheSavingRunsStep) {
    constexpr double dt = 2e-6, fresh_prev = 1e-20, fresh_mid = 0.5 * (fresh_prev + dt);
    struct Pair {
        std::int32_t a, b;
        bool saved; // both saved
        const char* what;
    };
    // Air pairs meet in about half a step; soil pairs overlap and slide past each other.
    const Pair pairs[] = {{1, 2, false, "new air"},     {4, 5, true, "saved air"},
                          {3, 6, false, "mixed air"},   {7, 8, false, "new soil"},
                          {11, 12, true, "saved soil"}, {9, 10, false, "mixed soil"}};
    const auto cycle = [&](const ParticleStepTimes& t) {
        auto d = std::make_unique<Domain>(6, 0, 6, 0);
        for (std::int32_t r = 0; r < 6; ++r) {
            d->cmat[static_cast<std::size_t>(r)] = 1e4f;      // kn
            d->cmat[static_cast<std::size_t>(6 + r)] = 0.5f;  // mu
            d->cmat[static_cast<std::size_t>(18 + r)] = 1.0f; // cap
        }
        double y = 0.1;
        for (const Pair& p : pairs) {
            if (p.a <= 6) {
                d->put(p.a, 0.3, y, 0.5, 5.0);
                d->put(p.b, 0.3 + 0.02 + 1e-5, y, 0.5, -5.0);
            } else {
                d->put(p.a, 0.7, y, 0.5, 0.0, 1.0);
                d->put(p.b, 0.715, y, 0.5, 0.0, -1.0);
            }
            y += 0.15;
        }
        ParticleEnergies e;
        pdomain_cpu_dynamics(d->v, t, e);
        EXPECT_EQ(e.bad_particle, 0);
        return d;
    };
    const ParticleStepTimes fresh{0.0, dt, fresh_prev, fresh_mid};
    const ParticleStepTimes saved{0.0, dt, dt, dt};
    ParticleStepTimes mixed = fresh;
    mixed.loaded = {3, 0, 3, 0};
    mixed.dt_prev_loaded = mixed.dt_mid_loaded = dt;
    const auto all_fresh = cycle(fresh), all_saved = cycle(saved);
    const auto spring = [](const Domain& d, std::int32_t p) {
        return d.cdisp[3 * 4 * static_cast<std::size_t>(p - 1) + 1]; // first contact, y
    };
    // The fixture shows the difference: over the whole step the air pairs collide and the
    // springs slip by dt times the sliding speed; over the fresh step neither happens.
    EXPECT_LT(all_saved->u(4, 0), 0.0f);
    EXPECT_EQ(all_fresh->u(4, 0), 5.0f);
    EXPECT_NEAR(spring(*all_saved, 11), -2.0 * dt, 1e-3 * dt);
    EXPECT_LT(std::abs(spring(*all_fresh, 11)), 1e-12);

    std::vector<std::vector<float>> by_threads;
    for (const std::int32_t threads : {1, 4}) {
        smp_start(threads);
        const auto m = cycle(mixed);
        by_threads.push_back(m->velo);
        by_threads.back().insert(by_threads.back().end(), m->coord.begin(), m->coord.end());
        by_threads.back().insert(by_threads.back().end(), m->cdisp.begin(), m->cdisp.end());
        if (threads != 1) continue;
        for (const Pair& p : pairs) {
            const Domain& want = p.saved ? *all_saved : *all_fresh;
            EXPECT_EQ(spring(*m, p.a), spring(want, p.a)) << p.what;
            for (const std::int32_t q : {p.a, p.b}) {
                // The saved grain of a mixed soil pair takes the whole velocity step on its own
                // (only its spring is the fresh start's).
                if (!p.saved && q > 9) continue;
                for (int a = 0; a < 3; ++a) {
                    EXPECT_EQ(m->u(q, a), want.u(q, a)) << p.what << " particle " << q;
                    EXPECT_EQ(m->x(q, a), want.x(q, a)) << p.what << " particle " << q;
                }
            }
        }
    }
    smp_start(1);
    EXPECT_TRUE(by_threads[0] == by_threads[1]) << "4 threads";
}
