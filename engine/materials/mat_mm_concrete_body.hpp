/*
 * Advances one concrete point by one strain increment, in place on its stress and history. The
 * viscous parts of the last step are taken off first, then an elastic trial gives a deviator and a
 * pressure, and the damaged, hardened strength at that pressure decides what follows. Below the
 * cap, or once compaction is complete, a shear return is searched; otherwise the point returns to
 * an elliptical cap that hardens with compaction. Both searches bisect because the strength
 * depends on the plastic rate being solved for. New viscous parts are added last, so the plastic
 * solution does not see them.
 */
#pragma once
// The point update of the MM concrete model (type 61), written once for the CPU loop and the
// device units (mat_mm_concrete.hpp gives the slots and the history). dt_step is the time step,
// later whether the run has left its start time, lookup(c, x) the value of curve entry c at x.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/concrete_point.hpp"
#include "materials/mat_mm_concrete.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane::mm_concrete_body {

using namespace mm_concrete_slot;
using namespace concrete;
namespace h_ = mm_concrete_history;

// An upper bound on the bisections. In the shear return the error is at most the bracket relative
// to its first width, so 1.0e-5 is met after at most 18 passes (2^-17 is 7.6e-6); the cap return
// measures an absolute error and may need more when the trial lies far outside.
inline constexpr int kPasses = 100;
// Larger than the first error of an ordinary search, so that the first pass is taken as the best
// so far.
inline constexpr double kNoError = 1.0e10;

TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

