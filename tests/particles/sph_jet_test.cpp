// The jet measurement over arrays: stations, fragments and tip, radii about the axis and the
// local centre, the correction towards the mean radius, the length above a speed, the mass
// distribution, the symmetry-plane filter, the schedule, the sheet correction and the same
// bits on any thread count.
#include "core/smp.hpp"
#include "particles/sph_jet.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace tervane;

// Particles of one jet (all SPH, nothing ahead of them), each of mass m at rest.
struct Jet {
    std::vector<float> coord, velo, surface, smoothing;
    std::vector<std::int32_t> leak;
    double m = 1e-3;

    std::int32_t add(double x, double y, double z, double vx = 0.0, double radius = 0.0) {
        coord.insert(coord.end(), {float(x), float(y), float(z), float(radius), 0, 0, 0, 0});
        velo.insert(velo.end(), {float(vx), 0, 0, float(m), 0, 0, 0, 0});
        surface.insert(surface.end(), {0, 0, 0, 0});
        smoothing.push_back(1e-4f);
        leak.push_back(0);
        return static_cast<std::int32_t>(leak.size());
    }
    void surface_of(std::int32_t k, double nx, double ny, double nz, double w = 1.0) {
        float* s = surface.data() + 4 * (k - 1);
        s[0] = float(nx), s[1] = float(ny), s[2] = float(nz), s[3] = float(w);
    }
    SphJetInput input(double R, double volume) {
        SphJetInput in;
        in.coord = coord.data();
        in.velo = velo.data();
        in.leak = leak.data();
        in.smoothing = smoothing.data();
        in.surface = surface.data();
        in.first = 1;
        in.last = static_cast<std::int32_t>(leak.size());
        in.x2[0] = 1.0;
        in.R = R;
        in.volume = volume;
        in.dt = 1e-9;
        return in;
    }
};

// Intervals between stations of a 1 m jet cut into 50 stations (ds = 0.02), filled at their
// middles: a heavy rear fragment (stations 5 to 10), a station pair with 4 counts (12, 13),
// a light front fragment (20 to 25, station 20 with exactly 5), a particle at each end and an
// out-of-play one far ahead.
Jet fragment_jet() {
    Jet j;
    const auto fill = [&](int first, int last, int n) {
        for (int b = first; b <= last; ++b)
            for (int k = 0; k < n; ++k) {
                const double s = (b + 0.5) * 0.02;
                j.add(s, 1e-4 * k, 0.0, 100.0 + 1000.0 * s);
            }
    };
    j.add(0.0, 0.0, 0.0, 100.0);
    fill(5, 9, 8);
    fill(12, 12, 4);
    fill(20, 24, 5);
    j.add(1.0, 0.0, 0.0, 1100.0);
    const std::int32_t gone = j.add(5.0, 0.0, 0.0, 9000.0);
    j.leak[static_cast<std::size_t>(gone - 1)] = 1;
    return j;
}

TEST(SphJetProfile, FragmentsTipAndCumulativeLength) {
    Jet j = fragment_jet();
    struct Case {
        double mf_min_particles; // in particle masses
        double x_tip, v_tip;
    };
    // The rear fragment weighs 40 particles, the front one 25; without a least mass the tip
    // is the foremost particle near the axis.
    const Case cases[] = {{30.0, 0.19, 290.0}, {20.0, 0.49, 590.0}, {0.0, 1.0, 1100.0}};
    for (const Case& c : cases) {
        SphJetInput in = j.input(0.01, 0.05 * 0.05 * 0.05);
        in.mf_min = c.mf_min_particles * j.m;
        SphJetProfile p;
        sph_jet_measure(in, p);
        ASSERT_EQ(p.nb, 50);
        EXPECT_NEAR(p.Lj, 1.0, 1e-6);
        EXPECT_EQ(p.n_f, 2) << c.mf_min_particles;
        EXPECT_EQ(p.cnt[5], 8);
        EXPECT_EQ(p.cnt[12], 4);
        EXPECT_EQ(p.cnt[13], 4);
        EXPECT_EQ(p.cnt[20], 5);
        EXPECT_EQ(p.F[5], 1);
        EXPECT_EQ(p.F[10], 1);
        EXPECT_EQ(p.F[12], 0);
        EXPECT_EQ(p.F[20], 2);
        EXPECT_EQ(p.F[25], 2);
        EXPECT_NEAR(p.Mf[7], 40 * j.m, 1e-7); // masses are 4-byte reals
        EXPECT_NEAR(p.Mf[22], 25 * j.m, 1e-7);
        EXPECT_NEAR(p.x_tip, c.x_tip, 1e-6) << c.mf_min_particles;
        EXPECT_NEAR(p.v_tip, c.v_tip, 1e-3) << c.mf_min_particles;
        // Occupied: 0, 1, 5-10, 12, 13, 20-25 and the tip station 50 (half a spacing).
        EXPECT_NEAR(p.Q[0], 0.01 + 16 * 0.02, 1e-9);
        EXPECT_NEAR(p.Q[49], 0.01, 1e-12);
        EXPECT_EQ(p.Q[50], 0.0);
        EXPECT_NEAR(p.s_all, 1.0, 1e-6);
    }
}

