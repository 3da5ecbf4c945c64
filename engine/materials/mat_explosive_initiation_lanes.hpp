#pragma once
// The explosive initiation point update (mat_explosive_initiation_body.hpp) of N points side by
// side on the CPU: each lane does the single update's operations in its order, its branches
// (yield, the reactions, the compaction, the principal stretch) taken on lane masks, and every
// library call (the exponentials, powers and the principal strain) made lane after lane with
// the single update's own arguments, so that each lane gets the bits of one point at a time.
// Where the single update adds a zero (a reaction that does not run), the lane adds the same
// zero.

#include "core/lane_records.hpp"
#include "core/lanes.hpp"
#include "materials/mat_explosive_initiation_body.hpp"
#include "materials/material_update_loop.hpp"

#include <cmath>
#include <cstdint>

// Lane vectors pass only between inline functions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tervane::explosive_init_body {

namespace lanes_detail {

// std::min and std::max of every lane: b where b < a (a < b), else a, NaNs included.
template <int N> [[gnu::always_inline]] inline Lanes<N> lmin(Lanes<N> a, Lanes<N> b) {
    return (b < a) ? b : a;
}
template <int N> [[gnu::always_inline]] inline Lanes<N> lmax(Lanes<N> a, Lanes<N> b) {
    return (a < b) ? b : a;
}

// r with lane q replaced by f(q) where mask m holds in lane q, lane after lane.
template <int N, class Mask, class F>
[[gnu::always_inline]] inline Lanes<N> where_lanes(const Mask& m, Lanes<N> r, F f) {
    for (int q = 0; q < N; ++q)
        if (lane_on<N>(m, q)) set_lane<N>(r, q, f(q));
    return r;
}

// One reaction's half-step (reaction_half_step) in every lane: the fraction released now, 0
// where the reaction does not run.
// known: the powers of the lanes where it runs, formed beforehand, or nullptr to form them.
template <int N>
[[gnu::always_inline]] inline Lanes<N>
reaction_lanes(const Reaction& r, double dt, bool sized, const Lanes<N>& size, const Lanes<N>& p,
               Lanes<N>& F, Lanes<N>& dF_sum, const Lanes<N>* known) {
    using Real = Lanes<N>;
    const Real zero = lanes_splat<N>(0.0);
    const double p_ign = r.p_ign();
    const auto on = (F < 1.0) & (p > p_ign);
    if (!lanes_any<N>(on)) return zero;
    const double seed = r.seed();
    const Real shape = seed > 0.99 ? lanes_splat<N>(1.0) : F * (1.0 - F) + seed;
    const Real y = p / p_ign - 1.0;
    const double x = r.x();
    const Real power =
        x == 1.0 ? y
        : known != nullptr
            ? *known
            : where_lanes<N>(on, y, [&](int q) { return std::pow(lane<N>(y, q), x); });
    Real rate = shape * power / r.tau();
    if (sized) rate = rate * size;
    const Real dF = lmin<N>(1.0 - F, rate * dt * 0.5);
    F = on ? F + dF : F;
    dF_sum = on ? dF_sum + dF : dF_sum;
    return on ? dF : zero;
}

// Both reactions at pressure p, their energy into e (reactions_half_step).
template <int N>
[[gnu::always_inline]] inline void
reactions_lanes(const Reactions& c, bool sized, const Lanes<N>& size, const Lanes<N>& p,
                const Lanes<N>& J, Lanes<N>& F1, Lanes<N>& F2, Lanes<N>& dF1, Lanes<N>& dF2,
                Lanes<N>& e, const Lanes<N>* known = nullptr) {
    const Lanes<N> d1 = reaction_lanes<N>(c.r1, c.dt, sized, size, p, F1, dF1, known);
    e = e + J * d1 * c.Q() * (1.0 - c.w());
    if (c.w() > 0.0) {
        const Lanes<N> d2 =
            reaction_lanes<N>(c.r2, c.dt, sized, size, p, F2, dF2, known ? known + 1 : nullptr);
        e = e + J * d2 * c.Q() * c.w();
    }
}

} // namespace lanes_detail

