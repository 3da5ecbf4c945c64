/*
 * Advances the stress, pressure and history of one particle by one step for six brittle material
 * models. For each model a parameter function copies its constants from the block P into a 4-byte
 * struct, and an update function applies them to one Item. Each update forms a trial deviatoric
 * stress s, adds the volume increment to slot 7, finds a pressure and a strength, and scales s
 * back where its Mises stress q exceeds that strength. Slot 2 carries the damage and slot 11 the
 * plastic work from step to step, while slot 15 holds a quantity whose meaning changes with the
 * model. Pressure is positive in compression and volume strain positive in expansion.
 */
#pragma once
// SPH particle bodies of the ceramics, concretes and granular soil: JH ceramic (type 20), HJC
// concrete (21), granular with cap (27), MM ceramic (53), MM-Vel ceramic (55) and ceramic ICOCE
// (73); one particle per call, compiled by g++ and nvcc. The MM concrete (61) is in
// sph_mat_mm_concrete.hpp.

#include "particles/sph_mat_common.hpp"

namespace tervane::sph_models {

// A step of zero length gives rate 0, which the rate factors of the callers turn into 1, so
// nothing is divided by zero and the strength is the static one.
TV_HD inline float strain_rate(const Item& it, float dt) {
    return dt > 0.0f ? static_cast<float>(equivalent_increment(it) / dt) : 0.0f;
}

// ---- JH ceramic -----------------------------------------------------------------------------

struct JhParams {
    // formulation selects one of two update schemes, 0 or 1. shel scales both strength curves and
    // phel makes the pressures dimensionless; smax_i and smax_f cap the intact and the fractured
    // strength in formulation 0.
    float A, B, C, m, n, eps0, T, sfmax, hel, phel, beta, D1, D2, K1, K2, K3, smax_i, smax_f;
    float aux, formulation, shel, shear, dt;
};

// The numbers are positions counted from 1, so f(7) reads P[6]. The shear modulus sits at 197,
// away from the model's own constants.
inline JhParams jh_params(const double* P, double dt) {
    const auto f = [P](int k) { return static_cast<float>(P[k - 1]); };
    JhParams c{};
    c.A = f(7);
    c.B = f(8);
    c.C = f(9);
    c.m = f(10);
    c.n = f(11);
    c.eps0 = f(12);
    c.T = f(13);
    c.sfmax = f(14);
    c.hel = f(15);
    c.phel = f(16);
    c.beta = f(17);
    c.D1 = f(18);
    c.D2 = f(19);
    c.K1 = f(20);
    c.K2 = f(21);
    c.K3 = f(22);
    c.smax_i = f(24);
    c.smax_f = f(25);
    c.aux = f(26);
    c.formulation = f(27);
    c.shel = f(28);
    c.shear = f(197);
    c.dt = static_cast<float>(dt);
    return c;
}

// The higher terms act in compression alone, so tension stays linear. With K1 = 100, K2 = 10 and
// K3 = 0, mu = 0.1 gives 10.1 and mu = -0.1 gives -10.
TV_HD inline float jh_pressure(const JhParams& c, float mu) {
    float p = c.K1 * mu;
    if (mu > 0.0f) p += c.K2 * mu * mu + c.K3 * mu * mu * mu;
    return p;
}

// Slot 15 holds dp, the extra pressure gained from strength lost to damage; it is added to the
// pressure of the volume change. An unknown formulation returns before anything is written,
// leaving the particle as it was.
TV_HD inline Outcome jh_ceramic_update(const Item& it, const JhParams& c) {
    if (c.formulation != 0.0f && c.formulation != 1.0f) return {};
    const float G = c.shear, dt = c.dt;
    float s[6];
    trial(it, G, s, false);
    float ep = it.h(0), D = it.h(2), dp = it.h(15);
    const float ev0 = it.h(7);
    const float ev = ev0 + it.dv;
    // Slot 7 is a logarithmic volume strain, so exp(-ev) is the density ratio and mu its excess
    // over 1: ev = -0.01 gives mu of about 0.01005.
    const float mu = std::exp(-ev) - 1.0f;
    const float p = jh_pressure(c, mu);
    const float q = mises(s);
    const float rate = dt > 1e-19f ? static_cast<float>(equivalent_increment(it) / dt) : 0.0f;
    // The floor of 1 on the ratio keeps the logarithm from going negative, so rates below eps0
    // leave the strength unchanged and a rate of 0 does not reach log(0).
    const float R = 1.0f + c.C * std::log(fmax_(1.0f, rate / c.eps0));
    const float Ts = c.T / c.phel;
    // The strength runs out where the pressure reaches -T, since Ps + Ts is then 0. The floor
    // keeps a negative base out of the power, which would give NaN for a fractional exponent.
    const auto intact = [&](float Ps) {
        return c.shel * R * c.A * std::pow(fmax_(0.0f, Ps + Ts), c.n);
    };
    const auto fractured = [&](float Ps) {
        return c.shel * R * c.B * std::pow(fmax_(0.0f, Ps), c.m);
    };
    const auto fail_strain = [&](float Ps) {
        return c.D2 == 0.0f ? c.D1 : c.D1 * std::pow(fmax_(0.0f, Ps + Ts), c.D2);
    };
    float po;
    if (c.formulation == 0.0f) {
        // Formulation 0 takes its yield strength from the pressure at the start of the step,
        // rebuilt from the old volume strain and the stored dp.
        const float p0 = jh_pressure(c, std::exp(-ev0) - 1.0f) + dp;
        const float Ps = p0 / c.phel;
        const float si = fmin_(intact(Ps), c.smax_i), sf = fmin_(fractured(Ps), c.smax_f);
        const float ef = fail_strain(Ps);
        // Linear blend from intact to fractured: si = 10, sf = 4 and D = 0.25 give 8.5.
        const float sy = si + D * (sf - si);
        if (!(sy >= q)) {
            const float dep = (q - sy) / (3.0f * G);
            ep += dep;
            // The return dissipates dep times the stress it returns to (formulation 1 books
            // the same); without it the work done on a crushing ceramic leaves no trace.
            if (D >= 1.0f) {
                scale6(s, sf / q);
                it.h(11) += dep * sf;
            } else {
                // The energy balance compares strengths before and after the damage grows, both at
                // the new pressure Pn, so that the difference comes from damage alone. The stress
                // itself returns to the curves si and sf of the old pressure with the new D.
                const float Pn = (dp + p) / c.phel;
                const float si2 = fmin_(intact(Pn), c.smax_i), sf2 = fmin_(fractured(Pn), c.smax_f);
                const float y_old = si2 + D * (sf2 - si2);
                // The floor on the failure strain avoids a division by zero; a vanishing failure
                // strain then means practically full damage at the first flow.
                D = fmin_(1.0f, D + dep / fmax_(ef, 1e-10f));
                const float y_new = si2 + D * (sf2 - si2);
                const float y = si + D * (sf - si);
                scale6(s, y / q);
                it.h(11) += dep * y;
                if (p > 0.0f) {
                    // Distortional energy lost with the strength, y squared over 6 G, is turned by
                    // the fraction beta into pressure. With K1 mu = 3, dp = 0 and an energy term
                    // of 16, w is 25 and dp becomes 5 - 3 = 2. No loss of strength leaves dp as it
                    // was when a is not negative. The floor at 0 guards the root when the strength
                    // rises with damage.
                    const double a = double(dp) + double(c.K1) * mu;
                    const double w = a * a + 2.0 * double(c.beta) * c.K1 *
                                                 (double(y_old) * y_old - double(y_new) * y_new) /
                                                 (6.0 * G);
                    dp = static_cast<float>(std::sqrt(dmax_(0.0, w)) - double(c.K1) * mu);
                }
            }
        }
        po = p + dp;
        it.h(8) = ev0;
    } else {
        // Formulation 1 uses the pressure at the end of the step, with the dp stored so far, and
        // leaves the strengths uncapped.
        const float Ps = (p + dp) / c.phel;
        const float si = intact(Ps), sf = fractured(Ps);
        const float ef = fail_strain(Ps);
        const float sy = si + D * (sf - si);
        if (!(sy >= q)) {
            const float ds = sf - si;
            float ratio;
            if (D < 1.0f) {
                // Flow and softening are solved together, as the strength drops by dep / ef of ds
                // while the stress returns. With ds = -4, q = 10, sy = 8 and k = 36 the ratio is
                // 248 / 320 = 0.775: the stress falls to 7.75, and the damage gain 2.25 / 36
                // lowers the strength by the same 0.25. A negative numerator means no strength is
                // left.
                const float k = ef * 3.0f * G;
                const float num = ds * q + sy * k;
                ratio = num <= 0.0f ? 0.0f : num / (ds * q + k * q);
            } else {
                ratio = sy / q;
            }
            const float dep = q / (3.0f * G) * (1.0f - ratio);
            scale6(s, ratio);
            ep += dep;
            D = fmin_(1.0f, D + dep / fmax_(ef, 1e-10f));
            // In tension the plastic work is booked at the strength before the damage grew, in
            // compression at the strength after it.
            float ref = sy;
            if (mu > 0.0f) {
                const float y = si + D * ds;
                const double a = double(dp) + double(c.K1) * mu;
                const double w =
                    a * a + (double(sy) * sy - double(y) * y) / (6.0 * G) * 2.0 * c.beta * c.K1;
                dp = static_cast<float>(std::sqrt(dmax_(0.0, w)) - double(c.K1) * mu);
                ref = y;
            }
            it.h(11) += dep * ref;
        }
        po = p + dp;
    }
    double energy = double(q) * q / (4.0 * G);
    if (ev < 0.0f) energy += 0.5 * c.K1 * double(ev) * ev;
    // Fully damaged material keeps its compression but carries no tension.
    if (D >= 1.0f) po = fmax_(0.0f, po);
    for (int k = 0; k < 6; ++k)
        it.s(k) = s[k];
    *it.pressure = po;
    it.h(0) = ep;
    it.h(1) = q;
    it.h(2) = D;
    it.h(7) = ev;
    it.h(10) = static_cast<float>(energy);
    it.h(15) = dp;
    return {};
}

// ---- HJC concrete ---------------------------------------------------------------------------

struct HjcParams {
    // pc and uc mark the onset of crushing and their ratio is the elastic bulk modulus; pl and ul
    // mark full compaction, beyond which the cubic in K1, K2 and K3 takes over. fc scales the
    // strength and sfmax caps it as a multiple of fc.
    float A, B, n, C, fc, T, eps0, efmin, sfmax, pc, uc, pl, ul, D1, D2, K1, K2, K3;
    float unloading, separate, tension_limit, shear_viscosity, bulk_viscosity, shear, dt;
};

inline HjcParams hjc_params(const double* P, double dt) {
    const auto f = [P](int k) { return static_cast<float>(P[k - 1]); };
    HjcParams c{};
    c.A = f(7);
    c.B = f(8);
    c.n = f(9);
    c.C = f(10);
    c.fc = f(11);
    c.T = f(12);
    c.eps0 = f(13);
    c.efmin = f(14);
    c.sfmax = f(15);
    c.pc = f(16);
    c.uc = f(17);
    c.pl = f(18);
    c.ul = f(19);
    c.D1 = f(20);
    c.D2 = f(21);
    c.K1 = f(22);
    c.K2 = f(23);
    c.K3 = f(24);
    c.unloading = f(26);
    c.separate = f(27);
    c.tension_limit = f(28);
    c.shear_viscosity = f(34);
    c.bulk_viscosity = f(35);
    c.shear = f(197);
    c.dt = static_cast<float>(dt);
    return c;
}

// Slot 15 holds mp, the permanent volume compaction, which decides how stiff the material is and
// which pressure branch applies. The pressure is settled first because strength and failure strain
// depend on it, and its plastic part dmu feeds the damage.
TV_HD inline Outcome hjc_concrete_update(const Item& it, const HjcParams& c) {
    const float G = c.shear, dt = c.dt;
    // Slots 17 and 18 are relative offsets, 0 for nominal material: 0.1 in slot 17 raises fc and T
    // by a tenth, and slot 18 does the same for the crushing pressures.
    const float o17 = 1.0f + it.h(17), o18 = 1.0f + it.h(18);
    const float fcp = o17 * c.fc, Tp = o17 * c.T, Ke = o18 * c.pc / c.uc;
    float D = it.h(2), mp = it.h(15);
    float D5 = it.h(5), D6 = it.h(6);
    const bool separate = c.separate > 0.0f;
    // Compaction damage goes through Dc and shear damage through Ds. With separate damage they are
    // slots 6 and 5, and D keeps its old value until the end; otherwise both refer to D, so a
    // change through either is seen at once by the lines that read D.
    float& Dc = separate ? D6 : D;
    float& Ds = separate ? D5 : D;
    const float p_prev = *it.pressure;
    float s[6];
    trial(it, G, s, true);
    const float ev = it.h(7) + it.dv;
    // Here mu is the volume lost over the initial volume, not the density excess used by the JH
    // model: ev = -0.01 gives about 0.00995.
    const float mu = 1.0f - std::exp(ev);
    const float pt = -(1.0f - D) * Tp;
    // Degree of compaction, 0 for sound and 1 for fully crushed material. The unloading modulus Ku
    // moves with it from Ke to K1.
    const float x = fmax_(0.0f, mp / c.ul);
    float Ku = Ke * (1.0f - x) + c.K1 * x;
    if (mu > c.uc && c.unloading > Ku) {
        mp = mp + p_prev / Ku - p_prev / c.unloading;
        Ku = c.unloading;
    }
    // Without a step length the crushing viscosity adds nothing.
    const float bv = dt > 0.0f ? c.bulk_viscosity / dt : 0.0f;
    float p, dmu = 0.0f;
    if (x >= 1.0f) {
        // Fully compacted: the pressure depends on the compression beyond ul. In tension it stops
        // at pt, and the part cut off counts as plastic strain while D is still below 1.
        const float m = mu - c.ul;
        p = c.K1 * m;
        if (m > 0.0f) p += c.K2 * m * m + c.K3 * m * m * m;
        if (p < pt) {
            if (D < 1.0f) dmu = (pt - p) / Ke;
            p = pt;
        }
    } else {
        // Elastic trial from the permanent compaction, compared with a crushing pressure that
        // rises from pc to pl: pc = 16, pl = 800 and x = 0.25 give 212.
        const float ptr = Ku * (mu - mp);
        const float pcr = o18 * (c.pl * x + c.pc * (1.0f - x));
        if (ptr > pcr) {
            // Shares the excess between crushing and viscous resistance. ptr = 30, pcr = 20, Ku =
            // 90 and bv = 10 give dmu = 0.1 and p = 21, which is also the trial less Ku dmu.
            // Without viscosity p is pcr.
            dmu = (ptr - pcr) / (Ku + bv);
            p = pcr + bv * dmu;
            const float r = p - Ke * mu;
            if (r < 0.0f) {
                // Crushing changes Ku too, so mp is solved for instead of being advanced by dmu: y
                // = mp / ul is the root at which the blended modulus at y, times mu - ul y, gives
                // p. With K1 above Ke the product of the roots is negative and this is the
                // positive one.
                const double a = (double(c.K1) - Ke) * c.ul;
                const double b = (double(Ke) * (mu + c.ul) - double(mu) * c.K1) / a;
                const double y = -b / 2.0 + std::sqrt(dmax_(0.0, b * b / 4.0 - r / a));
                mp = static_cast<float>(c.ul * y);
            } else {
                mp += dmu;
            }
        } else if (fmax_(fmax_(it.h(14), p_prev), ptr) < pt) {
            dmu = (pt - ptr) / Ke;
            p = pt;
            // A positive tension_limit lets mp fall to -tension_limit whatever the damage; without
            // one, mp gives way only while D is below 1.
            if (c.tension_limit > 0.0f)
                mp = fmax_(-c.tension_limit, mp - dmu);
            else if (D < 1.0f)
                mp = mp - dmu;
        } else {
            p = ptr;
        }
    }
    float q = mises(s);
    // Plastic strain that would take q to zero. Scaling the stress by k therefore releases (1 - k)
    // q3, and q3 has to be scaled together with q.
    float q3 = static_cast<float>(double(q) / (3.0 * G));
    const float rate = strain_rate(it, dt);
    const float R = 1.0f + c.C * std::log(fmax_(1.0f, rate / c.eps0));
    // The strength is taken at the larger of the particle's own pressure and slot 14, which
    // sph_force writes.
    const float pe = fmax_(it.h(14), p);
    const float Ps = pe / fcp;
    // Below zero pressure the hardening term vanishes and the cohesion falls linearly, reaching 0
    // at pe = -Tp; halfway there, half of it is left.
    float coh = o17 * c.A * R, hard = 0.0f;
    if (Ps > 0.0f)
        hard = o17 * c.B * R * std::pow(Ps, c.n);
    else
        coh = (pe / Tp + 1.0f) * coh;
    // The tiny floor keeps the base of the power positive under strong tension, and efmin keeps
    // the divisor of the damage increments from shrinking further.
    const float ef = fmax_(c.efmin, c.D1 * std::pow(fmax_(1e-20f, Tp / fcp + Ps), c.D2));
    if (dmu > 0.0f) Dc = fmin_(1.0f, Dc + dmu / ef);
    float dep = 0.0f;
    // First return, to the upper limit of the strength. It runs before the yield test so that the
    // test starts from a stress within the cap.
    if (fcp * c.sfmax < q) {
        const float k = fcp * c.sfmax / q;
        dep = static_cast<float>((1.0 - k) * q3);
        Ds = fmin_(1.0f, Ds + dep / ef);
        scale6(s, k);
        q *= k;
        q3 *= k;
    }
    // Damage removes cohesion but not the pressure hardening, so crushed material under
    // compression still resists shear.
    const float sy = static_cast<float>(fcp * ((1.0 - Dc) * coh + double(hard)));
    if (q > sy) {
        if (c.shear_viscosity > 0.0f && dt > 0.0f) {
            // The stress stays above sy by the viscous part. With q = 20, sy = 10, 3 G = 80 and
            // viscosity over dt = 20, dep is 0.1 and the stress becomes 12, which equals 20 - 80 x
            // 0.1.
            dep = static_cast<float>((double(q) - sy) / (3.0 * G + double(c.shear_viscosity) / dt));
            scale6(s, (sy + c.shear_viscosity * dep / dt) / q);
            D5 = fmin_(1.0f, D5 + dep / ef);
        } else {
            const float dD = static_cast<float>((double(q) - sy) /
                                                (3.0 * double(G) * ef - double(R) * c.fc * c.A));
            Ds = fmin_(1.0f, Ds + dD);
            const float k = c.fc * ((1.0f - D) * coh + hard) / q;
            dep += static_cast<float>((1.0 - k) * q3);
            scale6(s, k);
            q *= k;
            it.h(11) += q * dep;
        }
    }
    // Slot 2 reports the largest of the damages, so full damage of any kind removes tension.
    const float Dout = fmax_(D, fmax_(D5, D6));
    if (Dout >= 1.0f) p = fmax_(0.0f, p);
    for (int k = 0; k < 6; ++k)
        it.s(k) = s[k];
    *it.pressure = p;
    // Slot 0 counts shear flow and plastic volume strain together.
    it.h(0) += dep + dmu;
    it.h(1) = q;
    it.h(2) = Dout;
    it.h(5) = D5;
    it.h(6) = D6;
    it.h(7) = ev;
    it.h(11) += dmu * p;
    it.h(15) = mp;
    return {};
}

// ---- granular with cap ----------------------------------------------------------------------

struct GranularCapParams {
    // A negative curve index means that there is no curve: the elastic constants then come from
    // youngs and poisson, the cap pressure falls to its floor and the cohesion to 0.
    float youngs, poisson;
    std::int32_t lcid1, lcid2;
    float xi, eta, sig_cap, B0, B1, tension_damage_strain;
    std::int32_t e_curve, nu_curve;
    float dt;
};

// The curve numbers are read from P directly, where positions count from 0: P[6] is position 7 in
// the counting of f.
inline GranularCapParams granular_cap_params(const double* P, double dt) {
    const auto f = [P](int k) { return static_cast<float>(P[k - 1]); };
    GranularCapParams c{};
    c.youngs = f(2);
    c.poisson = f(3);
    c.lcid1 = curve_index_of(P[6]);
    c.lcid2 = curve_index_of(P[7]);
    c.xi = f(9);
    c.eta = f(10);
    c.sig_cap = f(11);
    c.B0 = f(12);
    c.B1 = f(13);
    c.tension_damage_strain = f(14);
    c.e_curve = curve_index_of(P[30]);
    c.nu_curve = curve_index_of(P[31]);
    c.dt = static_cast<float>(dt);
    return c;
}

// Slot 15 holds evp, the plastic compaction, on which stiffness, cap pressure and cohesion depend
// through curves. They are evaluated once at the old evp, so hardening within the step takes
// effect in the next one.
template <class Curve>
TV_HD Outcome granular_cap_update(const Item& it, const GranularCapParams& c, Curve curve) {
    float evp = it.h(15), D = it.h(2);
    const double E = c.e_curve >= 0 ? curve(c.e_curve, double(evp)) : double(c.youngs);
    const double nu = c.nu_curve >= 0 ? curve(c.nu_curve, double(evp)) : double(c.poisson);
    // With E = 90 and nu = 0.25, G is 36 and K is 60. A nu of 0.5 would divide by zero in K.
    const float G = static_cast<float>(E / (2.0 * (1.0 + nu)));
    const float K = static_cast<float>(E / (3.0 * (1.0 - 2.0 * nu)));
    float s[6];
    trial(it, G, s, false);
    // The pressure is advanced from its last value, since K may change with evp and a closed form
    // in the total strain would not hold.
    float p = *it.pressure - it.dv * K;
    const float ev = it.h(7) + it.dv;
    float q = mises(s);
    // The floor keeps pc usable as a divisor when the curve gives 0 or is absent.
    const float pc =
        static_cast<float>(dmax_(c.lcid1 >= 0 ? curve(c.lcid1, double(evp)) : 0.0, 1e-10));
    const float sc = fmin_(c.sig_cap, c.eta * pc);
    const float coh =
        (D < 1.0f && c.lcid2 >= 0) ? static_cast<float>(curve(c.lcid2, double(evp))) : 0.0f;
    // Selects the branch: 1 or more is the cap, 0 to 1 the shear line, below 0 tension. With xi =
    // 0 it stays 0 and the cap is not reached.
    const float z = c.xi != 0.0f ? p / (c.xi * pc) : 0.0f;
    float strength;
    if (z >= 1.0f) {
        // The cap is an ellipse centred at pressure pm with half axes a in q and b in p. It joins
        // the shear line at z = 1, where both give sc + coh, and closes at p = pc: pc = 10 and xi
        // = 0.4 give pm = 4 and b = 6.
        const float a = fmax_(sc + coh, 1e-10f);
        const float pm = c.xi * pc;
        const float b = static_cast<float>(dmax_((1.0 - c.xi) * pc, 1e-10));
        float r = std::sqrt((q / a) * (q / a) + ((p - pm) / b) * ((p - pm) / b));
        // Moves the state back along the gradient of r until it lies within 0.001 of the ellipse,
        // in ten passes at most. u and w are the derivatives of r by q and by p, and dl is the
        // step that would bring r to 1 if r were linear.
        for (int pass = 0; pass < 10 && r - 1.0f >= 0.001f; ++pass) {
            const float u = (q / r) / (a * a), w = ((p - pm) / r) / (b * b);
            const float dl = (r - 1.0f) / (u * u + w * w);
            if (q != 0.0f) {
                const float k = fmax_(1.0f - u * dl / q, 0.0f);
                scale6(s, k);
                q *= k;
                const float dep = static_cast<float>((1.0 - k) / 3.0 * q / G);
                it.h(0) += dep;
                it.h(11) += q * dep;
            }
            if (p - pm != 0.0f) {
                // The limit of 1 stops the pressure at the centre pm instead of letting it pass to
                // the other side.
                const float dev = (p - pm) * fmin_(w * dl / (p - pm), 1.0f) / K;
                evp += dev;
                p -= dev * K;
                it.h(11) += dev * p;
                // Compaction on the cap wipes out the damage, so the cohesion is available again
                // in the next step.
                D = 0.0f;
            }
            r = std::sqrt((q / a) * (q / a) + ((p - pm) / b) * ((p - pm) / b));
        }
        strength = a;
    } else {
        // Shear branch: the strength rises linearly with pressure from the cohesion, and in
        // tension it falls to 0 where the tension equals the cohesion.
        float y;
        if (z >= 0.0f)
            y = sc * z + coh;
        else
            y = coh != 0.0f ? (1.0f - fmin_(std::fabs(p) / std::fabs(coh), 1.0f)) * coh : 0.0f;
        y = fmax_(0.0f, y);
        if (q > y) {
            const float k = y / q;
            scale6(s, k);
            const float dep = static_cast<float>((1.0 - k) / 3.0 * q / G);
            it.h(0) += dep;
            it.h(11) += y * dep;
            // With B1 = 0 the damage is plastic strain over B0, so 0.02 over 0.1 adds 0.2;
            // otherwise the increment is weighted by a power of the distance from the cap
            // pressure.
            if (pc > 0.0f && c.B0 != 0.0f) {
                if (c.B1 != 0.0f)
                    D += static_cast<float>(dep / c.B0 *
                                            std::pow(1.0 - double(p) / pc, double(c.B1)));
                else
                    D += dep / c.B0;
            }
        }
        strength = y;
    }
    // Tension is limited to the cohesion. Exceeding it adds damage in proportion to the excess
    // strain when tension_damage_strain is set, and otherwise breaks the particle at once.
    const float pt = -coh;
    float Dout = D;
    if (p < pt)
        Dout = c.tension_damage_strain > 0.0f ? D + (pt - p) / (c.tension_damage_strain * K) : 1.0f;
    for (int k = 0; k < 6; ++k)
        it.s(k) = s[k];
    *it.pressure = fmax_(pt, p);
    // Taken from the final stress, after the return; the JH and MM models store the q they had
    // before it.
    it.h(1) = mises(s);
    it.h(2) = fmin_(1.0f, Dout);
    it.h(4) = strength;
    it.h(7) = ev;
    it.h(15) = evp;
    return {};
}

// ---- MM ceramic -----------------------------------------------------------------------------

struct MmCeramicParams {
    // c1 and c2 are slope and offset of the linear strength at low pressure, c3 and c4 shape the
    // exponential approach to cap above it, and alpha scales the strength left at full damage.
    float sig_c, sig_x, pressure_x, cap, alpha, epsp_f, K, beta, epsv_max, c, eps0, psi;
    float c1, c2, c3, c4, shear, dt;
};

inline MmCeramicParams mm_ceramic_params(const double* P, double dt) {
    const auto f = [P](int k) { return static_cast<float>(P[k - 1]); };
    MmCeramicParams m{};
    m.sig_c = f(7);
    m.sig_x = f(8);
    m.pressure_x = f(9);
    m.cap = f(10);
    m.alpha = f(11);
    m.epsp_f = f(12);
    m.K = f(15);
    m.beta = f(16);
    m.epsv_max = f(17);
    m.c = f(18);
    m.eps0 = f(19);
    m.psi = f(20);
    m.c1 = f(23);
    m.c2 = f(24);
    m.c3 = f(25);
    m.c4 = f(26);
    m.shear = f(197);
    m.dt = static_cast<float>(dt);
    return m;
}

// Slot 15 holds evp, the dilation produced by shear flow; held against the surrounding material it
// appears as the added pressure K evp. The return therefore lowers the stress and raises the
// pressure at once, and both bring the state to the strength surface.
TV_HD inline Outcome mm_ceramic_update(const Item& it, const MmCeramicParams& c) {
    const float G = c.shear, K = c.K;
    float D = it.h(2), evp = it.h(15);
    float s[6];
    trial(it, G, s, true);
    const float ev = it.h(7) + it.dv;
    float pe = K * (std::exp(-ev) - 1.0f);
    // The exact comparison works because D is set to 1 or clamped at 1 below.
    if (D == 1.0f) pe = fmax_(0.0f, pe);
    const float q = mises(s);
    float p = K * evp + pe;
    float F = 1.0f;
    if (c.c > 0.0f && c.eps0 > 0.0f) F = std::pow(1.0f + strain_rate(it, c.dt) / c.eps0, c.c);
    // a is the pressure at which the linear strength vanishes and b shifts the upper branch with
    // it. With c1 = 1.5, c2 = 30 and F = 1, undamaged material has a = -20 and b = 0, full damage
    // a = 0 and b = 20: tensile strength is gone.
    const float a = (1.0f - D) * (1.0f + c.psi * (F - 1.0f)) * (-c.c2 / c.c1);
    const float b = c.c2 / c.c1 + a;
    const double pt = double(fmax_(c.sig_c / 3.0f, c.pressure_x)) + b;
    const float g = F * (1.0f + D * (c.alpha - 1.0f));
    const float pp = fmax_(p, it.h(14));
    float sy;
    if (pt > pp)
        sy = static_cast<float>(dmax_(0.0, (double(pp) - a) * g * c.c1));
    else
        sy = g * c.cap * (1.0f - std::exp(c.c4 - (pp - b) * c.c3));
    if (!(sy >= q)) {
        float e = q - sy;
        // Zero or less means that q lies at or above the cap, where no pressure would give enough
        // strength and the logarithm below is undefined; dilation is then left out.
        const float r = 1.0f - q / (g * c.cap);
        float dv = 0.0f;
        if (sy > 0.0f && r > 0.0f) {
            // pq is the pressure at which the surface would carry q, found by inverting the linear
            // or the exponential branch. k is then the gain in strength per unit of pressure on
            // the way there.
            const double lin = double(a) + q / (double(g) * c.c1);
            const float pq =
                (pt > p && pt > lin) ? static_cast<float>(lin) : b - (std::log(r) - c.c4) / c.c3;
            const float k = e / (pq - p);
            if (p > 0.0f) {
                // x is the pressure rise at which the elastic shear energy released, (q^2 - (sy +
                // k x)^2) / 6G, just pays for the added pressure energy, ((p + x)^2 - p^2) / 2K.
                // dv follows the flow rule with beta but is held to x, so dilation does not create
                // energy.
                const float m1 = k * k * K + 3.0f * G;
                const float m2 = (3.0f * G * p + k * sy * K) / m1;
                const float x = std::sqrt(m2 * m2 + (q * q - sy * sy) * K / m1) - m2;
                const float m3 = e - x * k;
                dv = static_cast<float>(dmax_(0.0, dmin_(c.beta, double(x) / (double(m3) * k))) *
                                        k * m3);
            } else {
                // Flow rule without the energy limit: dv equals beta k times the excess that
                // remains. With e = 10, k = 1 and beta = 1, dv is 5, and 5 is left for the shear
                // return.
                dv = e * k * c.beta / (k * k * c.beta + 1.0f);
            }
            // The higher pressure has raised the strength by k dv, so less stress needs to be
            // taken off.
            e -= k * dv;
        }
        const float dep = e / (3.0f * G);
        const float devp = dv / K;
        evp += devp;
        if (c.epsv_max > 0.0f) evp = fmin_(c.epsv_max, evp);
        scale6(s, 1.0f - e / q);
        it.h(11) += (1.0f - e / q) * q * dep;
        // A nonzero slot 21 freezes the damage. Without any strength left the particle fails at
        // once, whatever the failure strain.
        if (it.h(21) == 0.0f)
            D = sy == 0.0f ? 1.0f : fmin_(1.0f, D + dep / fmax_(c.epsp_f, 1e-20f));
        p += devp * K;
        it.h(0) += dep;
    }
    for (int k = 0; k < 6; ++k)
        it.s(k) = s[k];
    *it.pressure = p;
    it.h(1) = q;
    it.h(2) = D;
    it.h(7) = ev;
    it.h(10) = p * p * 0.5f / K;
    it.h(15) = evp;
    return {};
}

// ---- MM-Vel ceramic -------------------------------------------------------------------------

struct MmVelCeramicParams {
    // Names ending in _0 describe the intact surface and those ending in _f the failed one; soft
    // sets how fast the update passes from one to the other.
    float sig_c, sig_x, p_x, cap_0, c1_f, cap_f, epsp_f, soft, K1, K2, K3, yield, beta, epsv_max;
    float c, edot_0, psi, d, d_dec;
    std::int32_t failure_curve;
    float c1_0, c2_0, c3_0, c4_0, c3_f, c4_f, p_f, shear, dt;
};

inline MmVelCeramicParams mm_vel_ceramic_params(const double* P, double dt) {
    const auto f = [P](int k) { return static_cast<float>(P[k - 1]); };
    MmVelCeramicParams m{};
    m.sig_c = f(7);
    m.sig_x = f(8);
    m.p_x = f(9);
    m.cap_0 = f(10);
    m.c1_f = f(11);
    m.cap_f = f(12);
    m.epsp_f = f(13);
    m.soft = f(14);
    m.K1 = f(15);
    m.K2 = f(16);
    m.K3 = f(17);
    m.yield = f(18);
    m.beta = f(19);
    m.epsv_max = f(20);
    m.c = f(21);
    m.edot_0 = f(22);
    m.psi = f(23);
    m.d = f(24);
    m.d_dec = f(25);
    // P[29] is position 30. A negative index selects the constant epsp_f in place of the curve.
    m.failure_curve = curve_index_of(P[29]);
    m.c1_0 = f(31);
    m.c2_0 = f(32);
    m.c3_0 = f(33);
    m.c4_0 = f(34);
    m.c3_f = f(35);
    m.c4_f = f(36);
    m.p_f = f(38);
    m.shear = f(197);
    m.dt = static_cast<float>(dt);
    return m;
}

// Works as mm_ceramic_update does, with a cubic pressure law and with two strength surfaces
// blended by the weight w of the failed one. Here a is added to the pressure, where the other
// model subtracts it, so its sign is reversed.
template <class Curve>
TV_HD Outcome mm_vel_ceramic_update(const Item& it, const MmVelCeramicParams& c, Curve curve) {
    const float G = c.shear;
    float D = it.h(2), evp = it.h(15);
    float s[6];
    trial(it, G, s, true);
    const float ev = it.h(7) + it.dv;
    const float mu = std::exp(-ev) - 1.0f;
    float pe = c.K1 * mu;
    if (mu > 0.0f) pe += c.K2 * std::pow(mu, 2.0f) + c.K3 * std::pow(mu, 3.0f);
    if (D >= 1.0f) pe = fmax_(0.0f, pe);
    const float q = mises(s);
    float p = evp * c.K1 + pe;
    float F = 1.0f;
    if (c.c > 0.0f && c.edot_0 > 0.0f) F = std::pow(1.0f + strain_rate(it, c.dt) / c.edot_0, c.c);
    // Failure strain from the curve at the pressure in slot 14, read before this step's pressure
    // is known.
    const float ef = c.failure_curve >= 0
                         ? static_cast<float>(curve(c.failure_curve, double(it.h(14))))
                         : c.epsp_f;
    float w;
    // With soft = 2, D = 0.5 gives w = 0.25. soft = 0 needs its own case, as D to the power 0
    // would be 1 even without damage; the surface then switches when D reaches 1.
    if (c.soft != 0.0f)
        w = std::pow(D, c.soft);
    else
        w = D < 1.0f ? 0.0f : 1.0f;
    // Splits the intact offset o between a and b, whose sum remains o at any rate. With o = 20, F
    // = 1.5 and psi = 0.5, m is 1.25, a 25 and b -5; at F = 1 all of it is in a.
    const double m = 1.0 + (double(F) - 1.0) * c.psi;
    const double o = (1.0 - D) * (1.0 - double(w)) * c.c2_0 / c.c1_0;
    const float a = static_cast<float>(m * o), b = static_cast<float>((1.0 - m) * o);
    const float pt0 = fmax_(c.sig_c / 3.0f, c.p_x) + b;
    const float c1 = (1.0f - w) * c.c1_0 + w * c.c1_f;
    const float c3 = (1.0f - w) * c.c3_0 + w * c.c3_f;
    const float c4 = (1.0f - w) * c.c4_0 + w * c.c4_f;
    const float cap = (1.0f - w) * c.cap_0 + w * c.cap_f;
    const float pt = w * c.p_f + (1.0f - w) * pt0;
    const float pp = fmax_(p, it.h(14));
    float sy;
    if (pp < pt)
        sy = static_cast<float>(dmax_(0.0, double(F) * c1 * (double(a) + pp)));
    else
        sy = static_cast<float>((1.0 - std::exp(double(c4) - double(c3) * (pp - b))) * F * cap);
    if (!(q <= sy)) {
        float e = q - sy;
        const float r = 1.0f - q / (F * cap);
        float dv = 0.0f;
        if (r > 0.0f && sy > 0.0f) {
            const float lin = q / (F * c1) - a;
            const float pq = (p < pt0 && lin < pt0) ? lin : b - (std::log(r) - c4) / c3;
            // The floor keeps the divisor positive and holds k to about 100 at most, even where p
            // has nearly reached or passed pq.
            const float k = e / fmax_(0.01f * e, pq - p);
            // The energy limit applies to failed material under compression when a dilation cap is
            // set; in the other cases the plain flow rule is used.
            if (c.epsv_max == 0.0f || D < 1.0f || p <= 0.0f) {
                dv = static_cast<float>(double(e) * k * c.beta / (double(c.beta) * k * k + 1.0));
            } else {
                // Same energy balance as in mm_ceramic_update, but with m1 and m2 in exchanged
                // roles: m2 is the divisor here.
                const float m1 = 3.0f * G * p + k * c.K1 * sy;
                const float m2 = 3.0f * G + c.K1 * k * k;
                const float t = m1 / m2;
                const float x = std::sqrt(c.K1 * (q * q - sy * sy) / m2 + t * t) - t;
                const float m3 = e - x * k;
                dv = static_cast<float>(
                    double(m3) * dmax_(0.0, dmin_(c.beta, double(x) / (double(m3) * k))) * k);
            }
            e -= k * dv;
        }
        const float dep = static_cast<float>(double(e) / (3.0 * G));
        const float devp = dv / c.K1;
        scale6(s, 1.0f - e / q);
        evp = fmin_(c.epsv_max, evp + devp);
        it.h(11) += (1.0f - e / q) * q * dep;
        if (it.h(21) == 0.0f)
            D = static_cast<float>(dmin_(1.0, double(D) + double(dep) / dmax_(ef, 1e-12)));
        p += devp * c.K1;
        it.h(0) += dep;
    }
    for (int k = 0; k < 6; ++k)
        it.s(k) = s[k];
    *it.pressure = p;
    it.h(1) = q;
    it.h(2) = fmin_(1.0f, D);
    it.h(7) = ev;
    it.h(10) = static_cast<float>(double(p) * p * 0.5 / c.K1);
    it.h(15) = evp;
    return {};
}

// ---- ceramic ICOCE --------------------------------------------------------------------------

struct CeramicIcoceParams {
    // sig_c_bar and sig_t_bar are the compressive and tensile strengths that fix the linear
    // branch, sig_cap is the limit of the exponential one, and the residual constants describe
    // crushed material.
    float density, K1, K2, K3, sig_c_bar, sig_t_bar, sig_cap, alpha, t_s, c, rate_0, psi, k, V_eff;
    float residual_slope, residual_offset, residual_rate, residual_exp_offset, shear, dt;
};

inline CeramicIcoceParams ceramic_icoce_params(const double* P, double dt) {
    const auto f = [P](int k) { return static_cast<float>(P[k - 1]); };
    CeramicIcoceParams m{};
    m.density = f(1);
    m.K1 = f(7);
    m.K2 = f(8);
    m.K3 = f(9);
    m.sig_c_bar = f(10);
    m.sig_t_bar = f(11);
    m.sig_cap = f(12);
    m.alpha = f(13);
    m.t_s = f(14);
    m.c = f(15);
    m.rate_0 = f(16);
    m.psi = f(17);
    m.k = f(18);
    m.V_eff = f(19);
    m.residual_slope = f(31);
    m.residual_offset = f(32);
    m.residual_rate = f(33);
    m.residual_exp_offset = f(34);
    m.shear = f(197);
    m.dt = static_cast<float>(dt);
    return m;
}

// Slots 17 and 18 multiply the tensile and compressive strengths directly, so nominal material
// needs 1 in them, unlike the offsets from 0 in the HJC model. There is no dilation here: the
// pressure follows from the volume strain and the damage alone.
TV_HD inline Outcome ceramic_icoce_update(const Item& it, const CeramicIcoceParams& c) {
    const float G = c.shear;
    float D = it.h(2);
    const float sc = it.h(18) * c.sig_c_bar;
    // Slope of the line through uniaxial tension and uniaxial compression in pressure and Mises
    // stress. Strengths of 300 and 100 give sv = 1.5 and, with slot 17 at 1, e0 = 150; the line
    // then gives 300 at p = 100 and 100 at p = -100/3.
    const float sv = 3.0f * (c.sig_c_bar - c.sig_t_bar) / (c.sig_t_bar + c.sig_c_bar);
    const float e0 = c.sig_c_bar * (1.0f - sv / 3.0f) +
                     (it.h(17) * c.sig_t_bar - c.sig_t_bar) * (sv / 3.0f + 1.0f);
    // kx and lx are chosen so that the exponential branch meets the line at p = sc / 3 with the
    // same value and the same slope sv.
    const float kx = sv / ((c.sig_cap - sc * sv / 3.0f) - e0);
    const float lx = std::log(sv / (c.sig_cap * kx));
    float s[6];
    trial(it, G, s, true);
    const float ev = it.h(7) + it.dv;
    const float mu = std::exp(-ev) - 1.0f;
    float p = c.K1 * mu;
    if (mu > 0.0f) p += c.K2 * std::pow(mu, 2.0f) + c.K3 * std::pow(mu, 3.0f);
    if (D >= 1.0f) p = fmax_(0.0f, p);
    const float q = mises(s);
    float F = 1.0f;
    if (c.c > 0.0f && c.rate_0 > 0.0f) F = std::pow(1.0f + strain_rate(it, c.dt) / c.rate_0, c.c);
    const float m = 1.0f + (F - 1.0f) * c.psi;
    // b - a is e0 / sv at any rate, so the two branches still meet at the shifted pressure sc / 3
    // + b.
    const float a = -e0 / sv * m, b = e0 / sv * (1.0f - m);
    const float pp = fmax_(p, it.h(14));
    float si;
    if (pp < sc / 3.0f + b)
        si = sv * F * (pp - a);
    else
        si = static_cast<float>(
            (1.0 - std::exp(double(sc) * kx / 3.0 + lx - double(kx) * (pp - b))) * double(F) *
            c.sig_cap);
    // Strength of crushed material: linear at low pressure, levelling off towards alpha sig_cap
    // above it.
    float sf;
    if (pp < c.sig_c_bar / 3.0f)
        sf = c.alpha * (p * c.residual_slope - c.residual_offset);
    else
        sf = c.alpha * c.sig_cap * (1.0f - std::exp(c.residual_exp_offset - p * c.residual_rate));
    // The linear residual can turn negative in tension, hence the floor at 0. It also ensures that
    // q is above 0 wherever sy / q is formed below.
    const float sy = fmax_(0.0f, (1.0f - D) * si + D * sf);
    if (q > sy) {
        const float dep = (q - sy) / (3.0f * G);
        scale6(s, sy / q);
        it.h(0) += dep;
        it.h(11) += sy * dep;
        // t_s is the plastic strain from sound to fully damaged; a t_s of 0 means failure at the
        // first flow, by way of the floor.
        D = fmin_(1.0f, D + dep / fmax_(c.t_s, 1e-20f));
    }
    for (int k = 0; k < 6; ++k)
        it.s(k) = s[k];
    *it.pressure = p;
    it.h(1) = q;
    it.h(2) = D;
    it.h(7) = ev;
    it.h(10) = static_cast<float>(double(p) * p * 0.5 / c.K1);
    return {};
}

} // namespace tervane::sph_models
