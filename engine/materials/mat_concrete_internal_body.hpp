/*
 * Advances one material point by one step, in place on its stress and history. point strips last
 * step's viscous terms, builds a trial deviator from the strain increment and a pressure from the
 * total strain, returns them to the shear meridian or to the cap, then adds new viscous terms.
 * Both returns use rate_search when a rate curve applies. Stress is positive in tension, p in
 * compression. Element length, tensile strength and tensile strain to residual are read from h but
 * never written here, so mat_concrete_internal_init has to fill them first.
 */
#pragma once
// The point update of the concrete internal model (type 69), written once for the CPU loop and the
// device units (mat_concrete_internal.hpp gives the slots and the history). dt_step is the time
// step, later whether the run has left its start time, lookup(c, x) the value of curve entry c at
// x.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/concrete_point.hpp"
#include "materials/mat_concrete_internal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane::concrete_internal_body {

using namespace concrete_internal_slot;
using namespace concrete;
namespace h_ = concrete_internal_history;

// Bounds the rate search and the cap bisection alike, so a search that does not converge still
// ends.
inline constexpr int kPasses = 200;
inline constexpr double kNoError = 1.0e10;

TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

// Curve numbers and switches sit in P as doubles; rounding turns a stored 2.9999999 into 3, where
// a plain cast would give 2.
TV_HD inline std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// The Lode function: 1 on the tensile meridian (c = 1), 2 - gamma on the compressive one
// (c = 1/2).
TV_HD inline double lode(double c, double gamma) {
    // With gamma = 0.6 and c = 1/2 the denominator is 0.5 + 0.6 - 0.6 = 0.5, which gives 0.4 / 0.5
    // + 0.6 = 1.4.
    return (1.0 - gamma) / (c + gamma + (2.0 * c - 3.0) * c * gamma) + gamma;
}

// A rate curve at rate r, 0 without a curve.
template <class Curve>
TV_HD inline double rate_curve(const Curve& lookup, std::int32_t curve, double r) {
    return curve > 0 ? lookup(curve, r) : 0.0;
}

// Ternary search of the rate r in [0, hi] whose implied rate implied(r) it matches, among the
// candidates that accept(r) admits; returns the best candidate, or -1 when none was found.
template <class Implied, class Accept>
TV_HD inline double rate_search(double hi, Implied implied, Accept accept) {
    double lo = 0.0, best = kNoError, found = -1.0;
    // Each pass keeps two thirds of the interval: from [0, 9] the probes are 3 and 6, leaving [0,
    // 6] or [3, 9]. The narrowing ignores accept, which decides only what may be returned. The
    // limit 1e-4 is an absolute difference between rates.
    for (int pass = 0; pass < kPasses && best > 1.0e-4; ++pass) {
        const double r1 = lo + (hi - lo) / 3.0, r2 = lo + 2.0 * (hi - lo) / 3.0;
        const double e1 = std::abs(r1 - implied(r1)), e2 = std::abs(r2 - implied(r2));
        if (accept(r1) && e1 < best) {
            best = e1;
            found = r1;
        }
        if (accept(r2) && e2 < best) {
            best = e2;
            found = r2;
        }
        if (e1 < e2)
            hi = r2;
        else
            lo = r1;
    }
    return found;
}

