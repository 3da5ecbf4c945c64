/*
 * Advances one point by one step, in place on its stress and history. point builds a trial
 * deviator from the old stress and a pressure from the total strain, then takes a shear return
 * below the cap onset or at full compaction, and a cap return otherwise. Both iterate on a
 * strength that grows with the plastic rate and update shared damage and volume variables, from
 * which the next call rebuilds modulus, strength and pressure. The element length in h is only
 * read, so mat_concrete_legacy_init has to set it first.
 */
#pragma once
// The point update of the legacy concrete model (type 34), written once for the CPU loop and the
// device units (mat_concrete_legacy.hpp gives the slots and the history). dt_step is the time step,
// later whether the run has left its start time, lookup(c, x) the value of curve entry c at x.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/concrete_point.hpp"
#include "materials/mat_concrete_legacy.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane::concrete_legacy_body {

using namespace concrete_legacy_slot;
using namespace concrete;
namespace h_ = concrete_legacy_history;

inline constexpr int kBracketPasses = 30;
inline constexpr int kCapPasses = 20;

TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

template <class Curve>
TV_HD inline void point(const double* strain, const double* deps, double* stress, double* h,
                        const double* P, double& bulk, double& viscous, double dt_step, bool later,
                        const Curve& lookup) {
    const double rho = slot(P, point_slot::kDensity), G = slot(P, point_slot::kShearModulus);
    const double K0 = slot(P, kK0), KL = slot(P, kKL), p0 = slot(P, kP0), pL = slot(P, kPL);
    const double epsL = slot(P, kEpsL), rs = slot(P, kRs), rp = slot(P, kRp);
    const double epsft = slot(P, kEpsfT), epsfc = slot(P, kEpsfC), c = slot(P, kViscosity);
    const double xi = slot(P, kXi), eta = slot(P, kEta), ps = slot(P, kPs);
    const std::int32_t n = static_cast<std::int32_t>(std::lround(slot(P, kN)));
    double* rate = h + h_::kSmoothedRate - 1;

    viscous = 0.0;
    // Last step's viscous stress is taken off here. Its bulk viscosity needs no such step, because
    // a uniform stress drops out when the mean is subtracted below.
    double S0[6];
    for (int j = 0; j < 6; ++j)
        S0[j] = stress[j] - c * rate[j];

    const double dt = dt_step;
    const bool stepping = dt > 1.0e-20;
    double qb = 0.0;
    if (stepping) {
        const double v = (deps[0] + deps[1] + deps[2]) / dt;
        if (v < 0.0) {
            const double L = h[h_::kLength - 1], a = std::abs(v);
            qb = L * rho * a * (0.06 * std::sqrt(K0 / rho) + 1.5 * L * a);
        }
    }

    double h1 = h[h_::kPlasticStrain - 1], h2 = h[h_::kCompaction - 1];
    double h3 = h[h_::kShearDamage - 1], h4 = h[h_::kCrushDamage - 1];
    double h5 = h[h_::kVolumetricPlastic - 1], h7 = h[h_::kPlasticRate - 1];
    const double h6 = h[h_::kAddedDamage - 1], h9 = h[h_::kVolumetricMax - 1];

    // s is the compacted fraction, exactly 1 once h2 reaches eps_L. With p0 = 10, pL = 50 and s =
    // 0.5, n = 2 gives pc = 20, and n = 0 selects the linear law and gives 30.
    const double s = std::min(h2 / epsL, 1.0);
    const double K = (1.0 - s) * K0 + s * KL;
    bulk = std::max(bulk, K);
    const double pc = n != 0 ? p0 + (pL - p0) * std::pow(s, n) : (1.0 - s) * p0 + s * pL;

    const double mean = (S0[0] + S0[1] + S0[2]) / 3.0, dm = (deps[0] + deps[1] + deps[2]) / 3.0;
    double S[6];
    for (int j = 0; j < 3; ++j)
        S[j] = S0[j] - mean + 2.0 * G * (deps[j] - dm);
    for (int j = 3; j < 6; ++j)
        S[j] = S0[j] + G * deps[j];
    const double ev = -(strain[0] + strain[1] + strain[2]);
    const double p = K * (ev - h5);

    const DeviatorInvariants inv = deviator_invariants(S);
    const double Q = inv.squares;
    const double qt = std::sqrt(1.5 * Q);
    double r = 1.0;
    // The Lode factor is 1 at z = 1 and 2 at z = -1, where the cosine is 1/2. Crush damage
    // flattens it towards 1: h4 = 0.5 gives 1.5 instead of 2.
    if (h4 != 1.0) {
        const double J = 0.5 * std::max(Q, 1.0e-20);
        const double z =
            std::clamp(2.598076211353316 * inv.product / (J * std::sqrt(J)), -1.0, 1.0);
        r = h4 + (1.0 - h4) / std::cos(std::acos(z) / 3.0);
    }

    const double onset = xi * pc;
    // Pressure adds strength only up to the cap onset, while the cohesive term with ps fades with
    // both crush damage and the damage added from outside.
    double sy = (std::min(p, onset) - (1.0 - h6) * (1.0 - h4) * ps) * r * eta;
    const double a = std::min(p / onset, 1.0);
    // Together with epsft this makes the shear failure strain run from epsf_t at p = 0 to epsf_c
    // at p = pc.
    const double df = p > 0.0 ? (epsfc - epsft) * p / pc : 0.0;

    double pnew = p, y = 0.0;
    if (a < 1.0 || s == 1.0) {
        sy = std::max(sy, 0.0);
        if (qt <= sy) {
            h7 = 0.0;
            y = sy;
        } else {
            // The plastic strain rate x whose strength sy + cs x closes the return.
            const double cs = rs * (1.0 - h4);
            // The rate f that a trial x implies falls as x grows, so x and f lie on opposite sides
            // of the solution and both tighten the bracket. With qt = 10, sy = 6, cs = 1 and 3 G
            // dt = 1 the bracket starts as [0, 4], and x = 2 gives y = 8 and f = 2, the solution.
            double lo = 0.0, hi = (qt - sy) / (3.0 * G * dt), x = 0.0;
            for (int pass = 0; pass < kBracketPasses; ++pass) {
                y = sy + cs * x;
                if (y > qt) {
                    hi = std::min(hi, x);
                    x = 0.1 * hi + 0.9 * lo;
                    continue;
                }
                const double f = (qt - y) / (3.0 * G * dt);
                if (f > x) {
                    lo = std::max(lo, x);
                    hi = std::min(hi, f);
                } else if (f < x) {
                    hi = std::min(hi, x);
                    lo = std::max(lo, f);
                }
                const double fc = std::clamp(f, lo, hi);
                const double x_old = x;
                x = 0.5 * (lo + hi);
                if (std::abs((y + cs * fc) / (y + cs * x_old) - 1.0) <= 1.0e-4) break;
            }
            double w = 0.0;
            if (p > 0.0)
                w = y == 0.0 ? 0.0 : std::min(qt / (p * eta), 1.0);
            else
                w = h5 > h9 ? 1.0 : 0.0;
            // Bulking is weighted fully for p at or below 0 and fades to nothing at the cap onset.
            const double beta = (1.0 - std::max(a, 0.0)) * slot(P, kBfac) * w;
            const double dl = (qt - y) / (K * eta * beta + 3.0 * G);
            const double scale = std::max(1.0 - 3.0 * G * dl / qt, 0.0);
            for (double& v : S)
                v *= scale;
            // dv is negative, an expansion. It raises the pressure now and lowers h5 by the same
            // strain, so that the next call finds the raised pressure again.
            const double dv = -eta * beta * dl;
            pnew = p - K * dv;
            h1 += dl;
            if (h4 < 1.0) h3 += dl / (epsft + df);
            if (pnew > 0.0) h4 += dl / epsfc;
            h5 = std::min(h5 + dv, epsL);
            h7 = x;
        }
    } else {
        sy = std::max(sy, 1.0e-10);
        const double A = std::max((1.0 - xi) * pc, 1.0e-10);
        const double d = p - onset;
        // F is the squared ellipse measure, so its root gives the radial scale used as first guess
        // below.
        const double F = (d / A) * (d / A) + (qt / sy) * (qt / sy);
        if (F <= 1.0) {
            y = sy;
        } else {
            const bool scaled = slot(P, kCapReturn) == 1.0;
            // At most one of m1 and m2 exceeds 1. The lower bound on t stops the faster component
            // at zero before it changes sign: A = 10 and sy = 20 give m2 = 2 and lo = 0.5. Any
            // other switch value gives a radial return with lo = 0.
            const double m1 = scaled ? std::max(A / sy, 1.0) : 1.0;
            const double m2 = scaled ? std::max(sy / A, 1.0) : 1.0;
            double t = 1.0 / std::sqrt(F), lo = 1.0 - 1.0 / std::max(m1, m2), hi = 1.0;
            const double cs = rs * (1.0 - h4), cp = rp * (1.0 - h4);
            double qn = qt, taken = 0.0, ptaken = p, dq = 0.0, ed = 0.0;
            for (int pass = 0; pass < kCapPasses; ++pass) {
                if (qn != 0.0) qn = (1.0 - (1.0 - t) * m1) * qt;
                const double dvc = m2 * d * (1.0 - t) / K;
                const double pt = p - K * dvc;
                dq = (qt - qn) / 3.0;
                double dpc = 0.0;
                taken = 0.0;
                ptaken = p;
                if (dvc != 0.0) {
                    const double s1 = s + dvc / epsL;
                    dpc = n == 0 ? dvc / epsL * (pL - p0) : p0 + (pL - p0) * std::pow(s1, n) - pc;
                    // Compaction cannot pass eps_L: with s = 0.9, eps_L = 0.1 and dvc = 0.02, only
                    // 0.01 is taken and the remaining pressure stays elastic.
                    if (s1 > 1.0) {
                        taken = (1.0 - s) * epsL;
                        ptaken = p - K * taken;
                    } else {
                        taken = dvc;
                        ptaken = pt;
                    }
                }
                ed = dq / (G * dt);
                const double evr = cp * dvc / dt;
                // Hardening and rate widen both half axes of the trial cap, while its centre stays
                // at the old onset.
                y = (dpc + evr) * r * eta + cs * ed + sy;
                const double u = (pt - onset) / (evr + A + dpc);
                const double Fn = std::sqrt(u * u + (qn / y) * (qn / y));
                if (Fn >= 1.0)
                    hi = std::min(hi, t);
                else
                    lo = std::max(lo, t);
                // t is halved before the test, so after the loop qn, dq, ed and ptaken belong to
                // the t tested last, not to this new one.
                t = 0.5 * (lo + hi);
                if (std::abs(Fn - 1.0) <= 0.001) break;
            }
            pnew = ptaken;
            if (taken > 0.0) {
                h2 += taken;
                h4 += taken / epsfc;
                // The modulus has grown with h2, so h5 is solved backwards from pnew: ev = 0.01,
                // pnew = 0.08 and a new modulus of 40 give h5 = 0.008, and 40 * 0.002 returns
                // 0.08.
                const double s2 = std::min(h2 / epsL, 1.0);
                h5 = ev - pnew / ((1.0 - s2) * K0 + s2 * KL);
            }
            if (qt != 0.0)
                for (double& v : S)
                    v *= qn / qt;
            h1 += dq / G;
            h4 += dq / (G * epsfc);
            h7 = ed;
        }
    }

    // A fully crushed point keeps at least the cut-off pressure (h4 counts before its clamp).
    const double pf = h4 >= 1.0 ? std::max(pnew, ps) : pnew;
    for (int j = 0; j < 3; ++j)
        stress[j] = S[j] - pf;
    for (int j = 3; j < 6; ++j)
        stress[j] = S[j];
    if (stepping) {
        h[h_::kBulkViscosity - 1] = qb;
        for (int j = 0; j < 3; ++j)
            stress[j] -= qb;
    }
    if (later && stepping) {
        const double tau = slot(P, kSmoothing);
        // A smoothing time of 0 gives X = 0, the raw rate; dt = 1 and tau = 10 keep about 90
        // percent of the old rate.
        const double X = tau != 0.0 ? std::exp(-dt / tau) : 0.0;
        viscous = X;
        for (int j = 0; j < 3; ++j)
            rate[j] = X * rate[j] + (1.0 - X) * deps[j] / dt;
        for (int j = 3; j < 6; ++j)
            rate[j] = X * rate[j] + (1.0 - X) * 0.5 * deps[j] / dt;
    }

    // Shear damage may reach 2, so the stored total damage can exceed 1.
    h3 = std::min(h3, 2.0);
    h4 = std::min(h4, 1.0);
    h[h_::kPlasticStrain - 1] = h1;
    h[h_::kCompaction - 1] = h2;
    h[h_::kShearDamage - 1] = h3;
    h[h_::kCrushDamage - 1] = h4;
    h[h_::kVolumetricPlastic - 1] = h5;
    h[h_::kPlasticRate - 1] = h7;
    h[h_::kDamage - 1] = std::max(h3, h4);
    h[h_::kVolumetricMax - 1] = std::max(h9, h5);
    h[h_::kTotalPlastic - 1] = h1 + h2;
    h[h_::kYield - 1] = y;
    // Outside a regular step the rates are unchanged, and this puts back exactly what was taken
    // off at the start.
    for (int j = 0; j < 6; ++j)
        stress[j] += c * rate[j];
}

} // namespace tervane::concrete_legacy_body
