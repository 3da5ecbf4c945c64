/*
 * Advances one concrete point by one step, changing its stress and history in place. The stress
 * handed in still carries the viscous parts of the last step, so these come off first. A trial
 * deviator and a trial pressure are then formed, and either a shear return or a cap return brings
 * them back to the rate-dependent strength surface. Tension limits follow, and the viscous parts
 * go back on last, where the next call expects them. Pressures and the volumetric strain ev are
 * positive in compression, stress and strain in tension.
 */
#pragma once
// The point update of the concrete 2018 model (type 51), written once for the CPU loop and the
// device units (mat_concrete_2018.hpp gives the slots and the history). dt_step is the time step,
// later whether the run has left its start time, lookup(c, x) the value of curve entry c at x.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/concrete_point.hpp"
#include "materials/mat_concrete_2018.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane::concrete_2018_body {

using namespace concrete_2018_slot;
using namespace concrete;
namespace h_ = concrete_2018_history;

inline constexpr int kPasses = 100;
inline constexpr double kTiny = 1.0e-20;

// Slots count from 1, so k = 7 reads P[6].
TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

TV_HD inline std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// Cap pressure at compaction state lambda (0 virgin, 1 fully compacted).
TV_HD inline double cap_pressure(double lambda, std::int32_t n, double p0, double pL) {
    // With p0 = 10, pL = 50 and lambda = 0.5, n = 0 gives the straight-line value 30, while n = 2
    // gives 10 + 0.25 * 40 = 20.
    return n != 0 ? p0 + std::pow(lambda, n) * (pL - p0) : (1.0 - lambda) * p0 + lambda * pL;
}

