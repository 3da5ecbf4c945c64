#include "solver/nodal_lanes.hpp"

#include "core/lane_width.hpp"
#include "gpu/nodal_bodies.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace tervane;

namespace {

// 23 nodes: not a multiple of any width, so every width runs a narrower tail.
constexpr std::int64_t kNodes = 23;

// What a node set carries besides the nodal vectors.
struct Config {
    const char* name;
    bool free_flags; // held free flags present
    bool forces;     // external, gas, damping and merge-tie forces present
    bool added;      // added masses present
    std::int64_t cm; // contact added masses per node; -1: none
    bool vm;         // directional masses present
    bool rigid;      // rigid flags present
};

// The nodal arrays of one run; the same seed gives the same values.
struct Nodes {
    std::vector<double> h, ef, gf, df, mf, mass, added, vm, acc, v, x, x0, disp, vabs, terms, keep,
        moved;
    std::vector<float> cm;
    std::vector<std::int32_t> free_flag, bc, rigid;
};

double bits_value(std::mt19937_64& g) {
    static const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      -0.0,
                                      0.0,
                                      std::numeric_limits<double>::denorm_min(),
                                      1.0e308};
    const std::uint64_t r = g();
    if (r % 11 == 0) return specials[(r >> 8) % 7];
    return std::uniform_real_distribution<double>(-2.0, 2.0)(g);
}

Nodes make_nodes(const Config& c) {
    std::mt19937_64 g(82);
    Nodes d;
    const auto vec = [&](std::vector<double>& a, std::int64_t per) {
        a.resize(static_cast<std::size_t>(per * kNodes));
        for (double& x : a)
            x = bits_value(g);
    };
    for (auto* a : {&d.h, &d.ef, &d.gf, &d.df, &d.mf, &d.vm, &d.acc, &d.v, &d.x, &d.x0, &d.disp})
        vec(*a, 3);
    for (auto* a : {&d.mass, &d.added, &d.vabs, &d.terms, &d.moved})
        vec(*a, 1);
    d.keep.assign(static_cast<std::size_t>(3 * kNodes), -1.0);
    d.free_flag.resize(kNodes);
    d.bc.resize(kNodes);
    d.rigid.resize(kNodes);
    const std::int32_t codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, -1};
    for (std::int64_t n = 0; n < kNodes; ++n) {
        const auto i = static_cast<std::size_t>(n);
        d.bc[i] = codes[n % 10];
        d.free_flag[i] = static_cast<std::int32_t>(n % 3); // 0, 1 (held), 2
        d.rigid[i] = (n / 2) % 3 == 0 ? 0 : ((n / 2) % 3 == 1 ? 1 : -4);
        // Working mass 0 (the acceleration stands), through the nodal mass alone or with
        // an added mass that cancels it; negative and NaN masses for the largest acceleration.
        if (n % 5 == 0) d.mass[i] = 0.0;
        if (n % 7 == 3) d.added[i] = -d.mass[i];
        if (n == 11) d.mass[i] = -1.0;
        if (n == 13) d.mass[i] = std::numeric_limits<double>::quiet_NaN();
    }
    if (c.cm >= 0) {
        d.cm.resize(static_cast<std::size_t>(std::max<std::int64_t>(c.cm, 1) * kNodes));
        for (float& x : d.cm)
            x = static_cast<float>(std::uniform_real_distribution<double>(0.0, 1.0)(g));
        if (!d.cm.empty()) d.cm[3] = -0.0f;
    }
    return d;
}

struct Views {
    nodal_lanes::ForceArrays fa;
    nodal_lanes::MassArrays ma;
    const double* vm;
    nodal_lanes::MotionArrays m;
};

