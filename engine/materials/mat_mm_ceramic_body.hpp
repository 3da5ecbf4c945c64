#pragma once
// The point update of the MM ceramic (type 53), written once for the CPU loop and the device
// units (mat_mm_ceramic.hpp gives the slots and the history); dt is the time step and
// `started` whether the run has left its start time.
#include "core/device_callable.hpp"
#include "materials/damage.hpp"
#include "materials/mat_mm_ceramic.hpp"
#include "materials/material_blocks.hpp"
#include "materials/mm_ceramic_common.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::mm_ceramic_body {

namespace ms = mm_ceramic_slot;
namespace hm = mm_ceramic_history;

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

TV_HD inline void point(const double* strain, const double* deps, double* stress, double* history,
                        const double* P, double& bulk, double& filter_factor, double dt,
                        bool started) {
    double* h = history - 1; // h[k] is history variable k
    const double G = slot(P, mat_slot::kShearModulus), K = slot(P, ms::kK);
    const double eta = slot(P, ms::kViscosity);
    double* r = h + hm::kRate;

    mm_ceramic::Trial t = mm_ceramic::trial(stress, deps, r, eta, G);
    double* s = t.s;
    const double q = t.q;

    double eb = h[hm::kBulking], Dc = h[hm::kCompressionDamage], Dt = h[hm::kTensionDamage];
    double D = h[hm::kDamage];
    const double mu = std::exp(-(strain[0] + strain[1] + strain[2])) - 1.0;
    double P_law = K * mu;
    if (D >= 1.0) P_law = std::max(P_law, 0.0);
    double p = P_law + K * eb;
    bulk = K;

    const double c1 = slot(P, ms::kC1), c2 = slot(P, ms::kC2), c3 = slot(P, ms::kC3),
                 c4 = slot(P, ms::kC4), Q = slot(P, ms::kCap);
    const double b = c2 / c1;
    const double x0 = std::max(slot(P, ms::kSigC) / 3.0, slot(P, ms::kPx));
    const double psi = slot(P, ms::kPsi), kd = 1.0 + (slot(P, ms::kAlpha) - 1.0) * D;
    const double rate_exponent = slot(P, ms::kRateExponent), rate0 = slot(P, ms::kRate0);
    // The surface Fd S(p - delta) of the rate factor F: S the intact line meeting the cap at
    // x0, shifted by the rate and the damage, scaled by Fd = (1 + (alpha - 1) D) F.
    double F = 1.0, p0 = 0.0, delta = 0.0, x = 0.0, Fd = 0.0;
    const auto strength = [&](double f) {
        p0 = ((1.0 - f) * psi - 1.0) * (1.0 - D) * b;
        delta = b + p0;
        x = x0 + delta;
        Fd = kd * f;
        return x <= p ? Fd * Q * (1.0 - std::exp((delta - p) * c3 + c4))
                      : std::max((p - p0) * Fd * c1, 0.0);
    };
    // As for the MM-Vel ceramic: with a rising surface the strength at any F >= 1 is at least
    // the one at F = 1, each rounding being monotone, and the principal-stress limit keeps
    // that order; a point inside the surface at F = 1, on its line and far enough below the
    // cap's rounding where the two meet, is elastic without the power of the rate factor.
    bool inside = false;
    // The largest principal value of s, solved at most once.
    double largest = std::numeric_limits<double>::quiet_NaN();
    const double rise = Q - (c1 * x0 + c2);
    if (rate_exponent > 0.0 && rate0 > 0.0 && psi >= 0.0 && D <= 1.0 && c1 > 0.0 && b > 0.0 &&
        kd > 0.0 && c3 > 0.0 && Q > 0.0 && rise > 0.0) {
        const double q1 = strength(1.0);
        // The limit only lowers the strength: a point above q1 is not taken, unlimited.
        if (p < x && q <= q1 && c1 * (x - p) * rise >= 1.0e-12 * Q * (Q + c1 * x0))
            inside =
                q <= mm_ceramic::principal_limit(s, q, q1, slot(P, ms::kYield), 1.0 - D, largest);
    }
    double q_max = 0.0;
    if (!inside) {
        F = mm_ceramic::rate_factor(t.ee, rate_exponent, rate0, dt);
        q_max =
            mm_ceramic::principal_limit(s, q, strength(F), slot(P, ms::kYield), 1.0 - D, largest);
    }

    double ep = h[hm::kPlasticStrain];
    if (!inside && q > q_max) {
        double dq = q - q_max;
        double dp = 0.0;
        const double open = 1.0 - q / (Q * Fd);
        if (open > 0.0 && q_max > 0.0) {
            const double line = q / (Fd * c1) + p0;
            const double pe = (x <= p || line >= x) ? delta + (c4 - std::log(open)) / c3 : line;
            if (pe != p) {
                const double k = dq / (pe - p);
                const double beta = slot(P, ms::kBeta);
                dp = p >= 0.0 ? mm_ceramic::bounded_dilatancy(q, q_max, dq, p, k, K, G, beta)
                              : dq * beta * k / (k * k * beta + 1.0);
                dq -= k * dp;
            }
        }
        eb += dp / K;
        const double eb_max = slot(P, ms::kEpsvMax);
        if (eb_max > 0.0) eb = std::min(eb, eb_max);
        const double scale = 1.0 - dq / q;
        for (int k = 0; k < 6; ++k)
            s[k] *= scale;
        const double dep = dq / (3.0 * G);
        ep += dep;
        p += dp;
        if (Dc < 1.0) {
            const double dD = dep / std::max(slot(P, ms::kEpspF), 1.0e-20);
            if (p > 0.0)
                Dc = std::min(Dc + dD, 1.0);
            else
                Dt = std::min(Dt + dD, 1.0);
            // No strength left: the point is open in tension.
            if (q_max == 0.0) Dt = 1.0;
        }
        D = std::max(Dc, Dt);
    }

    for (int i = 0; i < 3; ++i)
        stress[i] = s[i] - p;
    for (int i = 3; i < 6; ++i)
        stress[i] = s[i];
    mm_ceramic::viscous_close(stress, deps, r, eta, slot(P, ms::kFilterTime), filter_factor, dt,
                              started);
    h[hm::kPlasticStrain] = ep;
    h[hm::kBulking] = eb;
    h[hm::kCompressionDamage] = Dc;
    h[hm::kTensionDamage] = Dt;
    h[hm::kDamage] = D;
}

} // namespace tervane::mm_ceramic_body
