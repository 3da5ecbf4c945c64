/*
 * Advances one concrete point by one step, changing its stress and history in place. After the old
 * viscous parts are removed, a trial state is compared with a strength curve that hardens with
 * kappa up to a peak; past the peak, tensile and compressive damage shrink the tension limit and
 * the rate term. Below the cap a shear return closes the step, above it a cap return that also
 * compacts the point. The history written at the end is what the next call uses to rebuild the
 * pressure and to strip the viscous stress. Pressures are positive in compression, stresses in
 * tension.
 */
#pragma once
// The point update of the concrete model (type 60), written once for the CPU loop and the
// device units (mat_concrete.hpp gives the slots and the history). dt_step is the time step,
// later whether the run has left its start time, lookup(c, x) the value of curve entry c at x.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/concrete_point.hpp"
#include "materials/mat_concrete.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane::concrete_body {

using namespace concrete_slot;
using namespace concrete;
namespace h_ = concrete_history;

inline constexpr int kPasses = 100;

// k is a slot number counted from 1, as in the parameter block.
TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

TV_HD inline std::int32_t nearest(double x) {
    // Whole-number parameters are held as doubles; rounding, unlike truncation, reads 1.9999999 as
    // 2.
    return static_cast<std::int32_t>(std::lround(x));
}

TV_HD inline double cap_pressure(double x, std::int32_t n, double p0, double pL) {
    // n = 0 means a straight line between p0 and pL, not a power of zero, which would give pL at
    // any x.
    return n != 0 ? p0 + (pL - p0) * std::pow(x, n) : (1.0 - x) * p0 + x * pL;
}