Views views(const Config& c, Nodes& d) {
    const bool f = c.forces;
    return {{c.free_flags ? d.free_flag.data() : nullptr, f ? d.ef.data() : nullptr,
             f ? d.gf.data() : nullptr, f ? d.df.data() : nullptr, f ? d.mf.data() : nullptr,
             d.h.data()},
            {d.mass.data(), c.added ? d.added.data() : nullptr, c.cm >= 0 ? d.cm.data() : nullptr,
             std::max<std::int64_t>(c.cm, 0)},
            c.vm ? d.vm.data() : nullptr,
            {d.bc.data(), c.rigid ? d.rigid.data() : nullptr, d.acc.data(), d.v.data(), d.x.data(),
             d.x0.data(), d.disp.data()}};
}

// The largest |force| / mass of nodes with positive mass, as the per-node loop takes it.
double largest(const double* h, const double* mass, std::int64_t from, std::int64_t to) {
    double a = 0.0;
    for (std::int64_t n = from; n < to; ++n) {
        if (!(mass[n] > 0.0)) continue;
        const double* f = h + 3 * n;
        a = std::max(a, std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]) / mass[n]);
    }
    return a;
}

// Every phase over the ranges [0, 8) and [8, 23), per node through the scalar bodies or in
// lanes; the largest accelerations and work flags of the ranges in out.
void run_phases(const Config& c, Nodes& d, bool in_lanes, std::vector<double>& out) {
    const Views w = views(c, d);
    const double half = 0.75, dt = 0.5;
    const std::int64_t cuts[][2] = {{0, 8}, {8, kNodes}};
    for (const auto& r : cuts) {
        const std::int64_t from = r[0], to = r[1];
        double amax = 0.0, amax_from = 0.0;
        bool work = false, work_scan = false;
        if (in_lanes) {
            nodal_lanes::accelerations_range(w.fa, w.ma, w.vm, d.acc.data(), from, to, &amax);
            nodal_lanes::forces_and_masses_range(w.fa, w.ma, d.keep.data(), d.moved.data(), from,
                                                 to);
            nodal_lanes::accelerations_from_range(d.h.data(), d.moved.data(), d.mass.data(), w.vm,
                                                  d.acc.data(), from, to, &amax_from);
            nodal_lanes::velocities_range(w.m, half, from, to);
            nodal_lanes::advances_range(w.m, dt, from, to);
            nodal_lanes::speeds_range(d.x.data(), d.x0.data(), dt, d.vabs.data(), from, to);
            work_scan = nodal_lanes::work_due_range(d.x.data(), d.x0.data(), d.ef.data(), from, to);
            work = nodal_lanes::motion_range(w.m, half, dt, d.vabs.data(), d.ef.data(),
                                             d.terms.data(), d.ef.data(), from, to);
        } else {
            const auto& fa = w.fa;
            const auto& ma = w.ma;
            for (std::int64_t n = from; n < to; ++n) {
                nodal::node_force_total(n, fa.free_flag, fa.ef, fa.gf, fa.df, fa.mf, fa.h);
                nodal::node_acceleration(
                    n, fa.h, nodal::node_working_mass(n, ma.mass, ma.added, ma.cm, ma.contacts),
                    w.vm, d.acc.data());
            }
            amax = largest(d.h.data(), d.mass.data(), from, to);
            for (std::int64_t n = from; n < to; ++n) {
                nodal::node_force_total(n, fa.free_flag, fa.ef, fa.gf, fa.df, fa.mf, fa.h);
                for (int k = 0; k < 3; ++k)
                    d.keep[3 * n + k] = d.h[3 * n + k];
                d.moved[n] = nodal::node_working_mass(n, ma.mass, ma.added, ma.cm, ma.contacts);
            }
            for (std::int64_t n = from; n < to; ++n)
                nodal::node_acceleration(n, d.h.data(), d.moved[n], w.vm, d.acc.data());
            amax_from = largest(d.h.data(), d.mass.data(), from, to);
            const auto& m = w.m;
            for (std::int64_t n = from; n < to; ++n)
                nodal::node_velocity(n, m.bc, m.rigid, m.a, half, m.v);
            for (std::int64_t n = from; n < to; ++n)
                nodal::node_advance(n, m.bc, m.v, dt, m.x, m.x0, m.disp);
            for (std::int64_t n = from; n < to; ++n)
                d.vabs[n] = nodal::node_speed(n, m.x, m.x0, dt);
            for (std::int64_t n = from; n < to && !work_scan; ++n)
                work_scan = nodal::node_external_work(n, m.x, m.x0, d.ef.data()) != 0.0;
            for (std::int64_t n = from; n < to; ++n) {
                nodal::node_velocity(n, m.bc, m.rigid, m.a, half, m.v);
                nodal::node_advance(n, m.bc, m.v, dt, m.x, m.x0, m.disp);
                d.vabs[n] = nodal::node_speed(n, m.x, m.x0, dt);
                d.terms[n] = nodal::node_external_work(n, m.x, m.x0, d.ef.data());
                work = work || d.terms[n] != 0.0;
            }
            std::fill(d.ef.begin() + 3 * from, d.ef.begin() + 3 * to, 0.0);
        }
        out.insert(out.end(), {amax, amax_from, work ? 1.0 : 0.0, work_scan ? 1.0 : 0.0});
    }
}

