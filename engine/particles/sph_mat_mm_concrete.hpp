/*
 * Advances one concrete particle by one step on a pressure-dependent surface that can crush,
 * harden and lose strength. The compaction in slot 18 fixes the crush pressure and the bulk
 * modulus; trial pressure and yield surface follow from them. Below the cap pressure, or once
 * compaction is complete, a bisection over the stress level returns the deviator. Otherwise a
 * bisection over a common divisor shrinks deviator and pressure together. Both searches look for a
 * strength consistent with the strain rate that it causes. Hardening must be complete before shear
 * flow adds damage.
 */
#pragma once
// SPH particle body of the MM concrete (type 61): compaction by a crush curve, a Lode-dependent
// shear line with a power-law transition to an elliptic cap, hardening, tension and compression
// damage, residual strength, rate enhancement by two curves solved by bisection, and bulking.
// Compiled by g++ and nvcc.

#include "particles/sph_mat_common.hpp"

namespace tervane::sph_models {

struct MmConcreteParams {
    float density, K_0, K_L;
    std::int32_t cid_cmp;
    float f_t, f_c, xi, lambda, gamma, xi_y, xi_r, epsp_u0, epsp_r0, psi_p, psi_r, epsp_umin;
    float epsp_rmin, m, bulking, bulking_cap;
    std::int32_t cid_src, cid_srt;
    float sig_ymin, sig_ymax, hts_cut, p_0, p_L, eps_L, p_s, eta1, shear, dt;
};

// f counts from 1 and P from 0, so the compaction curve is parameter 9 and the two rate curves are
// 26 and 27.
inline MmConcreteParams mm_concrete_params(const double* P, double dt) {
    const auto f = [P](int k) { return static_cast<float>(P[k - 1]); };
    MmConcreteParams c{};
    c.density = f(1);
    c.K_0 = f(7);
    c.K_L = f(8);
    c.cid_cmp = curve_index_of(P[8]);
    c.f_t = f(10);
    c.f_c = f(11);
    c.xi = f(12);
    c.lambda = f(13);
    c.gamma = f(14);
    c.xi_y = f(15);
    c.xi_r = f(16);
    c.epsp_u0 = f(17);
    c.epsp_r0 = f(18);
    c.psi_p = f(19);
    c.psi_r = f(20);
    c.epsp_umin = f(21);
    c.epsp_rmin = f(22);
    c.m = f(23);
    c.bulking = f(24);
    c.bulking_cap = f(25);
    c.cid_src = curve_index_of(P[25]);
    c.cid_srt = curve_index_of(P[26]);
    c.sig_ymin = f(29);
    c.sig_ymax = f(30);
    c.hts_cut = f(35);
    c.p_0 = f(37);
    c.p_L = f(38);
    c.eps_L = f(39);
    c.p_s = f(40);
    c.eta1 = f(41);
    c.shear = f(197);
    c.dt = static_cast<float>(dt);
    return c;
}

template <class Curve>
TV_HD Outcome mm_concrete_update(const Item& it, const MmConcreteParams& c, Curve curve) {
    const float G = c.shear, dt = c.dt;
    float H = it.h(15), Dt = it.h(5), Dc = it.h(6);
    float s[6];
    // The mean is not removed here, so the stored stress and the strain increment must already be
    // deviatoric.
    trial(it, G, s, false);
    // Compaction used up so far, capped at exactly 1 so that the equality tests on cmp hold.
    const float cmp = static_cast<float>(dmin_(1.0, double(it.h(18)) / c.eps_L));
    float pc;
    if (cmp == 0.0f)
        pc = c.p_0;
    else if (cmp == 1.0f)
        pc = c.p_L;
    else
        pc = c.cid_cmp >= 0 ? static_cast<float>(curve(c.cid_cmp, double(it.h(18)))) : c.p_0;
    // Stiffness follows the crush pressure: K_0 = 20, K_L = 40, p_0 = 50, p_L = 850 and pc = 250
    // give 20 + 20 * 200/800 = 25.
    const float K = c.K_0 + (c.K_L - c.K_0) * (pc - c.p_0) / (c.p_L - c.p_0);
    const float ev = it.h(7) + it.dv;
    // Pressure is formed from total strain. Slot 8 offsets it by the permanent volume change, so
    // unloading follows K from the compacted state.
    float p = -K * (it.h(8) + ev);
    float q = mises(s);
    // The usual exponent 1 takes the intact fraction as it is: powf(x, 1) returns x exactly, so
    // skipping the two calls leaves every result as it was.
    const auto intact = [&c](float x) { return c.m == 1.0f ? x : std::pow(x, c.m); };
    float w = intact(1.0f - Dc);
    // Tension damage weakens the particle only while it is not compressed. With m = 1, Dc = 0.2
    // and Dt = 0.5, w is 0.8 under pressure and 0.4 otherwise.
    if (p <= 0.0f) w *= intact(1.0f - Dt);

    float rL = 1.0f;
    if (c.gamma != 1.0f) {
        double pr[3];
        principal(s, pr);
        const double J = dmax_(pr[0] * pr[0] + pr[1] * pr[1] + pr[2] * pr[2], 1e-20) / 2.0;
        const double c3 =
            dmax_(-1.0, dmin_(1.0, 2.598076 * pr[0] * pr[1] * pr[2] / std::pow(J, 1.5)));
        // ct runs from 1 on the tensile meridian, where rL = 1, to 0.5 on the compressive one,
        // where rL = 2 - gamma.
        const double ct = std::cos(std::acos(c3) / 3.0);
        rL = static_cast<float>(c.gamma +
                                (1.0 - c.gamma) / (c.gamma * ct * (2.0 * ct - 3.0) + ct + c.gamma));
    }
    // Dividing by 2 - gamma makes eta1 the slope on the compressive meridian. With gamma = 0.6 the
    // tensile slope is eta1 / 1.4, about 0.71 eta1.
    const float k = rL * c.eta1 / (2.0f - c.gamma);
    const float kr = c.xi_r * k;
    const float p3 = c.f_c / 3.0f;
    const float y3 = k * (p3 - c.p_s);
    const float pcap = c.xi * fmin_(pc, (k * (c.sig_ymax - y3) / c.lambda + p3) / c.xi);
    const float kl = k * c.lambda;
    const float ycap = y3 + kl * (pcap - p3);
    float yi, kt;
    if (double(p) < double(p3)) {
        yi = fmax_(0.0f, k * (p - c.p_s));
        kt = k;
    } else {
        kt = 0.0f;
        yi = ycap;
        if (p < pcap) {
            // The power law leaves the straight line at p3 with the same slope k and reaches ycap
            // at x = 1. For lambda = 0.5 and x = 0.5 it has covered 1 - 0.5^2 = 0.75 of the rise.
            // kt is its derivative with respect to p.
            const float x = (p - p3) / (pcap - p3);
            yi = y3 + kl * (pcap - p3) * (1.0f - std::pow(1.0f - x, 1.0f / c.lambda));
            kt = k * std::pow(1.0f - x, 1.0f / c.lambda - 1.0f);
        }
    }
    // Surface moved by k * p_s, which leaves k * p on the straight part: the strength without
    // cohesion, used for damaged material.
    const float yo = fmax_(0.0f, k * c.p_s + yi);
    const float yc = k * c.p_s + ycap;
    const float fr = (p > 0.0f && yo > 0.0f) ? fmin_(1.0f, kr * p / yo) : 0.0f;
    const float ya = fmin_(yi, kl * (c.xi * c.p_0 - p3) + y3);
    const float sH = std::sqrt(H);
    // Hardening multiplier, from xi_y at H = 0 to 1 at H = 1. With H = 0.25 and xi_y = 0.6 it is
    // 0.5 * 0.6 + 0.5 = 0.8.
    const float hf = (1.0f - sH) * c.xi_y + sH;

    // Fully compacted material has no cap left, so it stays on the shear surface at any pressure.
    const bool shear_region = cmp == 1.0f || p < pcap;
    float ys, yr, b = 0.0f, pi = 0.0f;
    if (shear_region) {
        ys = yi * hf;
        yr = yo * fr;
        const float ktp = kt * hf;
        b = w * ktp + (1.0f - w) * (fr < 1.0f ? kr : ktp);
        pi = b > 0.0f ? w * ktp * c.p_s / b : 0.0f;
    } else {
        // Elliptic cap: u is 0 at pcap and 1 at the crush pressure, where the strength has dropped
        // to zero. The maximum guards the root for pressures beyond pc.
        const float u = (p - pcap) / (pc - pcap);
        const float e = std::sqrt(fmax_(0.0f, 1.0f - u * u));
        ys = ycap * hf * e;
        yr = yc * fr * e;
    }
    const float sy =
        p > 0.0f ? fmax_(c.sig_ymin, w * ys + (1.0f - w) * yr) : fmax_(c.sig_ymin, b * (p - pi));
    const float yq = p > 0.0f ? (1.0f - w) * yc * fr + w * ycap * hf : 0.0f;

    // Rate enhancement and its damaged value at rate r.
    const float a_mix = fmax_(0.0f, fmin_(1.0f, (c.f_t + 3.0f * p) / (c.f_t + c.f_c)));
    // The compression curve applies from p = f_c/3 upwards and the tension curve from p = -f_t/3
    // downwards, with a linear blend between. At p = 0 with f_t = 4 and f_c = 36 the compression
    // share is 0.1.
    const auto Rw = [&](double r) -> float {
        if (w == 0.0f) return 0.0f;
        double R;
        if (a_mix == 1.0f)
            R = c.cid_src >= 0 ? curve(c.cid_src, r) : 0.0;
        else if (a_mix == 0.0f)
            R = c.cid_srt >= 0 ? curve(c.cid_srt, r) : 0.0;
        else
            R = (c.cid_src >= 0 ? curve(c.cid_src, r) : 0.0) * a_mix +
                (c.cid_srt >= 0 ? curve(c.cid_srt, r) : 0.0) * (1.0f - a_mix);
        return static_cast<float>(w * R);
    };
    // Scales the strain limits with the available strength; psi_p = 0 switches this off and gives
    // 1.
    const auto g_of = [&](float rw) {
        return 1.0f - c.psi_p + c.psi_p * (rw * c.psi_r + ya) / c.f_c;
    };
    // The lower limit of 1e-10 keeps the divisions by this strain defined.
    const auto u_strain = [&](float g) { return fmax_(1e-10f, fmax_(c.epsp_umin, c.epsp_u0 * g)); };

    float level = sy, rate = it.h(9), yield_out = sy;
    if (shear_region && q > sy) {
        const bool no_rate = c.cid_src < 0 || (w == 0.0f && c.cid_srt < 0);
        float L = sy, ps = pi, rw = 0.0f;
        if (!no_rate && dt > 0.0f) {
            float lo = sy, hi = q, f = 1.0f;
            float bestE = 3.0e38f, bestL = sy, bestPs = pi, bestRw = 0.0f, bestR = rate;
            bool plain = false;
            for (int pass = 0; pass < 100; ++pass) {
                // A higher level leaves less plastic strain, hence a lower rate and, with a rising
                // rate curve, a lower strength Y. Comparing Y with the level therefore tells which
                // half to keep.
                const float Lp = 0.5f * (lo + hi);
                const float dep = (q - Lp) / (3.0f * G);
                const float r = dep / dt;
                const float rwp = Rw(r);
                const float psp = b > 0.0f ? pi - rwp / b : pi;
                if (pi < p)
                    f = 1.0f;
                else if (pi > psp)
                    f = fmax_(0.0f, (p - psp) / (pi - psp));
                const float g = g_of(rwp * f);
                float Y;
                if (H >= 1.0f) {
                    if (rwp == 0.0f) {
                        // Fully hardened and without rate gain there is nothing to solve: the
                        // level stays at sy and slot 9 keeps its rate.
                        plain = true;
                        break;
                    }
                    Y = rwp * f + ys;
                } else {
                    const float t = std::sqrt(fmin_(1.0f, dep / u_strain(g) + H));
                    Y = rwp * f + yi * ((1.0f - t) * c.xi_y + t);
                }
                const float err = fmin_(std::fabs(Lp - Y), std::fabs(hi - lo)) / (q - sy);
                // The best pass is kept, since the last one need not be the closest if the loop
                // runs out.
                if (err < bestE) {
                    bestE = err;
                    bestL = Lp;
                    bestPs = psp;
                    bestRw = rwp;
                    bestR = r;
                }
                if (err < 1e-5f) break;
                if (Y < Lp)
                    hi = Lp;
                else
                    lo = Lp;
            }
            if (!plain) {
                L = bestL;
                ps = bestPs;
                rw = bestRw;
                rate = bestR;
            }
        }
        const float dl = q - L;
        const float g = g_of(rw);
        float dvb = 0.0f;
        if (p > 0.0f && hf == 1.0f && c.bulking > 0.0f && b > 0.0f && c.bulking_cap > -it.h(8)) {
            const float A = b * b * K + 3.0f * G;
            const float B = (K * 2.0f * b * L + 6.0f * G * p) / (2.0f * A);
            const float x = std::sqrt(B * B + K * (q * q - L * L) / A) - B;
            const float z = fmin_(c.bulking, x / (b * (dl - b * x))) *
                            fmin_(1.0f, 1.0f - (p - p3) / (pcap - p3)) *
                            fmin_(1.0f, 1.0f + it.h(8) / c.bulking_cap);
            dvb = dl * b * z / (b * b * z + 1.0f);
        }
        const float dep = (dl - b * dvb) / (3.0f * G);
        // Radial return. Without bulking this is L/q: a trial stress of 30 and a level of 24 scale
        // the deviator by 0.8.
        const float sc = static_cast<float>(dmax_(0.0, 1.0 - 3.0 * double(G) * dep / q));
        scale6(s, sc);
        p -= dvb;
        it.h(11) += dep * q * sc;
        it.h(17) += dep;
        it.h(8) = -fmin_(dvb / K - it.h(8), c.bulking_cap);
        // A step that starts with H below 1 only hardens, even if it reaches 1; damage begins with
        // the next yielding step.
        if (H < 1.0f) {
            H = fmin_(1.0f, dep / u_strain(g) + H);
        } else {
            const float er = fmax_(c.epsp_rmin, c.epsp_r0 * g);
            if (p < 0.0f && Dt < 1.0f)
                Dt = (p <= ps && c.hts_cut == 1.0f) ? 1.0f
                                                    : fmin_(1.0f, Dt + dep / fmax_(1e-10f, er));
            if (p >= 0.0f && Dc < 1.0f) {
                it.h(20) = fmin_(1.0f, it.h(20) + dep / fmax_(1e-10f, er));
                Dc = fmin_(1.0f, Dc + dep / fmax_(1e-10f, er));
            }
        }
        level = L;
        yield_out = L;
        pi = ps;
    } else if (!shear_region) {
        // Distance from the cap centre at pcap on the q = 0 axis, measured in cap radii; above 1
        // the trial state lies outside.
        const float r0 = std::sqrt(((p - pcap) / (pc - pcap)) * ((p - pcap) / (pc - pcap)) +
                                   (yq > 0.0f ? (q / yq) * (q / yq) : 0.0f));
        if (r0 > 1.0f && yq > 0.0f && dt > 0.0f) {
            float lo = 1.0f, hi = r0, bestE = 3.0e38f, bestT = r0;
            for (int pass = 0; pass < 100; ++pass) {
                // t divides both q and p - pcap, so t = 1.25 brings q = 100 down to 80 and assigns
                // the other 20 to plastic strain. The solution is the t that equals the distance f
                // on the enhanced cap.
                const float t = 0.5f * (lo + hi);
                const float dep = (1.0f - 1.0f / t) * q / (3.0f * G);
                const float dv = -(p - pcap) * (1.0f - 1.0f / t) / K;
                const float r = std::sqrt(dv * dv + dep * dep) / dt;
                const float rwp = (w > 0.0f && c.cid_src >= 0)
                                      ? static_cast<float>(w * curve(c.cid_src, r))
                                      : 0.0f;
                float Y = yq;
                if (H < 1.0f) {
                    const float g = g_of(rwp);
                    const float tp = std::sqrt(fmin_(1.0f, dep / u_strain(g) + H));
                    Y = ycap * ((1.0f - tp) * c.xi_y + tp);
                }
                // dv is negative in compaction, so the crush pressure is taken at the larger
                // compaction this pass would produce.
                const float pn = c.cid_cmp >= 0
                                     ? static_cast<float>(curve(c.cid_cmp, double(it.h(18)) - dv))
                                     : pc;
                const float f =
                    std::sqrt((q / (rwp + Y)) * (q / (rwp + Y)) +
                              ((p - pcap) / (rwp + pn - pcap)) * ((p - pcap) / (rwp + pn - pcap)));
                const float err = fmin_(std::fabs(t - f), hi - lo);
                if (err < bestE) {
                    bestE = err;
                    bestT = t;
                    rate = r;
                }
                if (err < 1e-5f) break;
                if (f < t)
                    hi = t;
                else
                    lo = t;
            }
            const float t = bestT;
            const float dep = (1.0f - 1.0f / t) * q / (3.0f * G);
            float dv = -(p - pcap) * (1.0f - 1.0f / t) / K;
            const float rwp = (w > 0.0f && c.cid_src >= 0)
                                  ? static_cast<float>(w * curve(c.cid_src, rate))
                                  : 0.0f;
            const float g = g_of(rwp);
            scale6(s, 1.0f / t);
            p = (p - pcap) / t + pcap;
            it.h(11) += (q / t) * dep;
            if (dv < 0.0f) {
                // Only the compaction still available may be used: eps_L = 0.1 and cmp = 0.9 leave
                // 0.01. When the limit applies, p is recomputed elastically from it so that it
                // agrees with the update of slot 8.
                const float lim = -(1.0f - cmp) * c.eps_L;
                if (dv < lim) {
                    dv = lim;
                    p = -K * (it.h(8) + ev + (1.0f - cmp) * c.eps_L);
                }
                it.h(18) -= dv;
                it.h(8) = -(dv - it.h(8));
                it.h(11) -= p * dv;
            }
            if (Dc < 1.0f) it.h(19) = fmin_(1.0f, it.h(19) - dv / c.eps_L);
            it.h(17) += dep;
            if (H < 1.0f)
                H = fmin_(1.0f, dep / u_strain(g) + H);
            else if (Dc < 1.0f)
                it.h(20) =
                    fmin_(1.0f, it.h(20) + dep / fmax_(1e-10f, fmax_(c.epsp_rmin, c.epsp_r0 * g)));
            // Compaction and shear shares combine as a root of squares: 0.3 and 0.4 give 0.5.
            if (Dc < 1.0f) Dc = fmin_(1.0f, std::sqrt(it.h(19) * it.h(19) + it.h(20) * it.h(20)));
        }
    }
    (void)level;
    for (int k6 = 0; k6 < 6; ++k6)
        it.s(k6) = s[k6];
    *it.pressure = (p < pcap && p < pi) ? pi : p;
    it.h(0) = it.h(18) + it.h(17);
    it.h(1) = q;
    it.h(2) = fmax_(Dt, Dc);
    it.h(4) = yield_out;
    it.h(5) = Dt;
    it.h(6) = Dc;
    it.h(7) = ev;
    it.h(9) = rate;
    it.h(15) = H;
    // Damage reduces the strength but does not switch the particle off.
    return {};
}

} // namespace tervane::sph_models