// point() of N consecutive points, each point's stiffness taken into its K accumulator as the
// single update's caller takes it (the larger of the two). The history moves in rows of four
// words, those the step leaves alone written back as they came.
template <int N, class Where = AnyCode>
[[gnu::always_inline]] inline void lanes(LaneArgs<N>& a, double dt, double t) {
    using Real = Lanes<N>;
    using namespace lanes_detail;
    const double* P = a.P;
    double* const* h = a.h;
    const auto splat = [](double c) { return lanes_splat<N>(c); };
    const Real zero = splat(0.0), one = splat(1.0);
    const bool viscous = dt != 0.0 && t > 0.0;
    const Reactions c(P, dt, 0.0, 0.0);
    const double A = slot(P, s_::kYieldA), B = slot(P, s_::kYieldB), Nx = slot(P, s_::kYieldN);
    const double l_ref = P[s_::kReferenceLength - 1];

    static_assert(h_::kCount == 20 && h_::kPlasticStrain == 1 && h_::kLength == 2 &&
                  h_::kReacted1 == 4 && h_::kReacted2 == 5 && h_::kPressure == 13 &&
                  h_::kElasticStrain == 15);
    // The calls whose arguments the start of the step gives come first, while few lane values
    // are live across them: the volume and the reactions' powers of the first half-step.
    const Real V = lanes_from<N>([&](int k) {
        const double* strain = a.strain + 6 * k;
        return std::exp(strain[0] + strain[1] + strain[2]);
    });
    const auto start_power = [&](const Reaction& r, int F_slot) {
        return lanes_from<N>([&](int k) {
            const double F = h[k][F_slot - 1], p = h[k][h_::kPressure - 1];
            const bool on = F < 1.0 && p > r.p_ign() && r.x() != 1.0;
            return on ? std::pow(p / r.p_ign() - 1.0, r.x()) : 0.0;
        });
    };
    const Real first_power[2] = {start_power(c.r1, h_::kReacted1),
                                 c.w() > 0.0 ? start_power(c.r2, h_::kReacted2) : zero};

    Real H[20];
    for (int k = 0; k < 20; k += 4)
        rows_load4<N>(h, k, H + k);
    const auto hist = [&](int k) -> Real& { return H[k - 1]; };

    Real deps[6];
    records_load<N, 6>(a.deps, deps);
    const Real J = 1.0 / V;
    const Real dv = deps[0] + deps[1] + deps[2];

    Real ep = hist(h_::kPlasticStrain);
    const Real hardening = lanes_from<N>([&](int k) {
        const double x = lane<N>(ep, k);
        const bool fresh = x == 0.0 && !std::signbit(x) && Nx > 0.0;
        return fresh ? 0.0 : std::pow(x, Nx);
    });
    const double G = slot(P, mat_slot::kShearModulus);
    const double rs = slot(P, s_::kResidualShear);
    const Real phi = lmin<N>(one, J) * (1.0 - hist(h_::kReacted1) * (1.0 - rs));
    Real d[6], s[6];
    const Real mean_e = dv / 3.0;
    for (int i = 0; i < 3; ++i) {
        d[i] = hist(h_::kElasticStrain + i) + (deps[i] - mean_e);
        d[i + 3] = hist(h_::kElasticStrain + 3 + i) + 0.5 * deps[i + 3];
    }
    for (int i = 0; i < 6; ++i)
        s[i] = 2.0 * G * phi * d[i];
    const Real Y = phi * (A + B * hardening);
    Real q = lanes_sqrt<N, Where>(1.5 * (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) +
                                  3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
    Real dep = zero;
    const auto yield = q > 1.00001 * Y;
    if (lanes_any<N>(yield)) {
        const Real over = q - Y;
        const Real dep0 = over / (3.0 * G);
        const Real Y1 = where_lanes<N>(yield, Y, [&](int k) {
            return lane<N>(phi, k) * (A + B * std::pow(lane<N>(ep, k) + lane<N>(dep0, k), Nx));
        });
        const Real ratio = over / lmax<N>(0.5 * over, over + Y1 - Y);
        const Real scale = (q - ratio * over) / q;
        for (Real& x : s)
            x = yield ? x * scale : x;
        q = yield ? q * scale : q;
        dep = yield ? ratio * dep0 : zero;
        ep = yield ? ep + dep : ep;
    }

    const Real keep = 2.0 * G * lmax<N>(splat(1.0e-10), phi);
    for (int i = 0; i < 6; ++i)
        hist(h_::kElasticStrain + i) = s[i] / keep;

    const Real length = hist(h_::kLength);
    const auto sized_lanes = (l_ref > 0.0) & (length > l_ref);
    const bool sized = lanes_any<N>(sized_lanes);
    // The factor where the size exceeds the reference; 1 elsewhere, which leaves the rate's
    // bits as they are.
    const Real size = where_lanes<N>(sized_lanes, one, [&](int k) {
        return std::pow(lane<N>(length, k) / l_ref, P[s_::kSizeExponent - 1]);
    });
    Real F1 = hist(h_::kReacted1), F2 = hist(h_::kReacted2), dF1 = zero, dF2 = zero;
    const Real F_prev = hist(h_::kReacted);
    const Real p_prev = hist(h_::kPressure);

    Real e = hist(h_::kEnergyDensity);
    e = e - 0.5 * (e + lmax<N>(zero, p_prev)) * dv;
    reactions_lanes<N>(c, sized, size, p_prev, J, F1, F2, dF1, dF2, e, first_power);

    const double rho0 = slot(P, mat_slot::kDensity);
    const double Gamma = slot(P, s_::kGamma);
    const double b = slot(P, s_::kCoVolume);
    const double K = slot(P, mat_slot::kBulkModulus);
    const Real Ge = b > 0.0 ? Gamma / lmax<N>(splat(0.1), 1.0 - b * rho0 * J) : splat(Gamma);
    Real p = Ge * e;
    Real Kc = zero;
    const auto compacts = (F_prev == 0.0) | (J > 1.0);
    if (lanes_any<N>(compacts)) {
        const double n = slot(P, s_::kCompaction);
        const Real Jc = lmin<N>(J, splat(2.0));
        const Real Jn = where_lanes<N>(compacts & (Jc != 1.0), one,
                                       [&](int k) { return std::pow(lane<N>(Jc, k), n); });
        Kc = compacts ? K * Jn : zero;
        p = compacts ? p + (K / n) * (Jn - 1.0) : p;
        p = compacts & (J > 2.0) ? p + (J - 2.0) * Kc : p;
    }
    const Real tangent = (Ge + 1.0) * e + Kc;
    const Real stiffness = 2.0 * lmax<N>(splat(K), tangent);

    if (viscous) {
        const Real cr = -dv / dt;
        const double eta = slot(P, s_::kViscosity);
        const Real lq = hist(h_::kSize);
        const Real stretch = where_lanes<N>(cr != 0.0, one, [&](int k) {
            const double smallest = smallest_principal(a.strain + 6 * k);
            return smallest < 0.0 ? std::min(1.0, std::exp(smallest)) : 1.0;
        });
        const Real l = lq * stretch;
        const Real rho_c = rho0 * lmin<N>(one, J);
        const Real sound = lanes_sqrt<N, Where>(lmax<N>(zero, tangent) / rho0);
        Real f = eta != 0.0 ? one : 4.0 * (1.0 - F_prev) + F_prev;
        if (l_ref != 0.0) f = f * (l_ref / lq);
        p = p + (eta * (1.0 - F_prev) * cr +
                 rho_c * l * cr * f * (0.06 * sound + 1.5 * l * lmax<N>(zero, cr)));
    }

    p = lmax<N>(splat(slot(P, s_::kCutoff)), p);
    Real stress[6];
    for (int i = 0; i < 3; ++i)
        stress[i] = s[i] - p;
    for (int i = 3; i < 6; ++i)
        stress[i] = s[i];
    records_store<N, 6>(a.stress, stress);
    const Real V0 = hist(h_::kVolume);
    hist(h_::kPlasticStrain) = ep;
    hist(h_::kPlasticWork) = hist(h_::kPlasticWork) + V0 * V * dep * q;

    reactions_lanes<N>(c, sized, size, p, J, F1, F2, dF1, dF2, e);
    e = lmax<N>(zero, e - 0.5 * (e + lmax<N>(zero, p)) * dv);

    const double w = c.w();
    hist(h_::kDensity) = rho0 * J;
    hist(h_::kReacted1) = F1;
    hist(h_::kReacted2) = F2;
    hist(h_::kEnergyDensity) = e;
    hist(h_::kReleaseRate) = dt > 0.0 ? hist(h_::kEnergy) * (w * dF2 + (1.0 - w) * dF1) / dt : zero;
    hist(h_::kReacted) = w * F2 + (1.0 - w) * F1;
    hist(h_::kInternalEnergy) = V0 * V * e;
    hist(h_::kPressure) = p;
    // The words the step leaves alone go back as they came.
    for (int k = 0; k < 20; k += 4)
        rows_store4<N>(h, k, H + k);
    for (int k = 0; k < N; ++k)
        *a.K[k] = std::max(*a.K[k], lane<N>(stiffness, k));
}

} // namespace tervane::explosive_init_body

#pragma GCC diagnostic pop