TEST(SphJetProfile, StationCountAndFrame) {
    struct Case {
        double volume;
        std::int32_t nb;
    };
    // h_p = 0.1 (10 sizes), 0.00402 (248.7), 1e-4 (10^4, cut to 2000), none.
    const Case cases[] = {{1e-3, 50}, {6.5e-8, 248}, {1e-12, 2000}, {0.0, 50}};
    for (const Case& c : cases) {
        Jet j;
        j.add(0.0, 0.0, 0.0);
        j.add(0.0, 0.0, 1.0);
        SphJetInput in = j.input(0.01, c.volume);
        in.x2[0] = 0.0;
        in.x2[2] = 2.0;
        SphJetProfile p;
        sph_jet_measure(in, p);
        EXPECT_EQ(p.nb, c.nb) << c.volume;
        // Along z: e1 = x, e2 = y.
        EXPECT_EQ(p.e1[0], 1.0);
        EXPECT_EQ(p.e2[1], 1.0);
        EXPECT_NEAR(p.Lp, 2.0, 1e-12);
    }
    // Everything behind x_1: no stations to count in but station 0.
    Jet j;
    j.add(-0.5, 0.0, 0.0);
    j.add(-0.2, 0.0, 0.0);
    SphJetInput in = j.input(0.01, 1e-9);
    SphJetProfile p;
    sph_jet_measure(in, p);
    EXPECT_EQ(p.s0, 0.0);
    EXPECT_EQ(p.Lj, 1e-10);
    EXPECT_EQ(p.nb, 50);
    EXPECT_EQ(p.n_f, 0);
    EXPECT_EQ(p.cnt[0], 0);
}

// A straight rod of radius a along x: rings of outward-facing surface particles at a, an inner
// ring at a / 2 and a particle on the axis, at every 2 mm from 0 to 0.1 m, shifted by c in y.
Jet rod(double a, double c, double vx = 1000.0) {
    Jet j;
    for (int i = 0; i <= 50; ++i) {
        const double x = 0.002 * i;
        j.add(x, c, 0.0, vx);
        for (int k = 0; k < 12; ++k) {
            const double phi = 2.0 * 3.141592653589793 * k / 12.0;
            j.add(x, c + 0.5 * a * std::cos(phi), 0.5 * a * std::sin(phi), vx);
            const std::int32_t s = j.add(x, c + a * std::cos(phi), a * std::sin(phi), vx);
            j.surface_of(s, 0.0, std::cos(phi), std::sin(phi));
        }
    }
    return j;
}

