/*
 * Advances the stress state of one particle by one step for three material models, starting from
 * its strain increment and its numbered history slots. Each update reads the old slots first,
 * builds a trial deviatoric stress (stiffness or viscosity times strain), limits it by yield or
 * shear limit, and works out pressure on its own, positive in compression. Damage then decides
 * whether the stress is stored or zeroed. The updates agree on most slot numbers: 1 for equivalent
 * stress, 2 for damage, 7 for volumetric strain, 11 for accumulated work. Slot 15 differs between
 * the fluid and Johnson-Cook updates, so a slot cannot be reassigned in one model alone.
 */
#pragma once
// The per-particle bodies of the fluid, Johnson-Cook and metal SPH models and their constant
// records, compiled by g++ and by nvcc: the host SPH step calls them through sph_kernels.hpp,
// the device particle stage through its launchers.

#include "particles/sph_mat_common.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane {

// Material constants of one group, from the parameter block (positions from 1 at P[k - 1]).
struct SphFluidParams {
    float density, bulk, viscosity, cutoff, shear_stiffness, shear_limit, viscosity_scale;
    // s and gamma also select the pressure law: s zero gives the linear law with cutoff, both
    // nonzero the shared compression law, and s alone a power law with s as exponent.
    float s, gamma, dt;
};
struct SphJcParams {
    float density, a, b, n, c, m, t0, tm, eps0, rate_offset, d, e, softening_limit;
    float shear, bulk, heat_capacity, heat_fraction;
    std::int32_t damage_type, failure_type;
    // The meaning of the entries depends on damage_type: case 1 reads all nine, case 2 uses them
    // as thresholds and exponents, and case 5 reads only entries 3 and 4.
    float dc[9];
    float dt;
};
struct SphMetalParams {
    float density;
    std::int32_t yield_curve; // from 1; 0 none
    float c, eps0, m, t0, tm, s0, s1, mu, softening_limit, residual;
    float shear, bulk, compression, energy, heat_capacity, heat_fraction;
    std::int32_t damage_type;
    float dc[9];
    float dt;
};

// The nonlinear compression law shared by the metal and fluid models: pressure p and stored
// energy E from the previous pressure, the increment dv, the strain ev and the stored energy.
TV_HD inline void sph_compression_law(double p_prev, double dv, double ev, double K, double s,
                                      double gamma, double E_old, float& p, double& E) {
    // Relative compression, positive when the accumulated strain is negative: ev = -0.1 gives mu =
    // 0.105.
    const double mu = std::exp(-ev) - 1.0;
    if (mu > 0.0) {
        // The work of the increment is split in two halves, the first with the old pressure and
        // the second with the predicted one. Each half raises the pressure through gamma and goes
        // into the stored energy.
        const double w1 = -0.5 * dv * p_prev;
        // The floors keep the divisions below finite and positive when strong compression brings s
        // * mu close to or past 1.
        const double a = std::max(0.01, 1.0 - s * mu);
        const double b = std::max(0.01, 1.0 - 0.5 * gamma * mu);
        const double g = b * (2.0 * s * mu / a + b) / (a * a);
        const double p1 = p_prev + gamma * w1 - (1.0 + mu) * dv * std::min(9.0, g) * K;
        const double w2 = -0.5 * dv * p1;
        p = static_cast<float>(p1 + gamma * w2);
        E = std::max(0.0, E_old + w1 + w2);
    } else {
        // In tension the pressure follows the total strain linearly, ignoring p_prev, and the
        // stored energy restarts from zero.
        p = static_cast<float>(K * mu);
        E = 0.0;
    }
}

// Largest principal value of a symmetric tensor (xx, yy, zz, xy, yz, zx).
TV_HD inline double sph_principal_max(const float* s) {
    // Closed-form solution from the invariants. For (3, 0, 0, 0, 0, 0) the mean is 1, J2 is 3, J3
    // is 2 and the angle is 0, giving 1 + 2 = 3.
    const double I1 = double(s[0]) + s[1] + s[2];
    const double m = I1 / 3.0;
    const double a = s[0] - m, b = s[1] - m, c = s[2] - m;
    const double xy = s[3], yz = s[4], zx = s[5];
    const double J2 = 0.5 * (a * a + b * b + c * c) + xy * xy + yz * yz + zx * zx;
    // A purely hydrostatic tensor has no deviator, and the division by J2 below would fail.
    if (!(J2 > 0.0)) return m;
    const double J3 = a * (b * c - yz * yz) - xy * (xy * c - yz * zx) + zx * (xy * yz - b * zx);
    // Rounding can push the cosine slightly outside [-1, 1], where acos returns NaN.
    const double c3 = std::clamp(1.5 * std::sqrt(3.0) * J3 / std::pow(J2, 1.5), -1.0, 1.0);
    const double theta = std::acos(c3) / 3.0;
    return m + 2.0 * std::sqrt(J2 / 3.0) * std::cos(theta);
}