template <class Curve>
TV_HD inline void point(const double* strain, const double* deps, double* stress, double* h,
                        const double* P, double& bulk, double& word4, double dt_step, bool later,
                        const Curve& lookup) {
    const double rho = slot(P, point_slot::kDensity), G = slot(P, point_slot::kShearModulus);
    const double K0 = slot(P, kK0), KL = slot(P, kKL), p0 = slot(P, kP0), pL = slot(P, kPL);
    const double epsL = slot(P, kEpsL), ft = slot(P, kFt), fc = slot(P, kFc);
    const double xi = slot(P, kXi), eta = slot(P, kEta), ps = slot(P, kPs);
    const double r = slot(P, kR), sx = slot(P, kS), edot0 = slot(P, kEdot0);
    const double epsfc = slot(P, kEpsFc), smax = slot(P, kSmax) * fc;
    const std::int32_t n = nearest(slot(P, kN));
    const bool split = nearest(slot(P, kSplit)) != 0;
    double* viscous = h + h_::kViscousStress - 1;
    word4 = 0.0;

    double s[6];
    for (int j = 0; j < 6; ++j)
        s[j] = stress[j] - viscous[j];
    const double dt = dt_step;
    const bool stepping = dt > 1.0e-20;
    double qb = 0.0;
    if (stepping) {
        // The bulk viscosity of the last step is put back before the new one is formed.
        for (int j = 0; j < 3; ++j)
            s[j] += h[h_::kBulkViscosity - 1];
        const double rv = (deps[0] + deps[1] + deps[2]) / dt;
        // Only a closing volume gets bulk viscosity; in expansion qb stays zero and clears the
        // stored value.
        if (rv < 0.0) {
            const double l = h[h_::kLength - 1], a = std::abs(rv);
            qb = rho * l * a * (0.06 * std::sqrt(K0 / rho) + 1.5 * l * a);
        }
    }

    double lambda = h[h_::kPlasticStrain - 1], muc = h[h_::kCompaction - 1];
    double Dt = h[h_::kTensileDamage - 1], Dc = h[h_::kCompressiveDamage - 1];
    double mup = h[h_::kVolumetricPlastic - 1], h7 = h[h_::kPlasticRate - 1];
    double kappa = h[h_::kHardening - 1];
    const double h6 = h[h_::kExtraTension - 1], h9 = h[h_::kVolumetricMax - 1];
    const double l = h[h_::kLength - 1];

    // The limit yields exactly 1.0 at full compaction, which the test x == 1.0 below relies on.
    const double x = std::min(muc / epsL, 1.0);
    const double K = (1.0 - x) * K0 + x * KL;
    bulk = std::max(bulk, K);
    const double pcap = cap_pressure(x, n, p0, pL);
    const double top = xi * pcap;

    const double mean = (s[0] + s[1] + s[2]) / 3.0, dm = (deps[0] + deps[1] + deps[2]) / 3.0;
    double S[6];
    for (int j = 0; j < 3; ++j)
        S[j] = s[j] - mean + 2.0 * G * (deps[j] - dm);
    for (int j = 3; j < 6; ++j)
        S[j] = s[j] + G * deps[j];
    // mu is the total volumetric strain, positive in compression. The old mean stress is dropped,
    // so mup alone carries the volumetric history into p.
    const double mu = -(strain[0] + strain[1] + strain[2]);
    double p = K * (mu - mup);
    const DeviatorInvariants inv = deviator_invariants(S);
    const double J0 = inv.squares;
    const double Q = std::sqrt(1.5 * J0);

    double a = 0.0;
    if (p < top) {
        // z runs from 0 at ps to 1 at top, so the dependence on the Lode angle fades
        // quadratically: halfway, a quarter of it is left. At and above top, or once Dc is 1, the
        // section is circular.
        const double z = std::max(p - ps, 0.0) / (top - ps);
        a = (1.0 - Dc * Dc) * slot(P, kEcc) * (1.0 - z) * (1.0 - z);
    }
    double L = 1.0;
    if (a != 0.0) {
        const double J = std::max(J0, 1.0e-20);
        const double c =
            std::clamp(2.598076211353316 * inv.product / (0.5 * J * std::sqrt(0.5 * J)), -1.0, 1.0);
        L = 1.0 - a + a / std::cos(std::acos(c) / 3.0);
    }

    // Places the pressure between uniaxial tension and uniaxial compression. With ft = 3 and fc =
    // 30, p = -1 gives 0 and p = 10 gives 33 / 33 = 1.
    const double zeta = std::max((3.0 * p + ft) / (fc + ft), 0.0);
    const double eut = slot(P, kEpsUt), euc = slot(P, kEpsUc);
    // Plastic strain to the peak. The middle piece continues the line with the same slope at zeta
    // = 1 and flattens to slope zero at zeta = 2, where it equals 1.5 euc - 0.5 eut, so the three
    // pieces join without a jump.
    double eu = 0.0;
    if (zeta < 1.0)
        eu = eut + (euc - eut) * zeta;
    else if (zeta < 2.0)
        eu = euc + (euc - eut) * ((zeta - 1.0) - 0.5 * (zeta - 1.0) * (zeta - 1.0));
    else
        eu = 1.5 * euc - 0.5 * eut;

    const double pt = (1.0 - Dc) * (1.0 - Dt) * ps * (1.0 - h6);
    const double xiym = slot(P, kXiYm);
    // Hardening scales the slope: with xiym = 0.6, kappa = 0 gives 0.6 of the full strength, kappa
    // = 0.5 gives 0.8 and kappa = 1 all of it.
    const double M = ((1.0 - kappa) * xiym + kappa) * eta * L;
    double sy = 0.0, Mp = M;
    // Linear up to fc / 3, then a parabola whose slope Mp falls from M to zero at top. With fc =
    // 30, top = 50, pt = -2 and p = 30, sy is M * (32 - 5) = 27 M and Mp is M / 2. The curve needs
    // top above fc / 3.
    if (p < fc / 3.0) {
        sy = std::max(1.0e-4 * ft, M * (p - pt));
    } else {
        const double pc = std::min(p, top);
        sy = M * ((pc - pt) - 0.5 * (pc - fc / 3.0) * (pc - fc / 3.0) / (top - fc / 3.0));
        Mp = M * (top - pc) / (top - fc / 3.0);
    }
    const double slim = std::min(smax, sy);
    const double rr = r, damaged = (1.0 - Dt) * (1.0 - Dc);

    double sigma = 0.0;
    if (p < top || x == 1.0) {
        if (Q <= slim) {
            h7 = 0.0;
            sigma = slim;
        } else {
            const double Gf = slot(P, kGt) + zeta * (slot(P, kGc) - slot(P, kGt));
            // Strength times element length, set against the energy Gf below: a longer element
            // takes less plastic strain to reach the same tensile damage.
            const double B = std::max(ft, sy) * l;
            // Where smax cuts the curve off, the strength no longer rises with pressure, so the
            // point does not dilate either.
            const double Mb = smax < sy ? 0.0 : Mp;
            // The plastic strain rate y whose overstress closes the return.
            const auto g = [&](double y) { return damaged * rr * std::pow(y / edot0, sx); };
            double lo = 0.0, hi = (Q - slim) / (3.0 * G * dt), y = 0.0, sr = 0.0, tot = 0.0;
            for (int pass = 0; pass < kPasses; ++pass) {
                tot = std::max(slim + sr, 0.0);
                // The strength has passed the trial stress, so y is too high. The pass ends here
                // without a convergence test, since a return to more than Q makes no sense.
                if (tot > Q) {
                    hi = std::min(hi, y);
                    y = 0.9 * lo + 0.1 * hi;
                    sr = g(y);
                    continue;
                }
                const double w = (Q - tot) / (3.0 * G * dt);
                if (w > y) {
                    lo = std::max(lo, y);
                    hi = std::min(hi, w);
                } else {
                    if (y > w) hi = std::min(hi, y);
                    if (w < y) lo = std::max(lo, w);
                }
                const double wc = std::clamp(w, lo, hi);
                const double test = std::abs((g(wc) + tot) / (sr + tot) - 1.0);
                y = 0.5 * (lo + hi);
                // Leaving before sr is renewed keeps tot the strength that was tested; the return
                // below is built from tot, not from the last y.
                if (test <= 1.0e-4) break;
                sr = g(y);
            }
            h7 = y;

            double beta = 0.0;
            const double bulking = slot(P, kBulking);
            if (bulking > 0.0 && Mb > 0.0) beta = p <= 0.0 ? 1.0 : std::min(1.0 / Mb, Q / (Mb * p));
            const double b = (1.0 - x) * bulking * beta;
            const double dl = (Q - tot) / (eta * K * b + 3.0 * G);
            const double scale = std::max(1.0 - 3.0 * G * dl / Q, 0.0);
            for (double& v : S)
                v *= scale;
            // dmup is zero or negative: shearing opens the volume, which at a fixed total strain
            // raises the pressure.
            const double dmup = -Mb * b * dl;
            p -= K * dmup;
            // Hardening and damage exclude each other within a step. kappa is tested as it stood
            // before the step, so damage starts on the step after the peak. With eu = 0.002, dl =
            // 0.0005 adds 0.25 to kappa.
            if (kappa < 1.0) {
                // Without a strain to peak the point is at its peak at once.
                kappa = eu > 0.0 ? std::min(kappa + dl / eu, 1.0) : 1.0;
            } else {
                // The damages stay within [0, 1] as they grow: the factors (1 - D) below
                // must not turn negative within the step.
                if (Dc < 1.0) Dt = std::min(Dt + B * dl / (2.0 * Gf), 1.0);
                if (p > 0.0) Dc = std::min(Dc + dl / (epsfc - eu), 1.0);
            }
            lambda += dl;
            mup = std::min(mup + dmup, epsL);
            sigma = tot;
        }
    } else {
        const double bc = std::max((1.0 - xi) * pcap, 1.0e-10);
        const double s1 = std::max(slim, 1.0e-10);
        const double over = p - top;
        const double F = (over / bc) * (over / bc) + (Q / s1) * (Q / s1);
        if (F <= 1.0) {
            sigma = s1;
        } else {
            const bool associated = nearest(slot(P, kAssociated)) == 1;
            const double a1 = associated ? std::max(s1 / bc, 1.0) : 1.0;
            const double a2 = associated ? std::max(bc / s1, 1.0) : 1.0;
            // t scales the overshoot beyond the cap. The lower bound keeps both the pressure
            // excess and Q from passing through zero: with a1 = 2 and a2 = 1 it is 0.5, where the
            // whole excess is gone.
            double t = 1.0 / std::sqrt(F), lo = 1.0 - 1.0 / std::max(a1, a2), hi = 1.0;
            double Qn = Q, taken = 0.0, ptaken = p, dg = 0.0, snew = s1;
            for (int pass = 0; pass < kPasses; ++pass) {
                const double dmu = over * a1 * (1.0 - t) / K;
                if (Qn != 0.0) Qn = (1.0 - a2 * (1.0 - t)) * Q;
                const double pn = p - K * dmu;
                dg = (Q - Qn) / 3.0;
                const double rho1 = dg / (G * dt * edot0), rho2 = dmu / (dt * edot0);
                double dpcap = 0.0;
                taken = 0.0;
                ptaken = p;
                // Compaction cannot pass eps_L: x = 0.9, eps_L = 0.1 and dmu = 0.02 leave taken =
                // 0.01. taken and ptaken are what the point receives, while dmu and pn drive the
                // search.
                if (dmu != 0.0) {
                    const double x1 = x + dmu / epsL;
                    dpcap =
                        n != 0 ? (pL - p0) * std::pow(x1, n) + p0 - pcap : (pL - p0) * dmu / epsL;
                    if (x1 > 1.0) {
                        taken = (1.0 - x) * epsL;
                        ptaken = p - K * taken;
                    } else {
                        taken = dmu;
                        ptaken = pn;
                    }
                }
                const double rate2 = r * std::pow(rho2, sx);
                snew = s1 + (1.0 - Dc) * r * std::pow(rho1, sx) + L * eta * (dpcap + rate2);
                const double u = (pn - top) / (bc + dpcap + rate2);
                const double Fn = std::sqrt(u * u + (Qn / snew) * (Qn / snew));
                if (Fn >= 1.0)
                    hi = std::min(hi, t);
                else
                    lo = std::max(lo, t);
                t = 0.5 * (lo + hi);
                if (std::abs(Fn - 1.0) <= 0.001) break;
            }
            if (taken > 0.0) {
                muc += taken;
                const double x2 = std::min(muc / epsL, 1.0);
                // Uses the modulus of the new compaction, the one the next step will start with,
                // so that K * (mu - mup) gives ptaken back at this strain. With mu = 0.01, modulus
                // 30000 and ptaken = 150, mup is 0.005. The modulus from before the step would
                // make the pressure jump.
                mup = mu - ptaken / ((1.0 - x2) * K0 + x2 * KL);
                Dc += taken / (epsfc - eu);
            }
            if (Q != 0.0)
                for (double& v : S)
                    v *= Qn / Q;
            lambda += dg / G;
            Dc += dg / G / (epsfc - eu);
            p = ptaken;
            h7 = dg / (G * dt);
            sigma = snew;
        }
    }

    // With split on, tension is not limited here, only by the full-crushing rule below.
    if (!split) p = std::max(p, pt);
    // The cap return adds to Dc without a limit, so it is held at 1 before the factors 1 - Dc
    // below are formed.
    Dc = std::min(Dc, 1.0);
    // A fully crushed point carries no hydrostatic tension.
    if (Dc >= 1.0) p = std::max(p, 0.0);
    for (int j = 0; j < 3; ++j)
        stress[j] = S[j] - p;
    for (int j = 3; j < 6; ++j)
        stress[j] = S[j];
    if (stepping) {
        h[h_::kBulkViscosity - 1] = qb;
        for (int j = 0; j < 3; ++j)
            stress[j] -= qb;
    }
    if (!split && Dt >= 1.0) {
        // Taken from the finished stress, so it includes qb; only a tensile mean is removed and
        // the deviator stays.
        const double pm = -(stress[0] + stress[1] + stress[2]) / 3.0;
        if (pm < 0.0)
            for (int j = 0; j < 3; ++j)
                stress[j] += pm;
        Dt = 1.0;
    }

    const double cdev = slot(P, kCdev), cvol = slot(P, kCvol);
    if (later && cdev + cvol > 0.0 && stepping) {
        const double v = slot(P, kV), left = (1.0 - Dt) * (1.0 - Dc);
        const double de[6] = {deps[0] - dm,  deps[1] - dm,  deps[2] - dm,
                              0.5 * deps[3], 0.5 * deps[4], 0.5 * deps[5]};
        const double dd = de[0] * de[0] + de[1] * de[1] + de[2] * de[2] +
                          2.0 * (de[3] * de[3] + de[4] * de[4] + de[5] * de[5]);
        // 0.816497 is sqrt(2 / 3), which makes deq the equivalent strain increment; the shear
        // terms of de are halved to tensor components first.
        const double deq = 0.816497 * std::sqrt(dd);
        double vs[6] = {};
        if (deq > 0.0) {
            // With v = 0.5 and a rate of 3 edot0 the bracket is sqrt(4) - 1 = 1. Dividing by deq
            // turns de into a direction, hence the guard against zero.
            const double f = cdev * left * (std::pow(deq / (dt * edot0) + 1.0, v) - 1.0) / deq;
            for (int j = 0; j < 6; ++j)
                vs[j] = f * de[j];
        }
        const double tr = deps[0] + deps[1] + deps[2];
        if (tr < 0.0) {
            const double pv2 = cvol * left * (std::pow(std::abs(tr) / (dt * edot0) + 1.0, v) - 1.0);
            for (int j = 0; j < 3; ++j)
                vs[j] -= pv2;
        }
        // The same values go into stress and history, since the next call subtracts the stored
        // ones before it forms its trial state.
        for (int j = 0; j < 6; ++j) {
            stress[j] += vs[j];
            viscous[j] = vs[j];
        }
    }

    h[h_::kPlasticStrain - 1] = lambda;
    h[h_::kCompaction - 1] = muc;
    h[h_::kTensileDamage - 1] = std::min(Dt, 1.0);
    h[h_::kCompressiveDamage - 1] = Dc;
    h[h_::kVolumetricPlastic - 1] = mup;
    h[h_::kPlasticRate - 1] = h7;
    h[h_::kDamage - 1] = std::max(std::min(Dt, 1.0), Dc);
    h[h_::kVolumetricMax - 1] = std::max(h9, mup);
    h[h_::kTotalPlastic - 1] = lambda + muc;
    h[h_::kStrength - 1] = sigma;
    h[h_::kHardening - 1] = kappa;
}

} // namespace tervane::concrete_body