TEST(SphJetProfile, RadiusAboutTheAxisAndAboutTheLocalCentre) {
    const double a = 0.002;
    struct Case {
        double shift;
        std::int32_t ecc;
        double radius, eccentricity;
    };
    // On the axis both measures agree; off the axis by 0.3 mm the centre-based radius is the
    // rod's own and the eccentricity the offset.
    const Case cases[] = {{0.0, 0, a, 0.0}, {0.0, 1, a, 0.0}, {3e-4, 1, a, 3e-4}};
    for (const Case& c : cases) {
        Jet j = rod(a, c.shift);
        SphJetInput in = j.input(0.01, 8e-9); // h_p 2 mm: 50 stations
        in.ecc = c.ecc;
        in.x2[0] = 0.1;
        SphJetProfile p;
        sph_jet_measure(in, p);
        ASSERT_EQ(p.nb, 50);
        for (std::int32_t b = 10; b <= 40; ++b) {
            EXPECT_NEAR(p.R[b], c.radius, 1e-3 * a) << b << " " << c.shift;
            EXPECT_NEAR(p.Ecc[b], c.eccentricity, 2e-3 * a) << b;
            EXPECT_NEAR(p.U0[b], 1000.0, 1e-3);
            EXPECT_EQ(p.K[b], 1);
            // 25 particles per station, one whole station of the rod.
            // The rings' 4-byte positions split a little of their weight to the neighbour.
            EXPECT_NEAR(p.Ms[b], 25 * j.m, 1e-5 * 25 * j.m) << b;
            EXPECT_NEAR(p.Is[b], 25 * j.m * 1000.0, 1e-5 * 25);
        }
        EXPECT_NEAR(p.P_a, 51 * 25 * j.m * 1000.0, 1e-6 * 1275);
        EXPECT_NEAR(p.P_r, 0.0, 1e-9);
        EXPECT_EQ(p.impulse, 0.0); // eps 0: no correction
    }
}

TEST(SphJetProfile, SymmetryPlaneFilter) {
    const std::int32_t y_plane[3] = {0, 1, 0};
    struct Case {
        double x[3], n[3];
        bool kept;
        double n_out[3];
    };
    const double s = std::sqrt(0.5);
    const Case cases[] = {
        // Through the plane: no surface.
        {{0.0, 1e-5, 0.0}, {0.0, 0.8, 0.6}, false, {}},
        // In the plane's band: the y part goes, the rest is a unit again.
        {{0.0, -1e-5, 0.0},
         {s, 0.5, 0.5},
         true,
         {s / std::hypot(s, 0.5), 0.0, 0.5 / std::hypot(s, 0.5)}},
        // Outside the band: untouched.
        {{0.0, 1e-3, 0.0}, {0.0, 0.8, 0.6}, true, {0.0, 0.8, 0.6}},
    };
    for (const Case& c : cases) {
        double n[3] = {c.n[0], c.n[1], c.n[2]};
        EXPECT_EQ(sph_jet_filter_normal(y_plane, c.x, n, 1e-4), c.kept);
        if (!c.kept) continue;
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(n[a], c.n_out[a], 1e-12);
    }
}

// One surface particle of the rod's station 25 moved out to r, with radius rk; velocity change
// of the correction towards the axis.
double pushed(double r, double vx, double eps, double dt, double& impulse) {
    Jet j = rod(0.002, 0.0, vx);
    // The surface particle of ring 25 at phi = 0 (axis particle, then 12 pairs per ring).
    const std::int32_t k = 25 * 25 + 3;
    j.coord[8 * (k - 1) + 1] = float(r);
    j.coord[8 * (k - 1) + 3] = 2e-4f;
    SphJetInput in = j.input(0.01, 8e-9);
    in.x2[0] = 0.1;
    in.eps = eps;
    in.dt = dt;
    SphJetProfile p;
    sph_jet_measure(in, p);
    impulse = p.impulse;
    return j.velo[8 * (k - 1) + 1];
}