template <class Curve>
TV_HD inline void point(const double* strain, const double* deps, double* stress, double* h,
                        const double* P, double& bulk, double& filter, double dt_step, bool later,
                        const Curve& lookup) {
    const double rho = slot(P, point_slot::kDensity), G = slot(P, point_slot::kShearModulus);
    const double K0 = slot(P, kK0), KL = slot(P, kKL), p0 = slot(P, kP0), pL = slot(P, kPL);
    const double epsL = slot(P, kEpsL), r = slot(P, kR), k = slot(P, kK);
    const double epsft = slot(P, kEpsfT), epsfc = slot(P, kEpsfC), c = slot(P, kViscosity);
    const double xi = slot(P, kXi), eta = slot(P, kEta), ps = slot(P, kPs);
    const double edot0 = slot(P, kEdot0), gamma = slot(P, kGamma);
    const std::int32_t n = nearest(slot(P, kN));
    const bool associated = nearest(slot(P, kAssociated)) == 1;
    const bool tensile_failure = nearest(slot(P, kTensileFailure)) == 1;
    double* rate = h + h_::kFilteredRate - 1;

    double sig[6];
    // rate still holds the values that the last call multiplied by c and added to the stress, so
    // this has to run before the filter below overwrites them.
    for (int j = 0; j < 6; ++j)
        sig[j] = stress[j] - c * rate[j];
    const double dt = dt_step;
    const bool stepping = dt > 1.0e-20;
    double qv = 0.0;
    if (stepping) {
        // The bulk viscosity of the last step is taken out before the new one is formed.
        for (int j = 0; j < 3; ++j)
            sig[j] += h[h_::kBulkViscosity - 1];
        const double rv = (deps[0] + deps[1] + deps[2]) / dt;
        if (rv < 0.0) {
            const double L = h[h_::kLength - 1], a = std::abs(rv);
            qv = rho * L * a * (0.06 * std::sqrt(K0 / rho) + 1.5 * L * a);
        }
    }

    double h2 = h[h_::kCapStrain - 1], h3 = h[h_::kTensileDamage - 1];
    double h4 = h[h_::kCompressiveDamage - 1], h5 = h[h_::kVolumetricPlastic - 1];
    double h1 = h[h_::kPlasticStrain - 1], h7 = h[h_::kPlasticRate - 1];
    const double h6 = h[h_::kInitialDamage - 1], h9 = h[h_::kVolumetricMax - 1];

    const double lambda = std::min(h2 / epsL, 1.0);
    const double K = (1.0 - lambda) * K0 + lambda * KL;
    bulk = std::max(bulk, K);
    const double py = cap_pressure(lambda, n, p0, pL);

    const double dm = (deps[0] + deps[1] + deps[2]) / 3.0;
    const double mean = (sig[0] + sig[1] + sig[2]) / 3.0;
    double s[6];
    for (int j = 0; j < 3; ++j)
        s[j] = sig[j] - mean + 2.0 * G * (deps[j] - dm);
    // Shear increments are engineering strains, twice the tensor component, hence G here and 2 G
    // on the normal components.
    for (int j = 3; j < 6; ++j)
        s[j] = sig[j] + G * deps[j];

    const double ev = -(strain[0] + strain[1] + strain[2]);
    // The pressure is rebuilt from the total strain instead of being added to the old mean stress,
    // so each return must leave h5 in step with p.
    const double ptrial = K * (ev - h5);

    const DeviatorInvariants inv = deviator_invariants(s);
    const double ss = inv.squares;
    const double q = std::sqrt(1.5 * ss);
    // Crushing rounds the section: at h4 = 1, a is 0 and the factor is 1 in all directions.
    // Otherwise it runs from 1 at c3 = 1 to 1 + a at c3 = -1, where the cosine is 0.5; a = 0.4
    // gives 0.6 + 0.8 = 1.4.
    const double a = (1.0 - gamma) * (1.0 - h4);
    double Rtheta = 1.0;
    if (a != 0.0) {
        const double J2 = (ss < kTiny ? kTiny : ss) / 2.0; // as std::max, also for NaN
        const double c3 =
            std::clamp(2.598076211353316 * inv.product / (J2 * std::sqrt(J2)), -1.0, 1.0);
        Rtheta = 1.0 - a + a / std::cos(std::acos(c3) / 3.0);
    }

    double pt = (1.0 - h6) * (1.0 - h4) * ps;
    // The exact comparison works because a failed point is stored with h3 set to 1.0 further down.
    if (tensile_failure && h3 == 1.0) pt = 0.0;
    const double onset = xi * py;
    const double slim = eta * Rtheta * (std::min(ptrial, onset) - pt);
    const double psi = std::min(ptrial / onset, 1.0);
    const double ef = ptrial > 0.0 ? epsft + (epsfc - epsft) * ptrial / py : epsft;
    const double rr = (1.0 - h4) * r;

    double p = ptrial, strength = 0.0;
    // The cap return runs only at or above the onset pressure and while compaction is left. At
    // lambda = 1 the cap cannot harden any more, so the point takes the shear return at any
    // pressure.
    if (!(psi >= 1.0 && lambda != 1.0)) {
        const double splus = std::max(slim, 0.0);
        if (q <= splus) {
            h7 = 0.0;
            strength = splus;
        } else {
            // The plastic rate x whose over-stress rr (x/edot_0)^k closes the return.
            double L = 0.0, U = (q - splus) / (3.0 * G * dt), x = 0.0, ds = 0.0, sd = splus;
            for (int pass = 0; pass < kPasses; ++pass) {
                sd = splus + ds;
                double error = 1.0;
                // The over-stress has passed the trial stress, so the rate x is too high: it
                // becomes the upper bound and the next guess lies near the lower one. error stays
                // 1, so the search cannot end on this pass.
                if (sd > q) {
                    U = std::min(U, x);
                    x = 0.9 * L + 0.1 * U;
                } else {
                    const double xt = (q - sd) / (3.0 * G * dt);
                    if (xt > x) {
                        L = std::max(L, x);
                        U = std::min(U, xt);
                    } else if (xt < x) {
                        U = std::min(U, x);
                        L = std::max(L, xt);
                    }
                    const double xc = std::clamp(xt, L, U);
                    error = std::abs((rr * std::pow(xc / edot0, k) + sd) / (ds + sd) - 1.0);
                    x = 0.5 * (L + U);
                }
                ds = rr * std::pow(x / edot0, k);
                if (error <= 1.0e-4) break;
            }
            h7 = x;
            strength = sd;

            double w = 0.0;
            if (ptrial > 0.0)
                w = sd == 0.0 ? 0.0 : std::min(q / (eta * ptrial), 1.0);
            else
                w = h5 > h9 ? 1.0 : 0.0;
            const double beta = (1.0 - std::max(psi, 0.0)) * slot(P, kBfac) * w;
            const double dl = (q - sd) / (3.0 * G + K * eta * beta);
            // With beta = 0, q = 30 and sd = 24, 3 G dl is 6 and scale is 0.8, which puts q at 24.
            // The floor keeps the deviator from changing sign.
            const double scale = std::max(1.0 - 3.0 * G * dl / q, 0.0);
            for (double& v : s)
                v *= scale;
            const double dv = -eta * beta * dl;
            p = ptrial - K * dv;
            h1 += dl;
            if (p <= 0.0 && h4 < 1.0) h3 += dl / ef;
            if (p > 0.0) h4 += dl / epsfc;
            h5 = std::min(h5 + dv, epsL);
        }
    } else {
        // Half-axes of an ellipse centred at onset, floored because they are divisors. With onset
        // 60, A = 40 and B = 50, the point ptrial = 84, q = 40 gives 0.36 + 0.64 = 1 and lies just
        // on the cap.
        const double A = std::max((1.0 - xi) * py, 1.0e-10);
        const double B = std::max(slim, 1.0e-10);
        const double over = ptrial - onset;
        const double F = (over / A) * (over / A) + (q / B) * (q / B);
        if (F <= 1.0) {
            strength = B;
        } else {
            const double cp = associated ? std::max(B / A, 1.0) : 1.0;
            const double cq = associated ? std::max(A / B, 1.0) : 1.0;
            // t = 1 is the trial point; the lower bound is where the faster of the pressure excess
            // and q reaches zero. With cp = 2 and cq = 1 it is 0.5, where dp equals over. The
            // start value is the radial answer for a cap that does not grow.
            double lo = 1.0 - 1.0 / std::max(cp, cq), hi = 1.0, t = 1.0 / std::sqrt(F);
            double qn = q, dv = 0.0, pn = ptrial, Bn = B;
            for (int pass = 0; pass < kPasses; ++pass) {
                const double dp = cp * over * (1.0 - t);
                qn = q * (1.0 - cq * (1.0 - t));
                dv = dp / K;
                pn = ptrial - dp;
                h7 = (q - qn) / (3.0 * G * dt);
                const double Fd = std::pow(h7 / edot0, k);
                const double Fv = std::pow(dv / (edot0 * dt), k);
                double dpy = 0.0;
                if (dv != 0.0) {
                    const double ln = lambda + dv / epsL;
                    dpy = n != 0 ? cap_pressure(std::min(ln, 1.0), n, p0, pL) - py
                                 : dv / epsL * (pL - p0);
                    // Compaction stops at eps_L: with lambda = 0.9, eps_L = 0.1 and dv = 0.02,
                    // only 0.01 is booked and the pressure is formed again from that.
                    if (ln > 1.0) {
                        dv = (1.0 - lambda) * epsL;
                        pn = ptrial - K * dv;
                    }
                }
                const double An = A + dpy + r * Fv;
                Bn = B + rr * Fd + eta * Rtheta * (dpy + r * Fv);
                const double Fn =
                    std::sqrt(((pn - onset) / An) * ((pn - onset) / An) + (qn / Bn) * (qn / Bn));
                // Leaving before t moves keeps qn, pn, dv and Bn those of the accepted t.
                if (std::abs(Fn - 1.0) <= 1.0e-3) break;
                if (Fn >= 1.0)
                    hi = std::min(hi, t);
                else
                    lo = std::max(lo, t);
                t = 0.5 * (lo + hi);
            }
            strength = Bn;
            p = pn;
            if (dv > 0.0) {
                h2 += dv;
                // With ev = 0.01, K = 20000 and p = 150, h5 becomes 0.0025, and K * (ev - h5)
                // gives 150 back.
                h5 = ev - p / K;
                h4 += dv / epsfc;
            }
            if (q != 0.0)
                for (double& v : s)
                    v *= qn / q;
            const double dd = (q - qn) / (3.0 * G);
            h1 += dd;
            h4 += dd / epsfc;
        }
    }

    if (tensile_failure && p < pt) {
        h3 += (pt - p) / (ef * K0);
        p = pt;
    }
    // A fully crushed point keeps the virgin tensile limit (h4 reaches 1 within this step
    // before it is capped).
    if (h4 >= 1.0) p = std::max(p, ps);

    for (int j = 0; j < 3; ++j)
        stress[j] = s[j] - p;
    for (int j = 3; j < 6; ++j)
        stress[j] = s[j];
    if (stepping) {
        h[h_::kBulkViscosity - 1] = qv;
        for (int j = 0; j < 3; ++j)
            stress[j] -= qv;
    }
    // On the step where h3 first reaches 1, p may still sit at a negative limit; adding it removes
    // that tension at once, not a step later.
    if (tensile_failure && h3 >= 1.0) {
        h3 = 1.0;
        if (p < 0.0)
            for (int j = 0; j < 3; ++j)
                stress[j] += p;
    }

    filter = 0.0;
    if (later && stepping) {
        const double GI = slot(P, kFilterTime);
        // With dt a tenth of GI, Q is about 0.905 and the new rate enters with 9.5 percent;
        // without a positive GI the raw rate is taken.
        const double Q = GI > 0.0 ? std::exp(-dt / GI) : 0.0;
        filter = Q;
        for (int j = 0; j < 3; ++j)
            rate[j] = Q * rate[j] + (1.0 - Q) * deps[j] / dt;
        for (int j = 3; j < 6; ++j)
            rate[j] = Q * rate[j] + (1.0 - Q) * 0.5 * deps[j] / dt;
    }

    // With the tensile failure switch on, h3 is already held at 1; without it, damage may run on
    // to 2.
    h3 = std::min(h3, 2.0);
    h4 = std::min(h4, 1.0);
    h[h_::kPlasticStrain - 1] = h1;
    h[h_::kCapStrain - 1] = h2;
    h[h_::kTensileDamage - 1] = h3;
    h[h_::kCompressiveDamage - 1] = h4;
    h[h_::kVolumetricPlastic - 1] = h5;
    h[h_::kPlasticRate - 1] = h7;
    h[h_::kDamage - 1] = std::max(h3, h4);
    h[h_::kVolumetricMax - 1] = std::max(h9, h5);
    h[h_::kTotalPlastic - 1] = h1 + h2;
    h[h_::kStrength - 1] = strength;
    for (int j = 0; j < 6; ++j)
        stress[j] += c * rate[j];
}

} // namespace tervane::concrete_2018_body