template <class Curve>
TV_HD inline void point(const double* strain, const double* deps, double* stress, double* h,
                        const double* P, double& bulk, double& word4, double dt_step, bool later,
                        const Curve& lookup) {
    const double rho = slot(P, point_slot::kDensity), G = slot(P, point_slot::kShearModulus);
    const double K0 = slot(P, kK0), KL = slot(P, kKL), eta = slot(P, kEta);
    const double xi = slot(P, kXi), lam = slot(P, kLambda), gamma = slot(P, kGamma);
    const double c = slot(P, kC), epsL = slot(P, kEpsL), bcap = slot(P, kBulkingCap);
    const double Grt = slot(P, kGrt), sigymin = slot(P, kSigYmin);
    const std::int32_t cmp = nearest(slot(P, kCompactionCurve));
    const std::int32_t src = nearest(slot(P, kRateCompression));
    const std::int32_t srt = nearest(slot(P, kRateTension));
    const bool nsplit = nearest(slot(P, kNsplit)) != 0;
    double* rate = h + h_::kStrainRate - 1;

    // The stored rates are still those of the last step, so this takes off the viscous stress
    // added then. The product c * rate has to match the one added at the end, or a remainder would
    // enter the deviator.
    for (int j = 0; j < 6; ++j)
        stress[j] -= c * rate[j];
    word4 = 0.0;
    const double dt = dt_step;
    const bool stepping = dt > 1.0e-20;
    double lp = h[h_::kPlasticStrain - 1];
    double qb = 0.0;
    if (stepping) {
        // The bulk viscosity of the last step is put back before the new one is formed.
        for (int j = 0; j < 3; ++j)
            stress[j] += h[h_::kBulkViscosity - 1];
        const double ev = (deps[0] + deps[1] + deps[2]) / dt;
        if (ev < 0.0) {
            // Only compression gives a bulk viscosity, with a linear and a quadratic term in the
            // rate; the length shrinks by exp(-lp) as plastic strain grows.
            const double l = h[h_::kLength - 1] * std::exp(-lp), a = std::abs(ev);
            qb = rho * l * a * (0.12 * std::sqrt(K0 / rho) + 1.5 * l * a);
        }
    }

    double muc = h[h_::kCompaction - 1], Dt = h[h_::kTensileDamage - 1];
    double Dc = h[h_::kCompressiveDamage - 1], vp = h[h_::kVolumetricOffset - 1];
    double h7 = h[h_::kPlasticRate - 1], h11 = h[h_::kCapCompaction - 1];
    double h12 = h[h_::kCapShear - 1], kappa = h[h_::kHardening - 1];
    const double fbt = h[h_::kTensileStrength - 1], h24 = h[h_::kResidualStrain - 1];

    // Both strengths follow from the point's own tensile strength, so its scatter reaches the
    // whole meridian. With eta = 1.5 and fbt = 3, ps = -4 and fc = 6 / 0.5 = 12; the line eta * (p
    // - ps) then passes through 12 at p = fc / 3 = 4. eta must be neither 0 nor 3.
    const double ps = -(2.0 / 3.0 + 1.0 / eta) * fbt;
    const double fc = -eta * ps / (1.0 - eta / 3.0);
    const double fc3 = fc / 3.0;

    // The min makes x exactly 1 at full compaction, which the equality tests here and at the cap
    // rely on. At both ends the slots p_0 and p_L replace the curve.
    const double x = std::min(muc / epsL, 1.0);
    const double pcap = x == 0.0 ? slot(P, kP0) : (x == 1.0 ? slot(P, kPL) : lookup(cmp, muc));
    const double K = K0 + (KL - K0) * x;
    bulk = std::max(bulk, K);

    const double mean = (stress[0] + stress[1] + stress[2]) / 3.0;
    const double dm = (deps[0] + deps[1] + deps[2]) / 3.0;
    // Subtracting the old mean keeps any uniform part of the old stress, such as a bulk viscosity
    // or a pressure clip, out of S. Shear increments are engineering strains, hence G instead of 2
    // G.
    double S[6];
    for (int j = 0; j < 3; ++j)
        S[j] = stress[j] - mean + 2.0 * G * (deps[j] - dm);
    for (int j = 3; j < 6; ++j)
        S[j] = stress[j] + G * deps[j];
    const double trace = strain[0] + strain[1] + strain[2];
    // Pressure is rebuilt from the total strain at each call, so a permanent volume change
    // survives only if it is written to vp. With K = 30, trace = -0.002 and vp = 0.0005, p =
    // 0.045.
    double p = -K * (trace + vp);
    const DeviatorInvariants inv = deviator_invariants(S);
    const double J0 = inv.squares;
    const double Q = std::sqrt(1.5 * J0);

    const double m = slot(P, kM);
    // fD is the share of the intact strength that is left; the rest is taken from the residual
    // strength. Full tensile damage removes it only for p at or below 0, so a closed crack still
    // carries shear under pressure.
    double fD = m == 1.0 ? 1.0 - Dc : std::pow(1.0 - Dc, m);
    if (Dt >= 1.0 && p <= 0.0) fD = 0.0;
    double L = 1.0;
    if (gamma != 1.0) {
        // The floor keeps the division defined for a zero deviator, and the clamp keeps rounding
        // from pushing the argument of acos outside [-1, 1].
        const double J = std::max(J0, 1.0e-20);
        const double c3 =
            std::clamp(2.598076211353316 * inv.product / (0.5 * J * std::sqrt(0.5 * J)), -1.0, 1.0);
        L = lode(std::cos(std::acos(c3) / 3.0), gamma);
    }
    const double M = L * eta / (2.0 - gamma);

    const double sc = M * (fc3 - ps);
    // ptop is where the flat top begins: at xi times the cap pressure, or earlier where the
    // strength reaches sig_ymax, in which case stop equals sig_ymax.
    const double ptop = std::min(xi * pcap, (slot(P, kSigYmax) - sc) / (M * lam) + fc3);
    const double stop = sc + M * lam * (ptop - fc3);
    double sy = stop, s = 0.0;
    if (p < fc3) {
        sy = std::max(0.0, M * (p - ps));
        s = M;
    } else if (p < ptop) {
        // The bent part starts at sc with slope M and reaches stop at ptop; s is the derivative of
        // sy. With M = 1.5, lam = 0.5, fc3 = 4, ptop = 12 and sc = 12, p = 8 gives u = 0.5, sy =
        // 12 + 0.75 * 6 = 16.5 and s = 0.75.
        const double u = 1.0 - (p - fc3) / (ptop - fc3);
        sy = sc + (1.0 - std::pow(u, 1.0 / lam)) * M * lam * (ptop - fc3);
        s = M * std::pow(u, 1.0 / lam - 1.0);
    }
    // Adding M * ps removes the cohesion from stop, and dividing by L takes out the Lode factor,
    // leaving a residual strength that depends on the angle only through ptop.
    const double sres = slot(P, kXiR) * (M * ps + stop) / L;
    // Hardening moves from xi_y at kappa = 0 to 1 at kappa = 1, fast at first: xi_y = 0.4 and
    // kappa = 0.25 give 0.5 * 0.4 + 0.5 = 0.7.
    const double hf = (1.0 - std::sqrt(kappa)) * slot(P, kXiY) + std::sqrt(kappa);

    const bool cap = p >= ptop && x != 1.0;
    double b = 0.0, scap = 0.0, st = 0.0, pt = 0.0, wp = 0.0, region = 0.0;
    if (cap) {
        b = pcap - ptop;
        const double e = (p - ptop) / b;
        wp = std::sqrt(std::max(1.0 - e * e, 0.0));
        sy = stop * hf * wp;
        region = 3.0;
        scap = fD * hf * stop + (1.0 - fD) * sres;
    } else {
        region = p < fc3 ? 1.0 : 2.0;
        sy *= hf;
        if (fD != 0.0 || p > 0.0) {
            // st is the slope of the blend of residual and intact lines, and pt the pressure where
            // that blend reaches zero. With fD = 0.5, hf = 1, s = 1.5, sres = 6, ptop = 12 and ps
            // = -4, st = 0.25 + 0.75 = 1 and pt = -3; full damage moves pt to 0.
            st = (1.0 - fD) * sres / ptop + s * hf * fD;
            pt = st > 0.0 ? ps * fD * s * hf / st : 0.0;
        }
        wp = std::max(p / ptop, 0.0);
    }
    const double sstr = p <= 0.0 ? std::max(sigymin, (p - pt) * st)
                                 : std::max(sigymin, wp * (1.0 - fD) * sres + fD * sy);

    double strength = sstr;
    if (!cap) {
        if (Q > sstr) {
            const double ft = fc / ((2.0 - gamma) + eta / 3.0);
            // zeta weights the two rate curves: 0, tension only, up to p = -ft / 3, and 1,
            // compression only, from p = fc / 3.
            const double zeta = std::clamp((3.0 * p + ft) / (fc + ft), 0.0, 1.0);
            double sigma = sstr;
            if ((src > 0 || srt > 0) && fD > 0.0) {
                const auto dif = [&](double r) {
                    return fD * (zeta * rate_curve(lookup, src, r) +
                                 (1.0 - zeta) * rate_curve(lookup, srt, r));
                };
                // The strength at rate r, with its weight w and tension cut-off.
                const auto at = [&](double r, double& w, double& ptr) {
                    // The rate gain d moves the cut-off out by d / st. Between ptr and pt the gain
                    // w * d equals (p - ptr) * st, the same line continued: d = 3, st = 1.5 and pt
                    // = -4 give ptr = -6, and p = -5 gains 1.5.
                    const double d = dif(r), shift = st > 0.0 ? d / st : 0.0;
                    ptr = pt - shift;
                    w = p <= pt ? (shift > 0.0 ? std::max((p - ptr) / shift, 0.0) : 0.0) : 1.0;
                    return sstr + w * d;
                };
                const auto implied = [&](double r) {
                    double w, ptr;
                    return std::max((Q - at(r, w, ptr)) / (3.0 * G * dt), 0.0);
                };
                const auto accept = [&](double r) {
                    double w, ptr;
                    return at(r, w, ptr) <= Q;
                };
                // Strength depends on the rate and the rate on the strength left over, so r is
                // searched up to the rate the static strength would give. When no candidate stays
                // at or below Q, the static strength and pt remain.
                const double r = rate_search((Q - sstr) / (3.0 * G * dt), implied, accept);
                if (r >= 0.0) {
                    double w, ptr;
                    sigma = at(r, w, ptr);
                    pt = ptr;
                }
            }
            const double denom = fc + ft;
            const double eu0 = slot(P, kEpspU0), er0 = slot(P, kEpspR0);
            // phiu * eu0 runs linearly from epsp_ut at p = -ft / 3 to epsp_u0 at p = fc / 3 and
            // stays there above it; phir does the same for the residual strain, from the point's
            // own h24.
            const double phiu =
                eu0 > 0.0
                    ? std::min(1.0 + (eu0 - slot(P, kEpspUt)) * (3.0 * p - fc) / (denom * eu0), 1.0)
                    : 0.0;
            const double phir =
                er0 > 0.0 ? std::min(1.0 + (er0 - h24) * (3.0 * p - fc) / (denom * er0), 1.0) : 0.0;

            double bd = slot(P, kBulking);
            const double Lref = slot(P, kLref);
            // Bulking falls from its slot value at p = 0 to L_ref at p = fc / 3 and is never
            // raised: 0.5 and L_ref = 0.1 give 0.3 at p = fc / 6.
            if (Lref > 0.0) bd = std::min(bd, std::max(Lref, bd + (Lref - bd) * 3.0 * p / fc));
            double dp = 0.0;
            if (bd > 0.0 && vp > -bcap && s > 0.0) {
                double dp1 = 0.0;
                if (p >= 0.0) {
                    if (hf == 1.0) {
                        // dp1 solves the quadratic in which the elastic energy after the return,
                        // shear plus volume, equals the trial energy, so bulking cannot create
                        // energy. Before hardening is complete dp1 stays 0, which suppresses
                        // bulking for p at or above 0.
                        const double A = s * s * K + 3.0 * G;
                        const double B = (2.0 * s * K * sigma + 6.0 * G * p) / (2.0 * A);
                        dp1 = std::sqrt(B * B + (Q * Q - sigma * sigma) * K / A) - B;
                    }
                } else {
                    dp1 = (Q - sigma) * s / (s * s + 1.0);
                }
                bd = std::min(bd, dp1 / ((Q - sigma - dp1 * s) * s));
                // Bulking also fades with pressure up to ptop and as vp approaches its floor
                // -bcap.
                if (p >= 0.0)
                    bd *= std::min(1.0 - (p - fc3) / (ptop - fc3), 1.0) *
                          std::min(vp / bcap + 1.0, 1.0);
                dp = (Q - sigma) * s * bd / (s * s * eta * bd / M + 1.0);
            }
            // The pressure rise dp itself raises the strength by s * dp, so less shear has to be
            // returned: Q = 20, sigma = 14, s = 0.5 and dp = 2 leave 3 G dl = 5, and the scale
            // 0.75 brings Q to 15 = 14 + 1.
            const double dl = ((Q - sigma) - s * dp) / (3.0 * G);
            h7 = dl / dt;
            const double scale = std::max(1.0 - 3.0 * G * dl / Q, 0.0);
            for (double& v : S)
                v *= scale;
            p += dp;
            vp = std::max(vp - dp / K, -bcap);
            lp += dl;
            // Softening starts only in a step that begins with kappa at 1; strain beyond the peak
            // in the step that completes hardening is not carried over to damage.
            if (kappa < 1.0) {
                kappa =
                    std::min(kappa + dl / std::max({slot(P, kEpspUmin), phiu * eu0, 1.0e-10}), 1.0);
            } else {
                const double er =
                    std::max({Grt > 0.0 ? h24 : slot(P, kEpspRmin), phir * er0, 1.0e-10});
                if (p >= 0.0 && Dc < 1.0) {
                    h12 = std::min(h12 + dl / er, 1.0);
                    Dc = std::min(Dc + dl / er, 1.0);
                } else if (p < 0.0 && Dt < 1.0) {
                    Dt = std::min(Dt + dl / er, 1.0);
                }
            }
            strength = sigma;
        }
    } else {
        const double over = p - ptop;
        // F is 1 on the ellipse with centre (ptop, 0) and half axes b and scap; above 1 the point
        // lies outside.
        const double F = std::sqrt((over / b) * (over / b) + (Q / scap) * (Q / scap));
        if (F > 1.0) {
            // The scale of the return that the compaction curve admits.
            double lo = 1.0, hi = F, best = kNoError, Fs = F;
            for (int pass = 0; pass < kPasses && best > 1.0e-4; ++pass) {
                // A trial scale mid implies a compaction dmu, the curve gives the new cap pressure
                // p1, and Fs is the scale still needed against that larger cap. pcap = 100, F =
                // 1.2 and p1 = 110 give Fs = 1.09; the bisection closes the gap between Fs and
                // mid.
                const double mid = 0.5 * (lo + hi);
                const double dmu = (1.0 - 1.0 / mid) * over / K;
                const double p1 = lookup(cmp, muc + dmu);
                Fs = pcap * F / p1;
                const double error = std::abs(Fs - mid) / (F - 1.0);
                if (error < best) {
                    best = error;
                    // A curve stiffer than the bulk modulus leaves nothing to compact.
                    if (error <= 1.0e-4 && (p1 - pcap) / dmu > K) Fs = 1.0;
                }
                if (Fs <= mid)
                    hi = mid;
                else
                    lo = mid;
            }
            if (Fs > 1.0) {
                double extra = 0.0;
                if (src > 0 && fD > 0.0) {
                    const auto Fr = [&](double r) {
                        const double d = fD * rate_curve(lookup, src, r);
                        // The rate gain d widens both half axes equally. Once a rate is found,
                        // Fr(r) replaces the scale from the bisection.
                        const double u = over / (d + b), v = Q / (d + scap);
                        return std::sqrt(u * u + v * v);
                    };
                    const auto travel = [&](double sr) {
                        const double a = sr * over / K, g = sr * Q / (3.0 * G);
                        return std::sqrt(a * a + g * g) / dt;
                    };
                    const auto implied = [&](double r) { return travel(1.0 - 1.0 / Fr(r)); };
                    const auto accept = [&](double r) { return Fr(r) >= 1.0; };
                    const double r = rate_search(travel(1.0 - 1.0 / Fs), implied, accept);
                    if (r >= 0.0) {
                        Fs = Fr(r);
                        extra = fD * rate_curve(lookup, src, r);
                    }
                }
                const double sr = 1.0 - 1.0 / Fs;
                const double dl = sr * Q / (3.0 * G);
                double dmu = sr * over / K;
                h7 = std::sqrt(dmu * dmu + dl * dl);
                // Pressure and deviator shrink by the same factor, so the point moves straight
                // towards (ptop, 0): ptop = 12, p = 20 and Fs = 1.25 give 18.4.
                p = ptop + over / Fs;
                if (dmu > 0.0) {
                    if (x + dmu / epsL > 1.0) {
                        dmu = (1.0 - x) * epsL;
                        p -= K * (1.0 - x) * epsL;
                    }
                    muc += dmu;
                    vp += dmu;
                }
                for (double& v : S)
                    v /= Fs;
                lp += dl;
                const double eu = std::max(slot(P, kEpspUmin), slot(P, kEpspU0));
                if (Dc >= 1.0) {
                    kappa = std::min(kappa + dl / std::max(eu, 1.0e-10), 1.0);
                } else {
                    // Compaction and shear each fill their own damage share, joined as a root of
                    // squares: 0.6 and 0.8 give full damage. Shear strain counts as hardening
                    // until kappa is 1.
                    h11 = std::min(h11 + dmu / epsL, 1.0);
                    if (kappa >= 1.0) {
                        const double er = std::max(
                            {Grt > 0.0 ? h24 : slot(P, kEpspRmin), slot(P, kEpspR0), 1.0e-10});
                        h12 = std::min(h12 + dl / er, 1.0);
                    } else {
                        kappa = std::min(kappa + dl / std::max(eu, 1.0e-10), 1.0);
                    }
                    Dc = std::min(std::sqrt(h11 * h11 + h12 * h12), 1.0);
                }
                strength = scap + extra;
            }
        }
    }

    // This clip is not written to vp, so the next call starts again from the unclipped law.
    if (!nsplit) p = std::max(p, pt);
    for (int j = 0; j < 3; ++j)
        stress[j] = S[j] - p;
    for (int j = 3; j < 6; ++j)
        stress[j] = S[j];
    if (stepping) {
        h[h_::kBulkViscosity - 1] = qb;
        for (int j = 0; j < 3; ++j)
            stress[j] -= qb;
    }
    if (!nsplit && Dt >= 1.0) {
        const double pm = -(stress[0] + stress[1] + stress[2]) / 3.0;
        if (pm < 0.0)
            for (int j = 0; j < 3; ++j)
                stress[j] += pm;
    }
    // The rates are tensor components, hence the halved shears. They are added last, so the
    // pressure clips above do not limit the viscous stress.
    if (later && stepping) {
        for (int j = 0; j < 3; ++j)
            rate[j] = deps[j] / dt;
        for (int j = 3; j < 6; ++j)
            rate[j] = 0.5 * deps[j] / dt;
        for (int j = 0; j < 6; ++j)
            stress[j] += c * rate[j];
    }

    h[h_::kPlasticStrain - 1] = std::max(lp, 0.0);
    h[h_::kCompaction - 1] = muc;
    h[h_::kTensileDamage - 1] = Dt;
    h[h_::kCompressiveDamage - 1] = Dc;
    h[h_::kVolumetricOffset - 1] = vp;
    h[h_::kPlasticRate - 1] = h7;
    h[h_::kDamage - 1] = std::max(Dt, Dc);
    h[h_::kTotalPlastic - 1] = muc + std::max(lp, 0.0);
    h[h_::kCapCompaction - 1] = h11;
    h[h_::kCapShear - 1] = h12;
    h[h_::kStrength - 1] = strength;
    h[h_::kHardening - 1] = kappa;
    h[h_::kRegion - 1] = region;
}

} // namespace tervane::concrete_internal_body