TEST(SphJetProfile, CorrectionPushesTowardsTheMeanRadius) {
    struct Case {
        const char* name;
        double r, vx, eps, dt;
        bool changed;
    };
    const Case cases[] = {
        {"outside", 0.0021, 1000.0, 0.1, 1e-9, true},
        {"far outside, capped", 0.0035, 1000.0, 0.5, 1e-9, true},
        {"slower than 1 m/s", 0.0021, 0.5, 0.1, 1e-9, false},
        {"switched off", 0.0021, 1000.0, 0.0, 1e-9, false},
        {"beyond the strain-rate band", 0.0021, 1000.0, 0.1, 1e-2, false},
    };
    for (const Case& c : cases) {
        double impulse = 0.0;
        const double v = pushed(c.r, c.vx, c.eps, c.dt, impulse);
        if (!c.changed) {
            EXPECT_EQ(v, 0.0) << c.name;
            EXPECT_EQ(impulse, 0.0) << c.name;
            continue;
        }
        EXPECT_LT(v, 0.0) << c.name; // inwards
        // The impulse of the one particle moved: g r_k^2 dt with g at most 1e10 Pa.
        EXPECT_NEAR(impulse, -v * 1e-3, 1e-6 * impulse) << c.name;
        EXPECT_LE(impulse, 1e10 * 4e-8 * c.dt * (1 + 1e-6)) << c.name;
    }
    // Capped: far outside, the full 1e10 Pa on r_k^2.
    double impulse = 0.0;
    pushed(0.0035, 1000.0, 0.5, 1e-9, impulse);
    EXPECT_NEAR(impulse, 1e10 * 4e-8 * 1e-9, 1e-3 * impulse);
}

TEST(SphJetProfile, LengthAboveSpeedAndMassOverVelocity) {
    SphJetProfile p;
    p.nb = 4;
    p.U0 = {100.0, 300.0, 500.0, 700.0, 900.0};
    p.Q = {0.4, 0.3, 0.2, 0.1, 0.0};
    p.Ms = {1.0, 2.0, 3.0, 4.0, 5.0};
    struct Case {
        double v_min, length;
    };
    // Crossing between stations 1 and 2; all faster; all slower.
    const Case cases[] = {{400.0, 0.25}, {50.0, 0.4}, {1000.0, 0.0}};
    for (const Case& c : cases)
        EXPECT_NEAR(sph_jet_length_above(p, c.v_min), c.length, 1e-12) << c.v_min;
    std::vector<double> rows(2000);
    sph_jet_mass_velocity_distribution(p, rows.data());
    // Stations 0..3 only: 100 .. 700, station 0 lands in row 1.
    EXPECT_NEAR(rows[0], 100.0, 1e-9);
    EXPECT_NEAR(rows[1], 10.0, 1e-12); // the whole measured mass
    EXPECT_NEAR(rows[2 * 999], 100.0 + 600.0 * double{999 * 0.001001001f}, 1e-9);
    EXPECT_NEAR(rows[2 * 999 + 1], 4.0, 1e-12); // the fastest station
    // 300 lands in row 333, 500 in row 667.
    EXPECT_NEAR(rows[2 * 332 + 1], 2.0 + 3.0 + 4.0, 1e-12);
    EXPECT_NEAR(rows[2 * 333 + 1], 3.0 + 4.0, 1e-12);
    EXPECT_NEAR(rows[2 * 666 + 1], 3.0 + 4.0, 1e-12);
    EXPECT_NEAR(rows[2 * 667 + 1], 4.0, 1e-12);
}

TEST(SphJetSchedule, RefreshEveryIntervalOnTheDevice) {
    std::int32_t ij[9] = {1, 1, 10, 0, 0, 5, 1, 0, 1};
    std::vector<int> refreshed, measured;
    for (int step = 1; step <= 12; ++step) {
        bool refresh = false;
        const bool text = step == 4;
        if (sph_jet_schedule(ij, true, text, false, refresh)) measured.push_back(step);
        if (refresh) refreshed.push_back(step);
    }
    EXPECT_EQ(refreshed, (std::vector<int>{1, 6, 11}));
    EXPECT_EQ(measured, (std::vector<int>{1, 4, 6, 11}));
    // On the host every step measures, the surface still every fifth.
    ij[6] = 1;
    refreshed.clear();
    for (int step = 1; step <= 7; ++step) {
        bool refresh = false;
        EXPECT_TRUE(sph_jet_schedule(ij, false, false, false, refresh)) << step;
        if (refresh) refreshed.push_back(step);
    }
    EXPECT_EQ(refreshed, (std::vector<int>{1, 6}));
    // No jet, nothing.
    bool refresh = true;
    ij[0] = 0;
    EXPECT_FALSE(sph_jet_schedule(ij, false, true, true, refresh));
}

