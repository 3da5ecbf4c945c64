#pragma once
// The explosive HVRB point update (mat_explosive_hvrb_body.hpp) of N points side by side on the
// CPU: each lane does the single update's operations in its order, its branches (the shock
// segments, the strength of the unreacted solid, the equilibrium's passes and stops) taken on
// lane masks, and every library call (the exponentials and the logarithm) made lane after lane
// with the single update's own arguments, so that each lane gets the bits of one point at a
// time. A set of burnt points (F = 1) runs burnt_point's steps; a set of points still
// unburnt or mixing runs the general steps as long as no point passes the reaction threshold.
// A set of both kinds, or one with a point reacting, takes the single update point after
// point: a reaction moves the burn fraction and runs a second equilibrium at it, in few of a
// point's steps.

#include "core/lane_records.hpp"
#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "materials/mat_explosive_hvrb_body.hpp"
#include "materials/material_update_loop.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Lane vectors pass only between inline functions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tervane::hvrb_body {

// The width rule of the initiation explosive's lane update, whose points are of the same make:
// a few library calls each, lane after lane, and a long chain of arithmetic between them.
inline constexpr LaneKernel kLaneKind = LaneKernel::ExplosiveInitUpdate;

namespace lanes_detail {

// std::max of every lane: b where a < b, else a, NaNs included.
template <int N> [[gnu::always_inline]] inline Lanes<N> lmax(Lanes<N> a, Lanes<N> b) {
    return (a < b) ? b : a;
}

// products_volume of every lane.
template <int N>
[[gnu::always_inline]] inline void products_volume_lanes(const Constants& c, const Lanes<N>& V,
                                                         Lanes<N>& a, Lanes<N>& b, Lanes<N>& p) {
    const double R1 = c.R1(), R2 = c.R2(), w = c.w();
    a = lanes_from<N>([&](int k) { return std::exp(-R1 * lane<N>(V, k)); });
    b = lanes_from<N>([&](int k) { return std::exp(-R2 * lane<N>(V, k)); });
    p = c.A() * (1.0 - w / (R1 * V)) * a + c.B() * (1.0 - w / (R2 * V)) * b;
}

// |x| of every lane.
template <int N> [[gnu::always_inline]] inline Lanes<N> labs(Lanes<N> x) {
    if constexpr (N == 1)
        return std::fabs(x);
    else
        return (Lanes<N>)((LaneBits<N>)x & 0x7fffffffffffffffULL);
}

// r with lane q replaced by f(q) where mask m holds in lane q, lane after lane.
template <int N, class Mask, class F>
[[gnu::always_inline]] inline Lanes<N> where_lanes(const Mask& m, Lanes<N> r, F f) {
    for (int q = 0; q < N; ++q)
        if (lane_on<N>(m, q)) set_lane<N>(r, q, f(q));
    return r;
}

// The phase state of Phases in lanes.
template <int N> struct PhaseLanes {
    Lanes<N> Vs, Vg, es, eg;
    Lanes<N> ps, Ks, eH, pg, Kg;
};

// solid_state of every lane (the logarithm only where `on` holds, the others left at 0).
template <bool kStiffness, int N, class Mask>
[[gnu::always_inline]] inline void solid_lanes(const Constants& c, const Mask& on,
                                               PhaseLanes<N>& x) {
    using Real = Lanes<N>;
    const Real Vs = x.Vs;
    if (c.c0() <= 0.0) {
        const Real l = where_lanes<N>(on, lanes_splat<N>(0.0),
                                      [&](int k) { return std::log(lane<N>(Vs, k)); });
        x.ps = -c.K() * l;
        if constexpr (kStiffness) {
            x.eH = 0.5 * c.K() * l * l;
            x.Ks = lanes_splat<N>(c.K());
        }
        return;
    }
    const Real mu = 1.0 - Vs;
    Real cs = lanes_splat<N>(c.c0()), s = lanes_splat<N>(c.s1());
    if (c.c02() > 0.0 && std::abs(c.s1() - c.s2()) > 1.0e-30) {
        const double u = (c.c02() - c.c0()) / (c.s1() - c.s2());
        if (u > 0.0) {
            const auto second = mu >= u / (c.s1() * u + c.c0());
            cs = second ? c.c02() : cs;
            s = second ? c.s2() : s;
        }
    }
    const auto compressed = mu > 0.0;
    Real pH = c.rho0() * c.c0() * c.c0() * mu, dpH{}, eH = mu * pH / (2.0 * Vs);
    if constexpr (kStiffness) dpH = lanes_splat<N>(c.rho0() * c.c0() * c.c0());
    if (lanes_any<N>(compressed)) {
        const Real D = lmax<N>(1.0 - s * mu, lanes_splat<N>(1.0e-12));
        const Real pH_c = c.rho0() * cs * cs * mu / (D * D);
        pH = compressed ? pH_c : pH;
        if constexpr (kStiffness)
            dpH = compressed ? c.rho0() * cs * cs * (1.0 + s * mu) / (D * D * D) : dpH;
        eH = compressed ? mu * pH_c / (2.0 * lmax<N>(1.0 - mu, lanes_splat<N>(1.0e-12))) : eH;
    }
    x.ps = pH + c.gamma() * (x.es - eH);
    if constexpr (kStiffness) {
        x.eH = eH;
        x.Ks = Vs * (dpH - 0.5 * c.gamma() * ((mu * dpH + pH) / Vs + mu * pH / (Vs * Vs))) +
               c.gamma() * (x.es + x.ps);
    }
}

// products_state of every lane where `on` holds (the exponentials of those lanes only); pg and,
// with the stiffness, Kg of the others are left as they were.
template <int N, class Mask>
[[gnu::always_inline]] inline void products_lanes(const Constants& c, const Mask& on,
                                                  PhaseLanes<N>& x, bool stiffness) {
    using Real = Lanes<N>;
    const double R1 = c.R1(), R2 = c.R2(), w = c.w();
    const Real V = x.Vg;
    const Real one = lanes_splat<N>(1.0);
    const Real a = where_lanes<N>(on, one, [&](int k) { return std::exp(-R1 * lane<N>(V, k)); });
    const Real b = where_lanes<N>(on, one, [&](int k) { return std::exp(-R2 * lane<N>(V, k)); });
    const Real y = c.A() * (1.0 - w / (R1 * V)) * a + c.B() * (1.0 - w / (R2 * V)) * b;
    const Real pg = y + w * x.eg;
    x.pg = on ? pg : x.pg;
    if (!stiffness) return;
    const Real k = w * (x.eg + pg) + c.A() * a * (R1 - w / V - w / (R1 * V * V)) +
                   c.B() * b * (R2 - w / V - w / (R2 * V * V));
    x.Kg = on ? lmax<N>(lanes_splat<N>(0.0), k) : x.Kg;
}

// phase_states of every lane where `on` holds, the others left as they were; no lane is burnt.
template <int N, class Mask>
[[gnu::always_inline]] inline void phase_states_lanes(const Constants& c, const Lanes<N>& F,
                                                      const Mask& on, PhaseLanes<N>& x) {
    PhaseLanes<N> y = x;
    solid_lanes<true, N>(c, on, y);
    x.ps = on ? y.ps : x.ps;
    x.Ks = on ? y.Ks : x.Ks;
    x.eH = on ? y.eH : x.eH;
    const auto mixed = on & (F > 0.0);
    if (lanes_any<N>(mixed)) products_lanes<N>(c, mixed, x, true);
    const auto solid = on & (F <= 0.0);
    x.pg = solid ? 0.0 : x.pg;
    x.Kg = solid ? 0.0 : x.Kg;
}

// equilibrium of every lane; no lane is burnt.
template <int N>
[[gnu::always_inline]] inline void equilibrium_lanes(const Constants& c, const Lanes<N>& F,
                                                     PhaseLanes<N>& x) {
    using Real = Lanes<N>;
    const auto all = (F == F) | (F != F);
    phase_states_lanes<N>(c, F, all, x);
    if (c.two_phase() == 0.0) return;
    auto on = (F > 0.01) & (F < 0.99);
    if (!lanes_any<N>(on)) return;
    const Real ratio = (1.0 - F) / F;
    const double gamma = c.gamma(), w = c.w();
    for (int pass = 0; pass < kEquilibriumPasses; ++pass) {
        if (pass > 0) phase_states_lanes<N>(c, F, on, x);
        const Real sum = labs<N>(x.ps) + labs<N>(x.pg);
        on = on & !((sum <= 0.0) | (labs<N>(x.ps - x.pg) / sum <= 0.05));
        const Real Z = (x.Ks - gamma * x.ps) / x.Vs + ratio * (x.Kg - w * x.pg) / x.Vg;
        on = on & (Z > 0.0);
        Real dVs = lmax<N>((x.ps - x.pg) / Z, lanes_splat<N>(-0.02));
        Real dVg = -ratio * dVs;
        const auto cut = labs<N>(dVg) > 0.05;
        if (lanes_any<N>(cut & on)) {
            const Real capped = where_lanes<N>(
                cut, dVg, [&](int k) { return std::copysign(0.05, lane<N>(dVg, k)); });
            dVs = cut ? -(F / (1.0 - F)) * capped : dVs;
            dVg = capped;
        }
        on = on & (x.Vs + dVs > 0.0) & (x.Vg + dVg > 0.0);
        if (!lanes_any<N>(on)) return;
        x.es = on ? x.es * (x.Vs / (x.Vs + dVs)) : x.es;
        x.eg = on ? x.eg * (x.Vg / (x.Vg + dVg)) : x.eg;
        x.Vs = on ? x.Vs + dVs : x.Vs;
        x.Vg = on ? x.Vg + dVg : x.Vg;
    }
    phase_states_lanes<N>(c, F, on, x);
}

// mixture_stiffness of every lane.
template <int N>
[[gnu::always_inline]] inline Lanes<N> mixture_stiffness_lanes(const Constants& c,
                                                               const Lanes<N>& F, const Lanes<N>& V,
                                                               const PhaseLanes<N>& x) {
    const Lanes<N> sum = (1.0 - F) * x.Ks + F * x.Kg;
    if (c.two_phase() == 0.0) return sum;
    const auto split = (F > static_cast<double>(0.01f)) & (F < static_cast<double>(0.99f)) &
                       (x.Ks > 0.0) & (x.Kg > 0.0);
    const Lanes<N> S = (1.0 - F) * x.Vs / x.Ks + F * x.Vg / x.Kg;
    return split & (S > 0.0) ? V / S : sum;
}

// normalise of every lane where `on` holds.
template <int N, class Mask>
[[gnu::always_inline]] inline void normalise_lanes(const Mask& on, const Lanes<N>& F,
                                                   const Lanes<N>& V, PhaseLanes<N>& x) {
    const Lanes<N> Vmix = (1.0 - F) * x.Vs + F * x.Vg;
    const auto move =
        on & (Vmix > 0.0) & (labs<N>(Vmix - V) > 1.0e-10 * lmax<N>(V, lanes_splat<N>(1.0)));
    if (!lanes_any<N>(move)) return;
    const Lanes<N> f = V / Vmix;
    x.Vs = move ? x.Vs * f : x.Vs;
    x.Vg = move ? x.Vg * f : x.Vg;
    x.es = move ? x.es / f : x.es;
    x.eg = move ? x.eg / f : x.eg;
}

} // namespace lanes_detail

