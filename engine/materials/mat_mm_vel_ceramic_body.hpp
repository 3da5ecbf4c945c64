#pragma once
// The point update of the MM-Vel ceramic (type 55), written once for the CPU loop and the
// device units (mat_mm_vel_ceramic.hpp gives the slots and the history); dt is the time step
// and `started` whether the run has left its start time. A failure-strain curve is read
// through the curve table's records, so the callers keep a group on one thread.
#include "core/device_callable.hpp"
#include "materials/damage.hpp"
#include "materials/mat_mm_ceramic.hpp"
#include "materials/mat_mm_vel_ceramic.hpp"
#include "materials/material_blocks.hpp"
#include "materials/mm_ceramic_common.hpp"
#include "materials/run_curve.hpp"
#include "materials/slot_integer.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane::mm_vel_ceramic_body {

namespace vs = mm_vel_ceramic_slot;
namespace hm = mm_ceramic_history;

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

// curve(n, x) is the curve lookup: the run's evaluator on the CPU, the curve table on a device.
template <class Curve = RunCurve>
TV_HD inline void point(const double* strain, const double* deps, double* stress, double* history,
                        const double* P, double& bulk, double& filter_factor, double dt,
                        bool started, const Curve& curve_of = Curve{}) {
    double* h = history - 1; // h[k] is history variable k
    const double G = slot(P, mat_slot::kShearModulus);
    const double K1 = slot(P, vs::kK1), K2 = slot(P, vs::kK2), K3 = slot(P, vs::kK3);
    const double eta = slot(P, vs::kViscosity);
    double* r = h + hm::kRate;

    mm_ceramic::Trial t = mm_ceramic::trial(stress, deps, r, eta, G);
    double* s = t.s;
    const double q = t.q;

    double eb = h[hm::kBulking], Dc = h[hm::kCompressionDamage], Dt = h[hm::kTensionDamage];
    const double hinit = h[hm::kInitialDamage];
    const double mu = std::exp(-(strain[0] + strain[1] + strain[2])) - 1.0;
    bulk = K1 + 2.0 * K2 * mu + 3.0 * K3 * mu * mu;
    double P_law = K1 * (mu - h[kMmVelVolumeOffset]);
    if (mu > 0.0) P_law += K2 * mu * mu + K3 * mu * mu * mu;
    if (Dc >= 1.0) P_law = std::max(P_law, 0.0);
    double p = P_law + K1 * eb;

    const double n = slot(P, vs::kSoft);
    // An intact point needs no power (0^n is 0 for n > 0).
    const double Ds = n == 0.0                 ? (Dc < 1.0 ? 0.0 : 1.0)
                      : (Dc == 0.0 && n > 0.0) ? 0.0
                                               : std::pow(Dc, n);
    const double x0 = std::max(slot(P, vs::kSigC) / 3.0, slot(P, vs::kPx));
    const double c1_0 = slot(P, vs::kC1), c2_0 = slot(P, vs::kC2);
    const double Q = slot(P, vs::kCapF) * Ds + slot(P, vs::kCap0) * (1.0 - Ds);
    const double s1 = slot(P, vs::kC1f) * Ds + c1_0 * (1.0 - Ds);
    const double pf = slot(P, vs::kPf), psi = slot(P, vs::kPsi);
    // Integer part 0, NaN excluded.
    const bool formulation_a = std::fabs(slot(P, vs::kFormulation)) < 1.0;
    const double rate_exponent = slot(P, vs::kRateExponent), rate0 = slot(P, vs::kRate0);

    double F = 1.0, q_max = 0.0, c3 = 0.0, c4 = 0.0, delta = 0.0, p0 = 0.0;
    bool on_cap = false, inside = false;
    // The largest principal value of s, solved at most once.
    double largest = std::numeric_limits<double>::quiet_NaN();
    if (formulation_a) {
        const double x = pf * Ds + x0 * (1.0 - Ds);
        const double c = (1.0 - hinit) * (1.0 - Ds) * c2_0;
        // The surface F S(p + delta) of the rate factor F, with S the line meeting the cap at x.
        const auto strength = [&](double f) {
            delta = (f - 1.0) * psi * c / s1;
            on_cap = x - delta <= p;
            // The cap constants serve the cap alone (its strength and its slope).
            if (on_cap) {
                c3 = s1 / (Q - (s1 * x + c));
                c4 = c3 * x + std::log(s1 / (c3 * Q));
            }
            return on_cap ? (1.0 - std::exp(c4 - (p + delta) * c3)) * Q * f
                          : std::max(((p + delta) * s1 + c) * f, 0.0);
        };
        // With a rising surface (slope, cohesion, shift and the cap's rise above the line at x
        // all positive) the strength at any F >= 1 is at least the one at F = 1, each rounding
        // being monotone, and the limit on the principal stress keeps that order. A point
        // inside the surface at F = 1 is therefore elastic whatever its rate: the power is not
        // needed. Only points on the line are taken, below x by far more than the rounding of
        // the cap where the two meet (which grows as the rise shrinks).
        const double rise = Q - (s1 * x + c);
        if (rate_exponent > 0.0 && rate0 > 0.0 && s1 > 0.0 && psi >= 0.0 && c >= 0.0 && Q > 0.0 &&
            rise > 0.0 && p < x && (x - p) * s1 * rise >= 1.0e-12 * Q * (Q + s1 * x)) {
            // strength(1) below x, without its division: the shift at F = 1 is +0. The limit
            // only lowers the strength: a point above it is not taken, unlimited.
            const double q1 = std::max(p * s1 + c, 0.0);
            inside = q <= q1 && q <= mm_ceramic::principal_limit(s, q, q1, slot(P, vs::kYield),
                                                                 1.0 - Ds, largest);
        }
        if (!inside) {
            F = mm_ceramic::rate_factor(t.ee, rate_exponent, rate0, dt);
            c3 = c4 = 0.0;
            q_max = strength(F);
        }
    } else {
        F = mm_ceramic::rate_factor(t.ee, rate_exponent, rate0, dt);
        const double c = (1.0 - hinit) * (1.0 - Ds) * c2_0;
        delta = -(F - 1.0) * psi * c / c1_0;
        p0 = -(1.0 + (F - 1.0) * psi) * c / c1_0;
        c3 = slot(P, vs::kC3f) * Ds + slot(P, vs::kC3) * (1.0 - Ds);
        c4 = slot(P, vs::kC4f) * Ds + slot(P, vs::kC4) * (1.0 - Ds);
        const double x = pf * Ds + (x0 + delta) * (1.0 - Ds);
        on_cap = x <= p;
        q_max = on_cap ? (1.0 - std::exp((delta - p) * c3 + c4)) * Q * F
                       : std::max((p - p0) * s1 * F, 0.0);
    }
    if (!inside)
        q_max = mm_ceramic::principal_limit(s, q, q_max, slot(P, vs::kYield), 1.0 - Ds, largest);

    double ep = h[hm::kPlasticStrain];
    if (!inside && q > q_max) {
        // The failure strain serves the damage alone: the curve at the pressure before the
        // return.
        double eps_f = slot(P, vs::kEpspF);
        const std::int32_t curve = slot_integer(slot(P, vs::kFailureCurve));
        if (curve != 0) eps_f = curve_of(curve, p);
        double dq = q - q_max;
        double dp = 0.0;
        const double beta = slot(P, vs::kBeta), eb_max = slot(P, vs::kEpsvMax);
        if (formulation_a) {
            if (beta > 0.0 && Q * F > q && q_max > 0.0) {
                const double k = on_cap ? Q * F * c3 * std::exp(c4 - (delta + p) * c3) : s1 * F;
                const double A = 1.0 / (k * k * K1 + 3.0 * G);
                const double B = (q_max * K1 * k + 3.0 * G * p) * A;
                dp = std::min(std::sqrt(A * (q * q - q_max * q_max) * K1 + B * B) - B,
                              dq * beta * k / (k * k * beta + 1.0));
                dq -= k * dp;
            }
            eb += dp / K1;
            if (eb_max > 0.0) eb = std::min(eb, eb_max);
        } else {
            const double open = 1.0 - q / (Q * F);
            if (open > 0.0 && q_max > 0.0) {
                const double line = q / (s1 * F) + p0;
                const double pe = (x0 + delta <= p || line >= x0 + delta)
                                      ? delta + (c4 - std::log(open)) / c3
                                      : line;
                if (pe != p) {
                    const double k = dq / (pe - p);
                    dp = eb_max != 0.0 && p >= 0.0 && Dc >= 1.0
                             ? mm_ceramic::bounded_dilatancy(q, q_max, dq, p, k, K1, G, beta)
                             : dq * beta * k / (k * k * beta + 1.0);
                    dq -= k * dp;
                }
            }
            eb = std::min(eb + dp / K1, eb_max);
        }
        const double scale = 1.0 - dq / q;
        for (int k = 0; k < 6; ++k)
            s[k] *= scale;
        const double dep = dq / (3.0 * G);
        ep += dep;
        p += dp;
        if (Dc < 1.0) {
            const double dD = dep / std::max(eps_f, 1.0e-12);
            if (p > 0.0)
                Dc = std::min(Dc + dD, 1.0);
            else
                Dt = std::min(Dt + dD, 1.0);
        }
    }

    for (int i = 0; i < 3; ++i)
        stress[i] = s[i] - p;
    for (int i = 3; i < 6; ++i)
        stress[i] = s[i];
    mm_ceramic::viscous_close(stress, deps, r, eta, slot(P, vs::kFilterTime), filter_factor, dt,
                              started);
    h[hm::kPlasticStrain] = ep;
    h[hm::kBulking] = eb;
    h[hm::kCompressionDamage] = Dc;
    h[hm::kTensionDamage] = Dt;
    h[hm::kDamage] = std::max(Dc, Dt);
}

} // namespace tervane::mm_vel_ceramic_body