namespace sph_models {

// Equals the von Mises stress only when the normal components sum to zero, which is why the
// Johnson-Cook and metal updates call deviatoric() first. A lone shear of 10 gives 17.3.
TV_HD inline double vm6(const float* s) {
    const double n = double(s[0]) * s[0] + double(s[1]) * s[1] + double(s[2]) * s[2];
    const double t = double(s[3]) * s[3] + double(s[4]) * s[4] + double(s[5]) * s[5];
    return std::sqrt(1.5 * n + 3.0 * t);
}

TV_HD inline void deviatoric(float* s) {
    const float m = (s[0] + s[1] + s[2]) / 3.0f;
    for (int k = 0; k < 3; ++k)
        s[k] -= m;
}

TV_HD inline bool fluid_viscous(const SphFluidParams& c) {
    return c.viscosity > 0.0f || c.shear_stiffness > 0.0f;
}

// Computes pressure by one of three laws, adds a viscous pressure, then sets the shear stress from
// strain rate and accumulated strain. Once damage reaches 1 the shear block is skipped, so the
// zeroed stress is left alone while pressure goes on acting.
TV_HD inline Outcome fluid_update(const Item& it, const SphFluidParams& c) {
    Outcome out_;
    const float dv = it.dv;
    const float ev = it.h(7) + dv;
    // The stored pressure includes the viscous part of the last step; slot 12 remembers it so that
    // the laws start from the static pressure.
    const float p_prev = (*it.pressure) - it.h(12);
    const float radius = it.radius;
    const float K = c.bulk;
    float Kt = K;
    float eacc[6] = {};
    float de[6];
    for (int k = 0; k < 6; ++k)
        de[k] = it.e(k);
    if (c.shear_stiffness > 0.0f) {
        for (int k = 0; k < 6; ++k)
            eacc[k] = it.aux[k * it.as] = it.aux[k * it.as] + de[k];
    }
    float p = 0.0f;
    double E = 0.0;
    // Strain at which the linear law first hit the cutoff, zero until then. A particle that cut
    // off at 0.01 and stretched to 0.05 stays at the cutoff when pushed back to 0.03, and only
    // regains pressure once the strain is down to 0.01.
    float& cav = it.h(15);
    if (c.s == 0.0f) {
        p = p_prev - K * dv;
        if (p < c.cutoff || (cav > 0.0f && ev > cav)) {
            if (cav == 0.0f) cav = ev;
            p = c.cutoff;
        }
        p = std::max(p, c.cutoff);
        E = double(p) * p / (2.0 * K);
    } else if (c.gamma != 0.0f) {
        const float mu = std::exp(-ev) - 1.0f;
        if (mu > 0.0f)
            sph_compression_law(p_prev, dv, ev, K, c.s, c.gamma, it.h(10), p, E);
        else
            p = std::max(mu * K, c.cutoff);
    } else {
        const float g = c.s;
        const float r = std::exp(-ev);
        const float ig = 1.0f / g;
        // Beyond this ratio the power term stays at 10 and pressure grows linearly, continuous at
        // the join. With g = 7 the switch comes at a ratio of 1.389, where p = 9K / 7.
        const float rc = ig == 0.0f ? 1.0f : std::pow(10.0f, ig);
        const float t = std::pow(std::min(r, rc), g);
        // The stiffened modulus feeds the sound speed in the viscous pressure below.
        Kt = t * K;
        p = std::max((t - 1.0f) * K / g, c.cutoff);
        if (r > rc) p += 10.0f * K * (r - rc);
        E = it.h(10) - 0.5f * dv * p - 0.5f * dv * p_prev;
    }
    const float dt = c.dt;
    const float rate = dt > 1e-19f ? dv / dt : 0.0f;
    // Positive in compression, negative in expansion; the quadratic term acts in compression only.
    float qv = -rate * c.density * radius *
               (1.5f * radius * std::max(-rate, 0.0f) + 0.12f * std::sqrt(Kt / c.density));
    if (c.viscosity_scale > 0.0f) qv *= c.viscosity_scale;
    float q = 0.0f;
    float D = it.h(2);
    if (fluid_viscous(c) && D < 1.0f && double(dt) > 1e-19) {
        float s[6];
        // The stress is rebuilt in full each step, a viscous part from this increment plus an
        // elastic part from the accumulated strain, so the old stress is not read.
        const float k = 2.0f * c.viscosity / dt;
        for (int j = 0; j < 6; ++j) {
            s[j] = k * de[j];
            if (c.shear_stiffness > 0.0f) s[j] += 2.0f * c.shear_stiffness * eacc[j];
        }
        q = static_cast<float>(vm6(s));
        if (c.shear_limit > 0.0f && q > c.shear_limit) {
            D = 1.0f;
            for (int k = 0; k < 6; ++k)
                it.s(k) = 0.0f;
        } else {
            for (int k = 0; k < 6; ++k)
                it.s(k) = s[k];
        }
    }
    (*it.pressure) = p + qv;
    it.h(1) = q;
    it.h(2) = D;
    it.h(7) = ev;
    it.h(10) = static_cast<float>(std::max(0.0, E));
    // Trapezoidal work of the viscous pressure. It needs the previous value in slot 12, so it must
    // run before that slot is overwritten.
    it.h(11) = static_cast<float>(it.h(11) - 0.5f * it.h(12) * dv - 0.5 * double(qv) * dv);
    it.h(12) = qv;
    return out_;
}

// Takes an elastic trial stress, scales it back to a yield stress that depends on plastic strain,
// rate and temperature, then accumulates damage. Pressure comes from the total volumetric strain
// plus the offset in slot 8, not from the previous pressure.
TV_HD inline Outcome jc_update(const Item& it, const SphJcParams& c) {
    Outcome out_;
    const float G = c.shear, K = c.bulk, dt = c.dt;
    float de[6];
    for (int k = 0; k < 6; ++k)
        de[k] = it.e(k);
    float old[6];
    for (int k = 0; k < 6; ++k)
        old[k] = it.s(k);
    float s[6];
    for (int k = 0; k < 6; ++k)
        s[k] = old[k] + 2.0f * G * de[k];
    deviatoric(s);
    const float ev = it.h(7) + it.dv;
    const float p = -K * (it.h(8) + ev);
    float T = it.h(3);
    float factor = 1.0f;
    // With t0 = 300, tm = 1300, T = 800 and d, e and m all 1, the factor is 0.5. An exponent of
    // zero switches softening off.
    if (c.m != 0.0f && T > c.t0) {
        const double Ts = (double(T) - c.t0) / (double(c.tm) - c.t0);
        factor = static_cast<float>(std::max(0.0001, c.d - c.e * std::pow(Ts, double(c.m))));
    }
    const float thermal = std::max(factor, c.softening_limit);
    float rate = 1.0f;
    if (c.c != 0.0f) {
        const double n = double(de[0]) * de[0] + double(de[1]) * de[1] + double(de[2]) * de[2];
        const double t = double(de[3]) * de[3] + double(de[4]) * de[4] + double(de[5]) * de[5];
        const double deq = std::sqrt(2.0 / 3.0 * (n + 2.0 * t));
        // Without a step length there is no rate to smooth in.
        if (dt > 0.0f) it.h(9) = static_cast<float>(0.9 * it.h(9) + 0.1 * deq / dt);
        const float r = c.rate_offset + it.h(9);
        rate = r > c.eps0 ? 1.0f + c.c * std::log(r / c.eps0) : 1.0f;
    }
    // A nonzero slot 15 replaces the group's constant for this particle.
    const float A = it.h(15) != 0.0f ? it.h(15) : c.a;
    // A reference into the history, so the damage cases below see the plastic strain already
    // updated.
    float& ep = it.h(0);
    const float sy = thermal * rate * (A + c.b * std::pow(ep, c.n));
    float q = static_cast<float>(vm6(s));
    float dep = 0.0f;
    // The small tolerance avoids plastic steps caused by rounding, and a NaN stress skips the
    // correction.
    if (!(double(sy) * 1.00001 >= double(q) || std::isnan(q))) {
        const float excess = q - sy;
        const float dep0 = excess / G / 3.0f;
        const float sy1 = thermal * rate * (A + c.b * std::pow(ep + dep0, c.n));
        // One-step correction for hardening: an excess of 30 with a yield rise of 10 gives 0.75,
        // so 22.5 of the stress is removed. The floor caps the ratio at 2 when the yield stress
        // falls.
        const float ratio =
            static_cast<float>(double(excess) / std::max(0.5 * excess, double(excess) + sy1 - sy));
        dep = dep0 * ratio;
        const float scale = (q - excess * ratio) / q;
        for (float& x : s)
            x *= scale;
        q *= scale;
        ep += dep;
    }
    if (c.heat_capacity != 0.0f)
        T = std::min(T + dep * q * c.heat_fraction / (c.heat_capacity * c.density), c.tm);
    it.h(11) += dep * q;
    float D = it.h(2);
    float& acc = it.h(5);
    float& spall = it.h(6);
    const float* dc = c.dc;
    const float p14 = it.h(14);
    // Slots 5 and 6 accumulate over steps, and damage is their value capped at 1. Slot 14 is only
    // read here and acts as a pressure, subtracted from the deviatoric principal stress to get the
    // full one.
    switch (c.damage_type) {
    case 1:
        if (dep > 0.0f && q > 0.0f) {
            const float r = dt > 0.0f ? dep / dt : 0.0f;
            const float rt = dc[3] != 0.0f && r > dc[5] ? 1.0f + dc[3] * std::log(r / dc[5]) : 1.0f;
            const float tt = dc[4] != 0.0f && dc[7] > dc[6]
                                 ? 1.0f + dc[4] * (T - dc[6]) / (dc[7] - dc[6])
                                 : 1.0f;
            const float ef = (dc[0] + dc[1] * std::exp(dc[2] * p14 / q)) * rt * tt;
            acc += dep / std::max(dc[8], ef);
            D = std::min(1.0f, acc);
        }
        break;
    case 2: {
        const float s1 = static_cast<float>(sph_principal_max(s)) - p14;
        if (dc[0] > 0.0f && dep > 0.0f && s1 > 0.0f) acc += dep * s1 / dc[0];
        // Time-based damage: at twice the threshold with exponent 2, each step counts four times
        // dt / dc[3].
        if (dc[2] > 0.0f && s1 + dc[5] * p14 > dc[2])
            spall += std::pow((s1 + dc[5] * p14) / dc[2], dc[4]) * dt / dc[3];
        if (dc[6] > 0.0f && ep > dc[6]) acc = 1.0f;
        D = std::min(1.0f, std::max(acc, spall));
        break;
    }
    case 5:
        if (dc[3] != 0.0f) acc = std::max(acc, ev / dc[3]);
        if (dc[4] > 0.0f) acc = std::max(acc, ep / dc[4]);
        D = std::min(1.0f, acc);
        break;
    default:
        break;
    }
    // The exact comparison works because the cases above clamp with min to 1. A failed particle
    // carries no shear or tension, only compressive pressure.
    if (D == 1.0f) {
        for (int k = 0; k < 6; ++k)
            it.s(k) = 0.0f;
        (*it.pressure) = std::max(p, 0.0f);
        it.h(1) = 0.0f;
        if (c.failure_type == 1) out_.switch_off = true;
    } else {
        for (int k = 0; k < 6; ++k)
            it.s(k) = s[k];
        (*it.pressure) = p;
        it.h(1) = q;
    }
    it.h(2) = D;
    it.h(3) = T;
    it.h(7) = ev;
    return out_;
}

// Follows the same trial and scaling scheme, but keeps the flow stress in slot 4 and advances it
// along the curve. The callable receives the curve number and a plastic strain, and is called only
// when the particle yields.
template <class Curve>
TV_HD Outcome metal_update(const Item& it, const SphMetalParams& c, Curve curve) {
    Outcome out_;
    const float G = c.shear, K = c.bulk, dt = c.dt;
    float de[6];
    for (int k = 0; k < 6; ++k)
        de[k] = it.e(k);
    float old[6];
    for (int k = 0; k < 6; ++k)
        old[k] = it.s(k);
    float s[6];
    for (int k = 0; k < 6; ++k)
        s[k] = old[k] + 2.0f * G * de[k];
    deviatoric(s);
    const float dv = it.dv;
    const float p_prev = (*it.pressure) - it.h(12);
    float T = it.h(3);
    float D = it.h(2);
    // Damage case 1 uses the temperature from the start of the step.
    const float T1 = T;
    float fth = 1.0f;
    if (c.m != 0.0f && T > c.t0) {
        const float Ts = std::min(0.9999f, (T - c.t0) / (c.tm - c.t0));
        fth = std::max(1.0f - std::pow(Ts, c.m), c.softening_limit);
    }
    float fd = 1.0f;
    // Strength falls linearly from 1 at damage s0 to s1 at damage 1: s0 = 0.2, s1 = 0.5 and damage
    // 0.6 give 0.75.
    if (D > c.s0)
        fd = static_cast<float>(
            1.0 +
            (double(c.s1) - 1.0) * std::min(1.0, (std::min(1.0, double(D)) - c.s0) / (1.0 - c.s0)));
    if (D >= 0.99f && c.residual > 0.0f) fd = c.residual;
    float& flow = it.h(4);
    float& ep = it.h(0);
    float& rate_slot = it.h(9);
    const float fac = std::max(0.01f, fth) * fd;
    const float sy = flow * fac;
    float q = static_cast<float>(vm6(s));
    float dep = 0.0f, H = 0.0f, q_new = q;
    if (!(double(sy) * 1.00001 >= double(q))) {
        const float excess = q - sy;
        const float dep0 = excess / (3.0f * G);
        const float yc = static_cast<float>(curve(c.yield_curve, double(ep) + dep0));
        // Secant slope from the stored flow stress to the curve, so half of dep0 moves the flow
        // stress half of the way. The stored value excludes the softening factor fac.
        H = (yc - flow) / dep0;
        const float sy1 = fac * yc;
        const bool additive = c.mu != 0.0f && dt > 1e-20f;
        const bool multiplicative = c.mu == 0.0f && c.c != 0.0f && dt > 1e-20f;
        if (additive || multiplicative) {
            const auto F = [&](double r) { return std::pow(1.0 + r / c.eps0, double(c.c)); };
            const auto sv = [&](double r) { return c.mu * std::pow(r / c.eps0, double(c.c)); };
            double r = rate_slot;
            // Starting from zero rate makes the multiplier 1, which is admissible because sy is
            // already below q.
            if (multiplicative && sy * F(r) > q) r = 0.0;
            double lo = 0.0, hi = double(excess) / (3.0 * G * double(dt));
            double ratio = 0.0, e = 0.0, d = 0.0, err = 1.0;
            // Finds the plastic rate that agrees with the stress it produces. Strength grows with
            // r while the rate implied by the remaining excess shrinks, so the answer lies between
            // r and rn, and the bracket is halved each time.
            for (int pass = 0; pass < 50 && err > 0.001; ++pass) {
                const double sa = additive ? sy + sv(r) : sy * F(r);
                const double sb = additive ? sy1 + sv(r) : sy1 * F(r);
                // This rate alone would lift the strength above the trial stress, so it becomes
                // the upper bound and the guess moves near the lower one. Resetting err prevents
                // an early exit without a usable result.
                if (sa > q) {
                    hi = std::min(hi, r);
                    r = 0.9 * lo + 0.1 * hi;
                    err = 1.0;
                    continue;
                }
                e = q - sa;
                d = e / (3.0 * G);
                ratio = e / std::max(sb - sa + e, 0.5 * e);
                const double rn = ratio * d / dt;
                if (rn > r) {
                    lo = std::max(lo, r);
                    hi = std::min(hi, rn);
                } else {
                    lo = std::max(lo, rn);
                    hi = std::min(hi, r);
                }
                if (additive)
                    err = c.c == 0.0f
                              ? 0.0
                              : std::fmin(std::fabs(lo / hi - 1.0), std::fabs(rn / r - 1.0));
                else
                    err = std::fabs(F(rn) / F(r) - 1.0);
                r = 0.5 * (lo + hi);
            }
            // If no pass was admissible, the zeros set before the loop leave the stress unchanged.
            // With 0.0 as first argument, max also turns a NaN ratio into 0.
            ratio = std::max(0.0, ratio);
            dep = static_cast<float>(d * ratio);
            q_new = static_cast<float>(q - e * ratio);
            rate_slot = static_cast<float>(r);
        } else {
            const float ratio = static_cast<float>(
                double(excess) / std::max(0.5 * excess, double(excess) + sy1 - sy));
            dep = dep0 * ratio;
            q_new = q - excess * ratio;
            // A step of no length has no rate to smooth in.
            if (dt > 1e-20f)
                rate_slot = static_cast<float>(0.99 * rate_slot + 0.01 * double(dep) / dt);
        }
        const float scale = q > 0.0f ? q_new / q : 1.0f;
        for (float& x : s)
            x *= scale;
        ep += dep;
        if (dep > 0.0f) {
            flow += dep * H;
            q = static_cast<float>(vm6(s));
            it.h(11) += dep * q;
        } else {
            q = q_new;
        }
    }
    const float* dc = c.dc;
    const float p14 = it.h(14);
    float& acc = it.h(5);
    float& spall = it.h(6);
    const float radius = it.radius;
    switch (c.damage_type) {
    case 1:
        if (dep > 0.0f && q > 0.0f) {
            const float r = dep / dt;
            const float rt = dc[3] != 0.0f && r > dc[5] ? 1.0f + dc[3] * std::log(r / dc[5]) : 1.0f;
            const float tt = dc[4] != 0.0f && dc[7] > dc[6]
                                 ? 1.0f + dc[4] * (T1 - dc[6]) / (dc[7] - dc[6])
                                 : 1.0f;
            acc += dep / std::max(dc[8], (dc[0] + dc[1] * std::exp(dc[2] * p14 / q)) * rt * tt);
            D = std::min(1.0f, acc);
        }
        break;
    case 2: {
        const float s1 = static_cast<float>(sph_principal_max(s)) - p14;
        float g = s1;
        // Under tension, the energy term gains a share that grows with particle radius and with
        // the tension itself.
        if (it.h(22) >= 1.0f && p14 < 0.0f && dc[1] > 0.0f)
            g = s1 + radius * (-2.0f * p14) * dc[0] / dc[1];
        // Holds back both accumulating terms, but not the plastic strain limit dc[6].
        const bool blocked = it.h(21) != 0.0f;
        if (dc[0] > 0.0f && !blocked && dep > 0.0f && s1 > 0.0f) acc += dep * g / dc[0];
        if (dc[2] > 0.0f && !blocked && s1 + dc[5] * p14 > dc[2])
            spall += std::pow((s1 + dc[5] * p14) / dc[2], dc[4]) * dt / dc[3];
        if (dc[6] > 0.0f && ep > dc[6]) acc = 1.0f;
        D = std::min(1.0f, std::max(acc, spall));
        break;
    }
    case 5:
        // Slot 7 still holds the strain before this increment; it is written at the end.
        if (dc[3] != 0.0f) acc = std::max(acc, it.h(7) / dc[3]);
        if (dc[4] > 0.0f) acc = std::max(acc, ep / dc[4]);
        D = std::min(1.0f, acc);
        break;
    default:
        break;
    }
    const float ev = it.h(7) + dv;
    float p = 0.0f;
    double E = 0.0;
    if (c.compression == 0.0f) {
        p = p_prev - K * dv;
        if (c.heat_capacity != 0.0f) T += dep * q * c.heat_fraction / (c.heat_capacity * c.density);
        E = double(p) * p / (2.0 * K);
    } else {
        sph_compression_law(p_prev, dv, ev, K, c.compression, c.energy, it.h(10), p, E);
        // Temperature is rebuilt from all accumulated work, so the plastic work must already be in
        // slot 11. The viscous work added below counts from the next step.
        if (c.heat_capacity != 0.0f) T = c.t0 + it.h(11) / (c.heat_capacity * c.density);
    }
    const float rate = dt > 1e-19f ? dv / dt : 0.0f;
    const float qv =
        static_cast<float>(double(rate) * 0.12 * radius * std::sqrt(double(K) * c.density));
    float po = p - qv;
    // Stored with the sign it has in the pressure, so that subtracting the slot next step recovers
    // p.
    it.h(12) = -qv;
    it.h(11) += dt * rate * qv;
    // With a residual strength, damage is held at 0.999: the full-failure branch is not taken,
    // shear survives at the residual yield level, and only tension is removed.
    if (double(D) >= 0.99 && c.residual > 0.0f) {
        po = std::max(0.0f, po);
        D = 0.999f;
    }
    if (D == 1.0f) {
        for (int k = 0; k < 6; ++k)
            it.s(k) = 0.0f;
        q = 0.0f;
        po = std::max(po, 0.0f);
    } else {
        for (int k = 0; k < 6; ++k)
            it.s(k) = s[k];
    }
    (*it.pressure) = po;
    it.h(1) = q;
    it.h(2) = D;
    // Neither heating branch limits the temperature, so the cap at tm is applied here.
    it.h(3) = std::min(T, c.tm);
    it.h(7) = ev;
    it.h(10) = static_cast<float>(std::max(0.0, E));
    return out_;
}

} // namespace sph_models
} // namespace tervane