// Same bits, -0 and infinities included; a NaN against any NaN. Which of two NaN operands an
// addition or a product passes on is the compiler's choice (it may swap the operands of either),
// on the scalar path as on the lanes, so a NaN's sign is not an output.
void expect_same_bits(const std::vector<double>& want, const std::vector<double>& got,
                      const std::string& what) {
    ASSERT_EQ(want.size(), got.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i]) && std::isnan(got[i])) continue;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(want[i]), std::bit_cast<std::uint64_t>(got[i]))
            << what << " [" << i << "]: " << want[i] << " vs " << got[i];
    }
}

// The lane forms give the scalar bodies' bits for every node at every width the CPU runs, for
// every velocity code (0-8 and a negative one), rigid and held free nodes, massless nodes,
// directional masses and contact masses present or not, and NaN, infinite and -0 values.
TEST(NodalLanes, SameBitsAsTheScalarBodiesAtEveryWidth) {
    const Config configs[] = {
        {"bare", false, false, false, -1, false, false},
        {"everything", true, true, true, 2, true, true},
        {"contact masses, no contacts", true, false, true, 0, false, true},
        {"directional masses", false, true, false, -1, true, false},
        {"contact masses only", false, false, false, 2, false, false},
    };
    for (const Config& c : configs) {
        Nodes want = make_nodes(c);
        std::vector<double> want_out;
        run_phases(c, want, false, want_out);
        for (const std::int32_t width : {1, 2, 4, 8}) {
            if (!lane_width_runs(width)) continue;
            lane_width_select(width);
            Nodes got = make_nodes(c);
            std::vector<double> got_out;
            run_phases(c, got, true, got_out);
            const std::string at = std::string(c.name) + ", width " + std::to_string(width);
            expect_same_bits(want.h, got.h, at + ", force");
            expect_same_bits(want.acc, got.acc, at + ", acceleration");
            expect_same_bits(want.keep, got.keep, at + ", kept force");
            expect_same_bits(want.moved, got.moved, at + ", working mass");
            expect_same_bits(want.v, got.v, at + ", velocity");
            expect_same_bits(want.x, got.x, at + ", coordinates");
            expect_same_bits(want.x0, got.x0, at + ", start coordinates");
            expect_same_bits(want.disp, got.disp, at + ", displacement");
            expect_same_bits(want.vabs, got.vabs, at + ", speed");
            expect_same_bits(want.terms, got.terms, at + ", work terms");
            expect_same_bits(want.ef, got.ef, at + ", cleared external forces");
            expect_same_bits(want_out, got_out, at + ", largest acceleration and work flags");
        }
        lane_width_select(0);
    }
}

// The factor table is fixed_factor: every code 0-7 by direction, and any other code free.
TEST(NodalLanes, VelocityFactorsAreTheFixedFactors) {
    for (const std::int32_t code : {-7, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 100})
        for (int d = 0; d < 3; ++d)
            EXPECT_EQ(nodal_lanes::kFixedFactors[nodal_lanes::factor_row(code)][d],
                      nodal::fixed_factor(code, d))
                << "code " << code << ", direction " << d;
}

} // namespace
