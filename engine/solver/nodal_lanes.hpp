#pragma once
// The per-node steps of the nodal update (gpu/nodal_bodies.hpp) for N consecutive nodes side by
// side, for the CPU cycle only. Each lane does the scalar body's operations in its order, so a
// node gets the same bits at every width: the branches of the bodies become lane selections,
// both sides computed and the scalar one's result kept.
//
// Nodal vectors hold x, y, z per node. The steps that treat every value alike (force sums,
// velocities, coordinates) run on the flat stream of the 3N values of the N nodes, three
// vectors loaded as they lie; a per-node value (a mass, a flag, a velocity factor) is spread
// over the stream, and the per-node sums (speed, work) take their components from it.
//
// A span runs N at a time and its tail at narrower widths with the same operations. The range
// entries below run a span at the run's width (core/lane_width.hpp).

#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "gpu/nodal_bodies.hpp"

#include <cstdint>

namespace tervane::nodal_lanes {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// fixed_factor of codes 0-7 as a table (x, y, z per code); every code outside 1-7 takes row 0,
// all directions free.
inline constexpr double kFixedFactors[8][3] = {
    {1.0, 1.0, 1.0}, {0.0, 1.0, 1.0}, {1.0, 0.0, 1.0}, {1.0, 1.0, 0.0},
    {0.0, 0.0, 1.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 0.0},
};

inline std::size_t factor_row(std::int32_t code) {
    return code >= 1 && code <= 7 ? static_cast<std::size_t>(code) : 0;
}

// f<0>(), f<1>(), f<2>(): the three vectors of a stream with their index known when compiled,
// so that the stream stays in registers and its lanes are picked by shuffles.
template <class F> [[gnu::always_inline]] inline void each3(F&& f) {
    f.template operator()<0>();
    f.template operator()<1>();
    f.template operator()<2>();
}

// Vector I (0, 1, 2) of the flat stream of the N nodes whose values are node lanes v: lane q of
// it belongs to node (N I + q) / 3.
template <int N, int I> [[gnu::always_inline]] inline Lanes<N> spread(const Lanes<N>& v) {
    return lanes_from<N>([&](int q) { return lane<N>(v, (N * I + q) / 3); });
}

// Component C of the N nodes of the flat stream f (three vectors), as node lanes.
template <int N, int C> [[gnu::always_inline]] inline Lanes<N> component(const Lanes<N> (&f)[3]) {
    return lanes_from<N>([&](int q) { return lane<N>(f[(3 * q + C) / N], (3 * q + C) % N); });
}

// The flat stream of the N nodes from n0 of a nodal vector a, and back.
template <int N>
[[gnu::always_inline]] inline void load_flat(const double* a, std::int64_t n0, Lanes<N> (&f)[3]) {
    each3([&]<int I>()
              __attribute__((always_inline)) { f[I] = load_lanes<N>(a + 3 * n0 + N * I); });
}
template <int N>
[[gnu::always_inline]] inline void store_flat(double* a, std::int64_t n0, const Lanes<N> (&f)[3]) {
    each3([&]<int I>() __attribute__((always_inline)) {
        if constexpr (N == 1)
            a[3 * n0 + I] = f[I];
        else
            __builtin_memcpy(a + 3 * n0 + N * I, &f[I], sizeof f[I]);
    });
}

// The velocity factors of the stream from the codes of the N nodes.
template <int N>
[[gnu::always_inline]] inline void fixed_factors(const std::int32_t* bc, std::int64_t n0,
                                                 Lanes<N> (&ff)[3]) {
    each3([&]<int I>() __attribute__((always_inline)) {
        ff[I] = lanes_from<N>([&](int q) {
            return kFixedFactors[factor_row(bc[n0 + (N * I + q) / 3])][(N * I + q) % 3];
        });
    });
}

// A per-node integer flag of the N nodes as node lanes (exact: any int32 is a double).
template <int N>
[[gnu::always_inline]] inline Lanes<N> flag_lanes(const std::int32_t* flag, std::int64_t n0) {
    return lanes_from<N>([&](int q) { return static_cast<double>(flag[n0 + q]); });
}

// Runs body.template operator()<W>(n) over [from, to): N nodes at a time, the tail at the
// narrower widths (halving), so that every node goes through the same operations.
template <int N, class Body>
[[gnu::always_inline]] inline void span(std::int64_t from, std::int64_t to, Body& body) {
    std::int64_t n = from;
    for (; n + N <= to; n += N)
        body.template operator()<N>(n);
    if constexpr (N > 1) {
        if (n < to) span<N / 2>(n, to, body);
    }
}

// ---- Forces, masses, accelerations ------------------------------------------------------------

struct ForceArrays {
    const std::int32_t* free_flag; // null: none held free
    const double* ef;              // external, gas, damping, merge-tie forces (null: absent)
    const double* gf;
    const double* df;
    const double* mf;
    double* h; // the nodal force, totalled in place
};

struct MassArrays {
    const double* mass;
    const double* added; // null: none
    const float* cm;     // contact added masses, contacts per node (null: none this cycle)
    std::int64_t contacts;
};

// node_force_total of the N nodes from n0, the totals left in f (flat) and in h.
template <int N>
[[gnu::always_inline]] inline void force_total(const ForceArrays& a, std::int64_t n0,
                                               Lanes<N> (&f)[3]) {
    load_flat<N>(a.h, n0, f);
    if (a.free_flag) {
        const Lanes<N> held = flag_lanes<N>(a.free_flag, n0);
        each3([&]<int I>() __attribute__((always_inline)) {
            f[I] = spread<N, I>(held) == 1.0 ? Lanes<N>{} : f[I];
        });
    }
    const auto join = [&](const double* add) __attribute__((always_inline)) {
        if (!add) return;
        Lanes<N> g[3];
        load_flat<N>(add, n0, g);
        each3([&]<int I>() __attribute__((always_inline)) { f[I] = f[I] + g[I]; });
    };
    join(a.ef);
    join(a.gf);
    join(a.df);
    join(a.mf);
    store_flat<N>(a.h, n0, f);
}

// node_working_mass of the N nodes from n0.
template <int N>
[[gnu::always_inline]] inline Lanes<N> working_mass(const MassArrays& m, std::int64_t n0) {
    Lanes<N> c = Lanes<N>{};
    if (m.cm)
        for (std::int64_t k = 0; k < m.contacts; ++k)
            c = c + lanes_from<N>([&](int q) {
                    return static_cast<double>(m.cm[m.contacts * (n0 + q) + k]);
                });
    const Lanes<N> added = m.added ? load_lanes<N>(m.added + n0) : Lanes<N>{} + 0.0;
    return load_lanes<N>(m.mass + n0) + added + (m.cm ? c : Lanes<N>{} + 0.0);
}

// node_acceleration of the N nodes from n0 with forces f (flat) and working masses j; a node
// without mass keeps its acceleration (its previous value written back).
template <int N>
[[gnu::always_inline]] inline void acceleration(const Lanes<N> (&f)[3], const Lanes<N>& j,
                                                const double* vm, std::int64_t n0, double* acc) {
    Lanes<N> old[3], out[3];
    load_flat<N>(acc, n0, old);
    if (vm) {
        Lanes<N> w[3];
        load_flat<N>(vm, n0, w);
        each3([&]<int I>() __attribute__((always_inline)) {
            const Lanes<N> js = spread<N, I>(j);
            out[I] = js == 0.0 ? old[I] : f[I] / (js + w[I]);
        });
    } else {
        const Lanes<N> r = 1.0 / j;
        each3([&]<int I>() __attribute__((always_inline)) {
            out[I] = spread<N, I>(j) == 0.0 ? old[I] : f[I] * spread<N, I>(r);
        });
    }
    store_flat<N>(acc, n0, out);
}

// The largest |force| / mass of the N nodes from n0 with positive mass joined into the lanes of
// m. Every value is +0, positive, +Inf or NaN and a NaN never wins (a < NaN is false), so the
// largest does not depend on the order in which the nodes are visited.
template <int N>
[[gnu::always_inline]] inline void largest_acceleration(const double* h, const double* mass,
                                                        std::int64_t n0, Lanes<N>& m) {
    Lanes<N> f[3];
    load_flat<N>(h, n0, f);
    Lanes<N> s[3];
    each3([&]<int I>() __attribute__((always_inline)) { s[I] = f[I] * f[I]; });
    const Lanes<N> mn = load_lanes<N>(mass + n0);
    const Lanes<N> sum = component<N, 0>(s) + component<N, 1>(s) + component<N, 2>(s);
    const Lanes<N> a = lanes_sqrt<N, InLanesRun>(sum) / mn;
    const Lanes<N> b = mn > 0.0 ? a : Lanes<N>{};
    m = m < b ? b : m;
}

template <int N> inline double lanes_largest(const Lanes<N>& m, double a) {
    for (int q = 0; q < N; ++q)
        a = a < lane<N>(m, q) ? lane<N>(m, q) : a;
    return a;
}

// ---- Velocities and coordinates ---------------------------------------------------------------

// node_velocity of the N nodes from n0 from the stream's velocities v and factors ff, in place.
template <int N>
[[gnu::always_inline]] inline void velocity(const std::int32_t* rigid, const double* a, double half,
                                            std::int64_t n0, const Lanes<N> (&ff)[3],
                                            Lanes<N> (&v)[3]) {
    Lanes<N> acc[3];
    load_flat<N>(a, n0, acc);
    if (rigid) {
        const Lanes<N> r = flag_lanes<N>(rigid, n0);
        each3([&]<int I>() __attribute__((always_inline)) {
            v[I] = spread<N, I>(r) != 0.0 ? v[I] * ff[I] : ff[I] * (v[I] + half * acc[I]);
        });
    } else {
        each3([&]<int I>()
                  __attribute__((always_inline)) { v[I] = ff[I] * (v[I] + half * acc[I]); });
    }
}

// node_advance of the N nodes from n0 with the stream's velocities v and factors ff; the
// coordinates' change over the step left in d.
template <int N>
[[gnu::always_inline]] inline void advance(const Lanes<N> (&v)[3], const Lanes<N> (&ff)[3],
                                           double dt, std::int64_t n0, double* x, double* x0,
                                           double* disp, Lanes<N> (&d)[3]) {
    Lanes<N> xs[3], ds[3];
    load_flat<N>(x, n0, xs);
    load_flat<N>(disp, n0, ds);
    store_flat<N>(x0, n0, xs);
    Lanes<N> xn[3];
    each3([&]<int I>() __attribute__((always_inline)) {
        ds[I] = ds[I] + ff[I] * v[I] * dt;
        xn[I] = xs[I] + v[I] * dt;
        d[I] = xn[I] - xs[I];
    });
    store_flat<N>(disp, n0, ds);
    store_flat<N>(x, n0, xn);
}

// The coordinates' change over the step of the N nodes from n0 (x - x0).
template <int N>
[[gnu::always_inline]] inline void step_change(const double* x, const double* x0, std::int64_t n0,
                                               Lanes<N> (&d)[3]) {
    Lanes<N> a[3], b[3];
    load_flat<N>(x, n0, a);
    load_flat<N>(x0, n0, b);
    each3([&]<int I>() __attribute__((always_inline)) { d[I] = a[I] - b[I]; });
}

// node_speed from the step's change d.
template <int N> [[gnu::always_inline]] inline Lanes<N> speed(const Lanes<N> (&d)[3], double dt) {
    Lanes<N> s[3];
    each3([&]<int I>() __attribute__((always_inline)) { s[I] = d[I] * d[I]; });
    return lanes_sqrt<N, InLanesRun>(component<N, 0>(s) + component<N, 1>(s) + component<N, 2>(s)) /
           dt;
}

// node_external_work of the N nodes from n0 from the step's change d.
template <int N>
[[gnu::always_inline]] inline Lanes<N> external_work(const double* ef, std::int64_t n0,
                                                     const Lanes<N> (&d)[3]) {
    Lanes<N> e[3], p[3];
    load_flat<N>(ef, n0, e);
    each3([&]<int I>() __attribute__((always_inline)) { p[I] = e[I] * d[I]; });
    return component<N, 0>(p) + component<N, 1>(p) + component<N, 2>(p);
}

template <int N>
[[gnu::always_inline]] inline void store_node_lanes(double* a, std::int64_t n0, const Lanes<N>& v) {
    if constexpr (N == 1)
        a[n0] = v;
    else
        __builtin_memcpy(a + n0, &v, sizeof v);
}

// The largest acceleration of nodes [from, to) at width W joined into *amax (as
// largest_acceleration).
template <int W>
[[gnu::always_inline]] inline void largest_range(const double* h, const double* mass,
                                                 std::int64_t from, std::int64_t to,
                                                 double* amax) {
    double a = *amax;
    auto scan = [&]<int N>(std::int64_t n0) __attribute__((always_inline)) {
        Lanes<N> m = Lanes<N>{};
        largest_acceleration<N>(h, mass, n0, m);
        a = lanes_largest<N>(m, a);
    };
    span<W>(from, to, scan);
    *amax = a;
}

// ---- Range entries (one thread's range of nodes each) ----------------------------------------

// Force totals, working masses and accelerations of nodes [from, to); the largest acceleration
// of the range's nodes with positive mass joined into amax when asked.
inline void accelerations_range(const ForceArrays& fa, const MassArrays& ma, const double* vm,
                                double* acc, std::int64_t from, std::int64_t to, double* amax) {
    lanes_run([&]<int W>() {
        auto body = [&]<int N>(std::int64_t n0) __attribute__((always_inline)) {
            Lanes<N> f[3];
            force_total<N>(fa, n0, f);
            acceleration<N>(f, working_mass<N>(ma, n0), vm, n0, acc);
        };
        span<W>(from, to, body);
        if (amax) largest_range<W>(fa.h, ma.mass, from, to, amax);
    });
}

// Force totals (a copy in keep when given) and working masses (into moved) of nodes [from, to).
inline void forces_and_masses_range(const ForceArrays& fa, const MassArrays& ma, double* keep,
                                    double* moved, std::int64_t from, std::int64_t to) {
    lanes_run([&]<int W>() {
        auto body = [&]<int N>(std::int64_t n0) __attribute__((always_inline)) {
            Lanes<N> f[3];
            force_total<N>(fa, n0, f);
            if (keep) store_flat<N>(keep, n0, f);
            store_node_lanes<N>(moved, n0, working_mass<N>(ma, n0));
        };
        span<W>(from, to, body);
    });
}

// Accelerations of nodes [from, to) from forces h and working masses moved, and the largest as
// in accelerations_range.
inline void accelerations_from_range(const double* h, const double* moved, const double* mass,
                                     const double* vm, double* acc, std::int64_t from,
                                     std::int64_t to, double* amax) {
    lanes_run([&]<int W>() {
        auto body = [&]<int N>(std::int64_t n0) __attribute__((always_inline)) {
            Lanes<N> f[3];
            load_flat<N>(h, n0, f);
            acceleration<N>(f, load_lanes<N>(moved + n0), vm, n0, acc);
        };
        span<W>(from, to, body);
        if (amax) largest_range<W>(h, mass, from, to, amax);
    });
}

struct MotionArrays {
    const std::int32_t* bc;
    const std::int32_t* rigid; // null: no rigid nodes
    const double* a;
    double* v;
    double* x;
    double* x0;
    double* disp;
};

// node_velocity of nodes [from, to).
inline void velocities_range(const MotionArrays& m, double half, std::int64_t from,
                             std::int64_t to) {
    lanes_run([&]<int W>() {
        auto body = [&]<int N>(std::int64_t n0) __attribute__((always_inline)) {
            Lanes<N> ff[3], v[3];
            fixed_factors<N>(m.bc, n0, ff);
            load_flat<N>(m.v, n0, v);
            velocity<N>(m.rigid, m.a, half, n0, ff, v);
            store_flat<N>(m.v, n0, v);
        };
        span<W>(from, to, body);
    });
}

// node_advance of nodes [from, to).
inline void advances_range(const MotionArrays& m, double dt, std::int64_t from, std::int64_t to) {
    lanes_run([&]<int W>() {
        auto body = [&]<int N>(std::int64_t n0) __attribute__((always_inline)) {
            Lanes<N> ff[3], v[3], d[3];
            fixed_factors<N>(m.bc, n0, ff);
            load_flat<N>(m.v, n0, v);
            advance<N>(v, ff, dt, n0, m.x, m.x0, m.disp, d);
        };
        span<W>(from, to, body);
    });
}

// Velocity, advance, speed (into vabs when given) and the external-work term (into terms when ef
// is given) of nodes [from, to), then the forces in clear (when given) cleared, in the same pass
// over the nodes; true when some term is not 0.
inline bool motion_range(const MotionArrays& m, double half, double dt, double* vabs,
                         const double* ef, double* terms, double* clear, std::int64_t from,
                         std::int64_t to) {
    bool work = false;
    lanes_run([&]<int W>() {
        auto body = [&]<int N>(std::int64_t n0) __attribute__((always_inline)) {
            Lanes<N> ff[3], v[3], d[3];
            fixed_factors<N>(m.bc, n0, ff);
            load_flat<N>(m.v, n0, v);
            velocity<N>(m.rigid, m.a, half, n0, ff, v);
            store_flat<N>(m.v, n0, v);
            advance<N>(v, ff, dt, n0, m.x, m.x0, m.disp, d);
            if (vabs) store_node_lanes<N>(vabs, n0, speed<N>(d, dt));
            if (ef) {
                const Lanes<N> t = external_work<N>(ef, n0, d);
                store_node_lanes<N>(terms, n0, t);
                work = work || lanes_any<N>(t != 0.0);
            }
            if (clear) {
                const Lanes<N> zero[3] = {};
                store_flat<N>(clear, n0, zero);
            }
        };
        span<W>(from, to, body);
    });
    return work;
}

// node_speed of nodes [from, to) into vabs.
inline void speeds_range(const double* x, const double* x0, double dt, double* vabs,
                         std::int64_t from, std::int64_t to) {
    lanes_run([&]<int W>() {
        auto body = [&]<int N>(std::int64_t n0) __attribute__((always_inline)) {
            Lanes<N> d[3];
            step_change<N>(x, x0, n0, d);
            store_node_lanes<N>(vabs, n0, speed<N>(d, dt));
        };
        span<W>(from, to, body);
    });
}

// Whether some node of [from, to) has an external-work term that is not 0.
inline bool work_due_range(const double* x, const double* x0, const double* ef, std::int64_t from,
                           std::int64_t to) {
    bool work = false;
    lanes_run([&]<int W>() {
        auto body = [&]<int N>(std::int64_t n0) __attribute__((always_inline)) {
            if (work) return;
            Lanes<N> d[3];
            step_change<N>(x, x0, n0, d);
            work = lanes_any<N>(external_work<N>(ef, n0, d) != 0.0);
        };
        span<W>(from, to, body);
    });
    return work;
}

#pragma GCC diagnostic pop

} // namespace tervane::nodal_lanes