// point() of N points all below F = 1, V and dv their volumes and volume changes, grow
// the step's volume ratios, H their history rows as lanes (moved back by the caller); false,
// with nothing written, where a point passes the reaction threshold. Returns the points'
// stiffnesses in Km.
// viscous_work of N points: the artificial viscosity from the volume rate, the points' lengths
// L and bulk stiffnesses Km (zero at t = 0 or without a step).
template <int N, class Where>
[[gnu::always_inline]] inline Lanes<N> viscous_lanes(const Constants& c, const Lanes<N>& dv,
                                                     const Lanes<N>& L, const Lanes<N>& Km,
                                                     double dt, double t) {
    using Real = Lanes<N>;
    using namespace lanes_detail;
    const Real zero = lanes_splat<N>(0.0);
    Real q = zero;
    if (t != 0.0 && dt > 0.0) {
        const double rho0 = c.rho0();
        const Real rate = dv / dt;
        q = -rate * L * rho0 *
            (0.5 * lanes_sqrt<N, Where>(Km / rho0) + 8.0 * L * lmax<N>(zero, -rate));
        if (c.viscosity() != 0.0) q = q * c.viscosity();
    }
    return q;
}

template <int N, class Where>
[[gnu::always_inline]] inline bool unburnt_lanes(const Constants& c, const Lanes<N>& V,
                                                 const Lanes<N>& grow, const Lanes<N>& dv,
                                                 const Lanes<N>* deps, double* stress, Lanes<N>* H,
                                                 double dt, double t, Lanes<N>& stiffness) {
    using Real = Lanes<N>;
    using namespace lanes_detail;
    const auto hist = [&](int k) -> Real& { return H[k - 1]; };
    const Real zero = lanes_splat<N>(0.0);
    const Real V_prev = V / grow;
    const Real F = hist(h_::kBurnFraction);
    const bool two = c.two_phase() != 0.0;
    const Real hs = hist(h_::kVolumeS), hg = hist(h_::kVolumeG);
    const auto mixing = (F > 0.0) & (F < 1.0);
    const auto held = mixing & (hs > 0.0) & (hg > 0.0);
    const auto split = two ? held : (held & !held);

    PhaseLanes<N> x{split ? hs : V_prev,
                    split ? hg : V_prev,
                    hist(h_::kEnergyS),
                    hist(h_::kEnergyG),
                    zero,
                    zero,
                    zero,
                    zero,
                    zero};
    {
        const auto all = (F == F) | (F != F);
        solid_lanes<false, N>(c, all, x);
        const auto mixed = F > 0.0;
        if (lanes_any<N>(mixed)) products_lanes<N>(c, mixed, x, false);
    }
    x.es = x.es - 0.5 * dv * (x.es + x.ps);
    x.eg = x.eg - 0.5 * dv * (x.eg + x.pg);
    x.Vs = split ? hs * grow : V;
    x.Vg = split ? hg * grow : V;
    if (two) normalise_lanes<N>(mixing, F, V, x);
    equilibrium_lanes<N>(c, F, x);
    const Real p = (1.0 - F) * x.ps + F * x.pg;
    if (lanes_any<N>(p > c.p_th())) return false;
    const Real Km = mixture_stiffness_lanes<N>(c, F, V, x);
    Real cold = (1.0 - F) * (x.Vs / V) * x.eH;

    Real s[6] = {zero, zero, zero, zero, zero, zero};
    Real ep = hist(h_::kPlasticStrain);
    Real work = hist(h_::kPlasticWork);
    const Real V0 = hist(h_::kInitialVolume);
    const auto solid = F == 0.0;
    if (lanes_any<N>(solid)) {
        Real old[6];
        records_load<N, 6>(stress, old);
        const double G = c.G();
        const Real mean_s = (old[0] + old[1] + old[2]) / 3.0;
        const Real mean_e = dv / 3.0;
        for (int i = 0; i < 3; ++i) {
            s[i] = old[i] - mean_s + 2.0 * G * (deps[i] - mean_e);
            s[i + 3] = old[i + 3] + G * deps[i + 3];
        }
        const double rate = -c.c();
        const Real Y = c.Y0() + c.Yh() * (1.0 - where_lanes<N>(solid, zero, [&](int k) {
                                              return std::exp(rate * lane<N>(ep, k));
                                          }));
        Real q = lanes_sqrt<N, Where>(1.5 * (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) +
                                      3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
        const auto yielded = solid & (q > 1.00001 * Y);
        if (lanes_any<N>(yielded)) {
            const Real dep_trial = (q - Y) / (3.0 * G);
            const Real Y_star =
                c.Y0() +
                c.Yh() * (1.0 - where_lanes<N>(yielded, zero, [&](int k) {
                              return std::exp(rate * (lane<N>(ep, k) + lane<N>(dep_trial, k)));
                          }));
            const Real f = q - Y;
            const Real d = lanes_fmax<N>((Y_star - Y) + f, 0.5 * f);
            const Real ratio = f / d;
            const Real dep = dep_trial * ratio;
            const Real scale = (q - ratio * f) / q;
            ep = yielded ? ep + dep : ep;
            for (Real& v : s)
                v = yielded ? v * scale : v;
            q = yielded ? q * scale : q;
            work = yielded ? work + dep * V * V0 * q : work;
        }
        for (Real& v : s)
            v = solid ? v : zero;
        cold = solid ? cold + q * q / (4.0 * G) : cold;
    }

    x.es = x.es - 0.5 * dv * (x.es + x.ps);
    x.eg = x.eg - 0.5 * dv * (x.eg + x.pg);

    const Real q = viscous_lanes<N, Where>(c, dv, hist(h_::kLength), Km, dt, t);
    const Real q_prev = hist(h_::kViscous);
    x.es = x.es - 0.5 * dv * (q_prev + q);
    x.eg = x.eg - 0.5 * dv * (q_prev + q);

    Real out[6];
    for (int i = 0; i < 3; ++i)
        out[i] = s[i] - (p + q);
    for (int i = 3; i < 6; ++i)
        out[i] = s[i];
    records_store<N, 6>(stress, out);

    const Real em = (1.0 - F) * (x.Vs / V) * x.es + F * (x.Vg / V) * x.eg;
    hist(h_::kPlasticStrain) = ep;
    hist(h_::kViscous) = q;
    hist(h_::kDensity) = c.rho0() / V;
    hist(h_::kMixtureEnergy) = em;
    hist(h_::kColdEnergy) = cold;
    hist(h_::kEnergy) = V0 * (1.0 - F) * c.E0();
    hist(h_::kPressure) = p;
    hist(h_::kInternalEnergy) = V * V0 * em;
    hist(h_::kPlasticWork) = work;
    hist(h_::kEnergyS) = x.es;
    hist(h_::kEnergyG) = x.eg;
    hist(h_::kVolumeS) = x.Vs;
    hist(h_::kVolumeG) = x.Vg;
    stiffness = 1.2 * Km;
    return true;
}

// burnt_point of N points, V their volumes, V_prev their volumes at the start of the step,
// dv their volume changes, H their history rows as lanes (H[k] slot k + 1, moved back by the
// caller). Returns the points' stiffnesses.
template <int N, class Where>
[[gnu::always_inline]] inline Lanes<N>
burnt_lanes(const Constants& c, const Lanes<N>& V, const Lanes<N>& V_prev, const Lanes<N>& dv,
            double* stress, Lanes<N>* H, double dt, double t) {
    using Real = Lanes<N>;
    using namespace lanes_detail;
    const auto hist = [&](int k) -> Real& { return H[k - 1]; };
    const Real zero = lanes_splat<N>(0.0);
    const double R1 = c.R1(), R2 = c.R2(), w = c.w();

    // The library calls first, while few lane values are live across them: the start's and
    // the end's exponentials (the end's only where the volume moved).
    Real a0, b0, y0;
    products_volume_lanes<N>(c, V_prev, a0, b0, y0);
    const auto moved = V != V_prev;
    Real a1 = a0, b1 = b0;
    if (lanes_any<N>(moved)) {
        a1 = lanes_from<N>([&](int k) {
            return lane_on<N>(moved, k) ? std::exp(-R1 * lane<N>(V, k)) : lane<N>(a0, k);
        });
        b1 = lanes_from<N>([&](int k) {
            return lane_on<N>(moved, k) ? std::exp(-R2 * lane<N>(V, k)) : lane<N>(b0, k);
        });
    }
    const Real y1 =
        moved ? c.A() * (1.0 - w / (R1 * V)) * a1 + c.B() * (1.0 - w / (R2 * V)) * b1 : y0;

    Real es = hist(h_::kEnergyS), eg = hist(h_::kEnergyG);
    Real pg = y0 + w * eg;
    es = es - 0.5 * dv * (es + 0.0);
    eg = eg - 0.5 * dv * (eg + pg);
    pg = y1 + w * eg;
    const Real k = w * (eg + pg) + c.A() * a1 * (R1 - w / V - w / (R1 * V * V)) +
                   c.B() * b1 * (R2 - w / V - w / (R2 * V * V));
    const Real Km = lmax<N>(zero, k);
    const Real p = 0.0 + pg;

    es = es - 0.5 * dv * (es + 0.0);
    eg = eg - 0.5 * dv * (eg + pg);

    const Real q = viscous_lanes<N, Where>(c, dv, hist(h_::kLength), Km, dt, t);
    const Real q_prev = hist(h_::kViscous);
    es = es - 0.5 * dv * (q_prev + q);
    eg = eg - 0.5 * dv * (q_prev + q);

    Real s[6];
    for (int i = 0; i < 3; ++i)
        s[i] = 0.0 - (p + q);
    for (int i = 3; i < 6; ++i)
        s[i] = zero;
    records_store<N, 6>(stress, s);

    const Real r = V / V;
    const Real em = 0.0 * r * es + r * eg;
    const Real V0 = hist(h_::kInitialVolume);
    hist(h_::kViscous) = q;
    hist(h_::kDensity) = c.rho0() / V;
    hist(h_::kMixtureEnergy) = em;
    hist(h_::kEnergy) = V0 * 0.0 * c.E0();
    hist(h_::kPressure) = p;
    hist(h_::kInternalEnergy) = V * V0 * em;
    hist(h_::kEnergyS) = es;
    hist(h_::kEnergyG) = eg;
    hist(h_::kVolumeS) = V;
    hist(h_::kVolumeG) = V;
    return 1.2 * Km;
}

// point() of N consecutive points, each point's stiffness taken into its K accumulator as the
// single update's caller takes it (the larger of the two). The history moves in rows of four
// and two words, those the step leaves alone written back as they came.
template <int N, class Where = AnyCode>
[[gnu::always_inline]] inline void lanes(LaneArgs<N>& a, double dt, double t) {
    using Real = Lanes<N>;
    double* const* h = a.h;
    const auto singles = [&] {
        for (int k = 0; k < N; ++k) {
            const double s =
                point(a.strain + 6 * k, a.deps + 6 * k, a.stress + 6 * k, h[k], a.P, dt, t);
            *a.K[k] = std::max(*a.K[k], s);
        }
    };
    int burnt = 0, burning = 0;
    for (int k = 0; k < N; ++k) {
        const double F = h[k][h_::kBurnFraction - 1];
        burnt += F == 1.0;
        burning += F < 1.0;
    }
    if (burnt != N && burning != N) return singles();
    static_assert(h_::kCount == 18);
    // The calls whose arguments the start of the step gives come first.
    const Real V = lanes_from<N>([&](int k) {
        const double* strain = a.strain + 6 * k;
        return std::exp(strain[0] + strain[1] + strain[2]);
    });
    Real deps[6];
    records_load<N, 6>(a.deps, deps);
    const Real dv = deps[0] + deps[1] + deps[2];
    const Real grow = lanes_from<N>([&](int k) {
        const double d = lane<N>(dv, k);
        return d == 0.0 ? 1.0 : std::exp(d);
    });
    Real H[18];
    for (int k = 0; k < 16; k += 4)
        rows_load4<N>(h, k, H + k);
    rows_load2<N>(h, 16, H + 16);
    const Constants c(a.P);
    Real stiffness;
    if (burnt == N)
        stiffness = burnt_lanes<N, Where>(c, V, V / grow, dv, a.stress, H, dt, t);
    else if (!unburnt_lanes<N, Where>(c, V, grow, dv, deps, a.stress, H, dt, t, stiffness))
        return singles();
    // The words the step leaves alone go back as they came.
    for (int k = 0; k < 16; k += 4)
        rows_store4<N>(h, k, H + k);
    rows_store2<N>(h, 16, H + 16);
    for (int k = 0; k < N; ++k)
        *a.K[k] = std::max(*a.K[k], lane<N>(stiffness, k));
}

} // namespace tervane::hvrb_body

#pragma GCC diagnostic pop