TEST(SphJetSheet, DampsDriftOffTheMidPlaneOnly) {
    struct Case {
        double z, vz;
        bool changed;
    };
    // Offset and normal speed the same way: damped; towards the plane: left; out of the slab.
    const Case cases[] = {
        {1e-3, 10.0, true}, {-1e-3, -10.0, true}, {1e-3, -10.0, false}, {5e-3, 10.0, false}};
    for (const Case& c : cases) {
        Jet j;
        for (int i = 1; i < 10; ++i)
            for (int k = 1; k < 10; ++k) {
                const std::int32_t p = j.add(0.1 * i, 0.1 * k, c.z);
                j.velo[8 * (p - 1) + 2] = float(c.vz);
            }
        j.add(0.0, 0.5, c.z); // on the edge a = 0: outside
        j.velo[8 * 81 + 2] = float(c.vz);
        SphJetSheetInput in;
        in.coord = j.coord.data();
        in.velo = j.velo.data();
        in.leak = j.leak.data();
        in.first = 1;
        in.last = 82;
        in.nx = in.ny = 11;
        in.x2[0] = 1.0;
        in.x3[1] = 1.0;
        in.w = 2e-3;
        in.dt = 1e-7;
        in.tau = 1e-6;
        std::vector<float> grid(4 * 121);
        const double impulse = sph_jet_sheet_step(in, grid.data());
        const double v = j.velo[8 * 40 + 2];
        if (c.changed) {
            // -v dt / tau on every node the particles reach.
            EXPECT_NEAR(v, c.vz * 0.9, 1e-4) << c.z;
            EXPECT_NEAR(impulse, 81 * 1.0 * j.m, 1e-6);
        } else {
            EXPECT_EQ(v, float(c.vz)) << c.z;
            EXPECT_EQ(impulse, 0.0);
        }
        EXPECT_EQ(j.velo[8 * 81 + 2], float(c.vz)); // the edge particle is never touched
    }
}

TEST(SphJetProfile, SameBitsOnAnyThreadCount) {
    // About 30 000 particles: several blocks.
    Jet j;
    for (int i = 0; i <= 1200; ++i)
        for (int k = 0; k < 24; ++k) {
            const double phi = 2.0 * 3.141592653589793 * (k + 0.37 * i) / 24.0;
            const double r = 0.002 * (k % 2 == 0 ? 1.0 : 0.6) * (1.0 + 0.05 * std::sin(0.1 * i)) *
                             (1.0 + 0.02 * std::sin(1.3 * k + i));
            const std::int32_t p =
                j.add(1e-4 * i, r * std::cos(phi), r * std::sin(phi), 500.0 + 2e7 * 1e-4 * i, 2e-5);
            j.velo[8 * (p - 1) + 1] = float(30.0 * std::cos(phi));
            if (k % 2 == 0) j.surface_of(p, 0.0, std::cos(phi), std::sin(phi));
        }
    const auto run = [&](std::int32_t threads, std::vector<float>& velo) {
        smp_start(threads);
        Jet copy = j;
        SphJetInput in = copy.input(0.01, 1e-12);
        in.x2[0] = 0.1;
        in.eps = 0.1;
        in.ecc = 1;
        SphJetProfile p;
        sph_jet_measure(in, p);
        smp_reset();
        velo = copy.velo;
        return p;
    };
    std::vector<float> v1, v8;
    const SphJetProfile a = run(1, v1), b = run(8, v8);
    ASSERT_GT(a.nb, 1000);
    EXPECT_EQ(std::memcmp(v1.data(), v8.data(), v1.size() * sizeof(float)), 0);
    EXPECT_EQ(a.impulse, b.impulse);
    EXPECT_GT(a.impulse, 0.0);
    EXPECT_EQ(a.P_r, b.P_r);
    EXPECT_EQ(a.x_tip, b.x_tip);
    for (std::int32_t s = 0; s <= a.nb; ++s) {
        ASSERT_EQ(a.R[s], b.R[s]) << s;
        ASSERT_EQ(a.Ms[s], b.Ms[s]) << s;
        ASSERT_EQ(a.Er[s], b.Er[s]) << s;
        ASSERT_EQ(a.Ecc[s], b.Ecc[s]) << s;
    }
}

} // namespace