TV_HD inline std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// Stress is positive in tension, but Pt, Pn, p and the cap pressures are positive in compression;
// the two meet in stress = s - p.
template <class Curve>
TV_HD inline void point(const double* strain, const double* deps, double* stress,
                        std::int32_t& flag, double* h, const double* P, double& bulk, double& word4,
                        double dt_step, bool later, const Curve& lookup) {
    const double rho = slot(P, point_slot::kDensity), G = slot(P, point_slot::kShearModulus);
    const double K0 = slot(P, kK0), KL = slot(P, kKL), gamma = slot(P, kGamma);
    const double xi = slot(P, kXi), lam = slot(P, kLambda), xiy = slot(P, kXiY);
    const double xir = slot(P, kXiR), c = slot(P, kC), symin = slot(P, kSigYmin);
    const double bulking = slot(P, kBulking), bcap = slot(P, kBulkingCap);
    const double psip = slot(P, kPsiP), psir = slot(P, kPsiR), Gr0 = slot(P, kGr0);
    const std::int32_t cmp = nearest(slot(P, kCompactionCurve));
    const std::int32_t src = nearest(slot(P, kRateCompression));
    const std::int32_t srt = nearest(slot(P, kRateTension));
    const std::int32_t erode = nearest(slot(P, kErode));
    double* rate = h + h_::kStrainRate - 1;
    word4 = 0.0;

    // The point's own strengths; a variation that would put f_t at f_c/(2 - gamma) (an
    // unbounded tensile pressure) keeps the material's.
    double ft = slot(P, kFt), fc = slot(P, kFc), p0 = slot(P, kP0), pL = slot(P, kPL);
    double epsL = slot(P, kEpsL), ps = slot(P, kPs), eta1 = slot(P, kEta1);
    if (slot(P, kMu) > 0.0) {
        // ft, fc, p0 and pL grow by 1 + r while epsL shrinks by 1 - r. ps and eta1 are formed
        // again from the new strengths so that the first line still passes through fc at pressure
        // fc / 3: ft = 3, fc = 30 and gamma = 0.5 give ps = -2.94 and eta1 = 2.32, and 2.32 * (10
        // + 2.94) = 30.
        const double r = h[h_::kRandom - 1], f = 1.0 + r, g = 1.0 / (2.0 - gamma);
        const double fts = ft * f, fcs = fc * f;
        if (fts - g * fcs != 0.0) {
            ft = fts;
            fc = fcs;
            p0 *= f;
            pL *= f;
            epsL *= 1.0 - r;
            ps = ft * fc * (1.0 + g) / (3.0 * (ft - g * fc));
            eta1 = fc / (fc / 3.0 - ps);
        }
    }

    for (int j = 0; j < 6; ++j)
        stress[j] -= c * rate[j];
    const double dt = dt_step;
    const bool stepping = dt > 1.0e-20;
    double h1 = h[h_::kPlasticStrain - 1];
    double qv = 0.0;
    if (stepping) {
        // The bulk viscosity of the last step is put back before the new one is formed.
        for (int j = 0; j < 3; ++j)
            stress[j] += h[h_::kBulkViscosity - 1];
        // A negative rate is compression, and expansion gets no bulk viscosity. The start length
        // is divided by exp(plastic strain), so a strain of 0.1 shortens it by about a tenth.
        const double rv = (deps[0] + deps[1] + deps[2]) / dt;
        if (rv < 0.0) {
            const double L = h[h_::kLength - 1] / std::exp(h1), a = std::abs(rv);
            qv = rho * L * a * (0.12 * std::sqrt(K0 / rho) + 1.5 * L * a);
        }
    }

    double h2 = h[h_::kCompaction - 1], h3 = h[h_::kTensileDamage - 1];
    double h4 = h[h_::kCompressiveDamage - 1], h5 = h[h_::kVolumetricPlastic - 1];
    double h11 = h[h_::kCompactionDamage - 1], h12 = h[h_::kSofteningDamage - 1];
    double h14 = h[h_::kHardening - 1];
    const double h6 = h[h_::kLength - 1];

    const double lambda = std::min(h2 / epsL, 1.0);
    // The two ends bypass the curve and use the point's own p0 and pL. K then runs from K0 to KL
    // with the crush pressure: K0 = 20, KL = 40, p0 = 50, pL = 550 and pc = 150 give 24.
    const double pc = lambda == 0.0 ? p0 : (lambda == 1.0 ? pL : lookup(cmp, h2));
    const double K = K0 + (pc - p0) * (KL - K0) / (pL - p0);
    bulk = std::max(bulk, K);

    const double mean = (stress[0] + stress[1] + stress[2]) / 3.0;
    const double dm = (deps[0] + deps[1] + deps[2]) / 3.0;
    double s[6];
    for (int j = 0; j < 3; ++j)
        s[j] = stress[j] - mean + 2.0 * G * (deps[j] - dm);
    for (int j = 3; j < 6; ++j)
        s[j] = stress[j] + G * deps[j];
    const double trace = strain[0] + strain[1] + strain[2];
    // The pressure comes from the total strain less the plastic part, not from the old stress,
    // whose mean is dropped above. A trace of -0.01 with h5 = 0.004 and K = 20000 gives 120. h5 is
    // positive for compaction and negative for bulking.
    const double Pt = -K * (trace + h5);
    const DeviatorInvariants inv = deviator_invariants(s);
    const double q = std::sqrt(1.5 * inv.squares);
    // Tensile damage counts only without compression, as if cracks closed under pressure: h3 = 0.6
    // and h4 = 0.5 leave 0.5 for Pt > 0 but 0.2 otherwise.
    const double m = slot(P, kM), intact = (Pt > 0.0 ? 1.0 : 1.0 - h3) * (1.0 - h4);
    const double dfac = m == 1.0 ? intact : std::pow(intact, m);

    double Rt = 1.0;
    // At c3 = -1, cc is 0.5 and Rt is 2 - gamma, so he equals eta1; at c3 = 1, Rt is 1 and he is
    // lowest for gamma < 1. The floor on J2 covers a zero deviator, and the clamp keeps rounding
    // from taking acos out of its range.
    if (gamma != 1.0) {
        const double J2 = std::max(inv.squares, 1.0e-20) / 2.0;
        const double c3 =
            std::clamp(2.598076211353316 * inv.product / (J2 * std::sqrt(J2)), -1.0, 1.0);
        const double cc = std::cos(std::acos(c3) / 3.0);
        Rt = gamma + (1.0 - gamma) / (cc + gamma + (2.0 * cc - 3.0) * cc * gamma);
    }
    const double he = eta1 * Rt / (2.0 - gamma);

    const double fc3 = fc / 3.0;
    const double sc3 = he * (fc3 - ps);
    // The pressure pcap / xi at which the strength at the cap's start reaches sig_ymax; the
    // strength limit thus acts by moving the start of the cap down.
    const double pmax = ((slot(P, kSigYmax) - sc3) / (he * lam) + fc3) / xi;
    const double pcap = xi * std::min(pc, pmax);
    const double d2 = pcap - fc3;
    const double scap = sc3 + he * lam * d2;
    double slim = scap, slope = 0.0, region = 2.0;
    // Three segments that join without a jump: a line that is zero at ps, a power curve from fc /
    // 3 to pcap, and a constant beyond. On the curve z falls from 1 to 0; with lam = 0.5 and z =
    // 0.5 the slope is half of he.
    if (Pt < fc3) {
        slim = std::max(he * (Pt - ps), 0.0);
        slope = he;
        region = 1.0;
    } else if (Pt < pcap) {
        const double z = (pcap - Pt) / d2;
        slim = sc3 + (1.0 - std::pow(z, 1.0 / lam)) * he * lam * d2;
        slope = he * std::pow(z, 1.0 / lam - 1.0);
    }
    // The residual strength as a share of the shifted intact one, at most 1. On the first line
    // slim + he * ps is he * Pt, so zeta is simply xir there, and full damage leaves xir * he *
    // Pt.
    const double zeta =
        Pt > 0.0 && slim + he * ps > 0.0 ? std::min(xir * he * Pt / (slim + he * ps), 1.0) : 0.0;
    const double omega = xiy + (1.0 - xiy) * std::sqrt(h14);
    const double psi = std::min(Pt / pcap, 1.0);
    const double smin = std::min(slim, sc3 + he * lam * (xi * p0 - fc3));

    const bool shear = psi < 1.0 || lambda == 1.0;
    double beta = 0.0, poff = 0.0, sy = 0.0, stop = 0.0, a = 0.0;
    if (shear) {
        // beta is the slope of the damaged surface and poff the pressure where its tensile line
        // falls to zero. Undamaged, poff is ps; at dfac = 0 it is 0 and no tension is carried by
        // the surface. Both forms of sy agree at Pt = 0.
        const double b0 = zeta == 1.0 ? slope * omega : xir * he;
        beta = b0 + dfac * (slope * omega - b0);
        poff = beta > 0.0 ? ps * dfac * slope * omega / beta : 0.0;
        sy = Pt > 0.0 ? std::max(symin, dfac * omega * slim +
                                            (1.0 - dfac) * zeta * std::max(slim + he * ps, 0.0))
                      : std::max(symin, beta * (Pt - poff));
    } else {
        // a is the cap's half-axis in pressure and u the place on it: u = 0.6 leaves e = 0.8 of
        // the strength at the cap's start.
        a = pc - pcap;
        const double u = (Pt - pcap) / a;
        const double e = std::sqrt(std::max(1.0 - u * u, 0.0));
        region = 3.0;
        stop = dfac * omega * scap + (1.0 - dfac) * zeta * (scap + he * ps);
        sy = std::max(symin, e * stop);
    }
    const double Lref = slot(P, kLref);
    // The least softening strain shrinks as the element grows: an element twice L_ref long gets
    // half of epsp_rmin.
    const double rmin = Lref > 0.0 ? Lref * slot(P, kEpspRmin) / h6 : slot(P, kEpspRmin);

    // Rate enhancement at rate r (cap: compression curve only); f keeps its last value when
    // it cannot be evaluated.
    double f = 0.0;
    const bool rated = dfac > 0.0 && (src > 0 || srt > 0);
    // 0 at uniaxial tension (Pt = -ft / 3) and 1 at uniaxial compression (Pt = fc / 3); between
    // them the two rate curves are mixed.
    const double chi = std::clamp((3.0 * Pt + ft) / (ft + fc), 0.0, 1.0);
    const auto enhance = [&](double r) {
        if (!rated) return;
        const double fs = src > 0 ? lookup(src, r) : 0.0;
        const double ft_ = srt > 0 ? lookup(srt, r) : 0.0;
        f = dfac * (chi == 1.0 ? fs : (chi == 0.0 ? ft_ : chi * fs + (1.0 - chi) * ft_));
    };
    const auto hs = [&](double fp) { return 1.0 - psip + psip * (smin + psir * fp) / fc; };
    const auto hardening = [&](double hsv) {
        return std::max({slot(P, kEpspUmin), hsv * slot(P, kEpspU0), 1.0e-10});
    };
    const auto softening = [&](double hsv) {
        // In tension with G_r0 given, the softening strain varies as 1 / h6, so doubling the
        // element length halves it.
        const double er = Pt < 0.0 && Gr0 > 0.0 ? hsv * Gr0 / (fc * h6) : hsv * slot(P, kEpspR0);
        return std::max({rmin, er, 1.0e-10});
    };

    double Pn = Pt, h7 = 0.0, strength = sy, offset = poff;
    const double over = Pt - pcap;
    if (shear && q > sy) {
        // Bisects on the returned stress between sy and q. A higher guess means less plastic
        // strain and so a lower rate; a guess above the strength found at its own rate lowers U,
        // otherwise L rises.
        double L = sy, U = q, best = kNoError, phi = 1.0, best_rate = 0.0, best_sigma = sy;
        for (int pass = 0; pass < kPasses && best > 1.0e-5; ++pass) {
            const double sm = 0.5 * (L + U);
            const double dp = (q - sm) / (3.0 * G);
            enhance(dp / dt);
            // The rate term moves the tensile apex from poff down by f / beta, and phi fades that
            // term to zero over the same distance, for example to 0.5 halfway.
            const double doff = beta > 0.0 ? f / beta : 0.0;
            if (Pt > poff)
                phi = 1.0;
            else if (doff > 0.0)
                phi = std::max((Pt - poff + doff) / doff, 0.0);
            const double pass_offset = poff - doff;
            // Without a rate term and with hardening complete the strength is sy itself, so the
            // return is exact and needs no search.
            if (f == 0.0 && h14 >= 1.0) {
                best_sigma = sy;
                best_rate = (q - sy) / (3.0 * G * dt);
                offset = pass_offset;
                break;
            }
            double sd = sy + phi * f;
            if (h14 < 1.0) {
                const double h14t = std::min(h14 + dp / hardening(hs(phi * f)), 1.0);
                sd = (xiy + (1.0 - xiy) * std::sqrt(h14t)) * slim + phi * f;
            }
            const double e = std::min(std::abs(sm - sd), std::abs(U - L)) / (q - sy);
            if (e < best) {
                best = e;
                best_rate = dp / dt;
                best_sigma = sm;
                offset = pass_offset;
            }
            if (sm > sd)
                U = sm;
            else
                L = sm;
        }
        const double sigma = best_sigma;
        double dPb = 0.0;
        if (bulking > 0.0 && omega == 1.0 && bcap > -h5 && beta > 0.0 && Pt > 0.0) {
            // x is the pressure rise that leaves the elastic energy, q * q / (6 G) + P * P / (2
            // K), unchanged after the return; using g for the bulking factor gives dPb = x, so the
            // smaller of the two cannot add energy. The other factors fade bulking out towards the
            // cap and as h5 nears -bcap.
            const double D = beta * beta * K + 3.0 * G;
            const double b = (2.0 * beta * K * sigma + 6.0 * G * Pt) / (2.0 * D);
            const double x = std::sqrt(b * b + (q * q - sigma * sigma) * K / D) - b;
            const double g = x / ((q - sigma - x * beta) * beta);
            const double bk = std::min(bulking, g) * std::min((pcap - Pt) / d2, 1.0) *
                              std::min(1.0 + h5 / bcap, 1.0);
            dPb = (q - sigma) * beta * bk / (bk * beta * beta + 1.0);
        }
        const double dp = (q - sigma - beta * dPb) / (3.0 * G);
        const double scale = std::max(1.0 - 3.0 * G * dp / q, 0.0);
        for (double& v : s)
            v *= scale;
        Pn = Pt + dPb;
        h1 += dp;
        h5 = std::max(h5 - dPb / K, -bcap);
        h7 = best_rate;
        strength = sigma;
        const double hsv = hs(phi * f);
        // Hardening comes first, and a step that completes it does no damage with what is left of
        // dp. After that the sign of the new pressure picks tensile or compressive damage.
        if (h14 < 1.0) {
            h14 = std::min(h14 + dp / hardening(hsv), 1.0);
        } else if (Pn < 0.0) {
            if (h3 < 1.0) h3 = std::min(h3 + dp / softening(hsv), 1.0);
            if (nearest(slot(P, kHtsCut)) == 1 && Pn <= offset) h3 = 1.0;
        } else if (h4 < 1.0) {
            const double er = softening(hsv);
            h12 = std::min(h12 + dp / er, 1.0);
            h4 = std::min(h4 + dp / er, 1.0);
        }
    } else if (!shear && std::sqrt((q / stop) * (q / stop) + (over / a) * (over / a)) > 1.0) {
        const double F = std::sqrt((q / stop) * (q / stop) + (over / a) * (over / a));
        double L = 1.0, U = F, best = kNoError, best_t = F, best_rate = 0.0;
        for (int pass = 0; pass < kPasses && best > 1.0e-5; ++pass) {
            // t divides both q and the pressure beyond pcap, a radial return: t = 2 removes half
            // of each. The cap is formed again at every guess from the compaction it implies,
            // since dv raises the crush pressure.
            const double t = 0.5 * (L + U);
            const double dd = (1.0 - 1.0 / t) * q / (3.0 * G);
            const double dv = (1.0 - 1.0 / t) * over / K;
            const double r = std::sqrt(dd * dd + dv * dv) / dt;
            if (src > 0 && dfac > 0.0) f = lookup(src, r) * dfac;
            double sd = stop + f;
            if (h14 < 1.0) {
                const double h14t = std::min(h14 + dd / hardening(hs(f)), 1.0);
                sd = (xiy + (1.0 - xiy) * std::sqrt(h14t)) * scap + f;
            }
            const double an = lookup(cmp, h2 + dv) - pcap + f;
            const double Ft = std::sqrt((q / sd) * (q / sd) + (over / an) * (over / an));
            const double e = std::min(std::abs(t - Ft), std::abs(U - L));
            if (e < best) {
                best = e;
                best_t = t;
                best_rate = r;
            }
            if (t > Ft)
                U = t;
            else
                L = t;
        }
        const double t = best_t;
        for (double& v : s)
            v /= t;
        Pn = pcap + over / t;
        const double dd = (1.0 - 1.0 / t) * q / (3.0 * G);
        double dv = (1.0 - 1.0 / t) * over / K;
        const double hsv = hs(f);
        if (dv > 0.0) {
            // For lambda = 0.9, epsL = 0.1 and dv = 0.02 the sum is 1.1, so dv is cut to 0.01.
            if (lambda + dv / epsL > 1.0) {
                // Clipped at full compaction: the pressure of the compaction actually taken.
                dv = (1.0 - lambda) * epsL;
                Pn = -K * (trace + h5 + dv);
            }
            h2 += dv;
            h5 += dv;
        }
        h1 += dd;
        h7 = best_rate;
        strength = sy;
        // Crushing damages at once, while the softening share waits for full hardening. The two
        // combine as a root of squares: 0.3 and 0.4 give 0.5.
        if (h4 < 1.0) {
            h11 = std::min(h11 + dv / epsL, 1.0);
            if (h14 < 1.0)
                h14 = std::min(h14 + dd / hardening(hsv), 1.0);
            else
                h12 = std::min(h12 + dd / softening(hsv), 1.0);
            h4 = std::min(std::sqrt(h11 * h11 + h12 * h12), 1.0);
        } else if (h14 < 1.0) {
            h14 = std::min(h14 + dd / hardening(hsv), 1.0);
        }
    }

    // Without erosion the pressure is held at the apex: offset = -3 and Pn = -5 give -3.
    const double p = erode == 0 && Pn < offset && psi < 1.0 ? offset : Pn;
    for (int j = 0; j < 3; ++j)
        stress[j] = s[j] - p;
    for (int j = 3; j < 6; ++j)
        stress[j] = s[j];
    if (stepping) {
        for (int j = 0; j < 3; ++j)
            stress[j] -= qv;
        h[h_::kBulkViscosity - 1] = qv;
    }
    // A point fully damaged in tension keeps its deviator but loses any mean tension; compression
    // is still carried.
    if (erode == 0 && h3 >= 1.0) {
        const double pm = -(stress[0] + stress[1] + stress[2]) / 3.0;
        if (pm < 0.0)
            for (int j = 0; j < 3; ++j)
                stress[j] += pm;
    }
    if (erode == 2 && (h4 >= 1.0 || h3 >= 1.0)) {
        flag = 1;
    }
    // A step of no length has no strain rate: dividing by it would put inf or NaN in the stress.
    if (later && stepping) {
        for (int j = 0; j < 3; ++j)
            rate[j] = deps[j] / dt;
        // The shear entries of deps are engineering strains, as G * deps in the trial shows, hence
        // the half. The rate kept here is what the next call takes off again.
        for (int j = 3; j < 6; ++j)
            rate[j] = 0.5 * deps[j] / dt;
        for (int j = 0; j < 6; ++j)
            stress[j] += c * rate[j];
    }

    h[h_::kPlasticStrain - 1] = h1;
    h[h_::kCompaction - 1] = h2;
    h[h_::kTensileDamage - 1] = h3;
    h[h_::kCompressiveDamage - 1] = h4;
    h[h_::kVolumetricPlastic - 1] = h5;
    h[h_::kPlasticRate - 1] = h7;
    h[h_::kDamage - 1] = std::max(h3, h4);
    h[h_::kTotalPlastic - 1] = h1 + h2;
    h[h_::kCompactionDamage - 1] = h11;
    h[h_::kSofteningDamage - 1] = h12;
    h[h_::kStrength - 1] = strength;
    h[h_::kHardening - 1] = h14;
    h[h_::kRegion - 1] = region;
}

} // namespace tervane::mm_concrete_body
