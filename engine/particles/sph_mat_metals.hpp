/*
 * Advances one steel particle by one step: a trial deviator is returned to a rate-dependent yield
 * surface, damage grows from the flow, and pressure and temperature follow. The parameter
 * functions turn a block of doubles into a single-precision struct, which the updates read beside
 * the Item view. State passes between steps through the stress, the pressure and the history
 * slots. Both updates take slot 14 as a mean pressure, positive in compression, which they read
 * but do not write. Damage has to come after the plastic return, since it needs the new strain
 * increment and the returned stress.
 */
#pragma once
// SPH particle bodies of the HSS (type 50) and Zerilli-Armstrong (type 41) steels, one
// particle per call, compiled by g++ and nvcc. Single precision unless a step says double.
// Curve lookups come in as a callable curve(index from 0, x) -> double.

#include "particles/sph_mat_common.hpp"

namespace tervane::sph_models {

// ---- HSS ------------------------------------------------------------------------------------

struct HssParams {
    float density, youngs, poisson, a, b, n, triax, edot_soft, eps0_soft, c_soft, eta_soft;
    float tmax_soft, pref_soft, c_rate, edot_0, visc_stress, visc_pressure, residual;
    // An index below 0 selects the constant of the same quantity, youngs for e_curve for instance.
    // The update looks these curves up by temperature.
    std::int32_t e_curve, nu_curve, a_curve, b_curve, n_curve;
    float compression, energy, heat_capacity, heat_fraction, reference_temperature;
    std::int32_t cp_curve, damage_type, failure_type;
    // The meaning of the nine entries depends on damage_type: entry 0 divides the work-like sum in
    // rule 2 but is an exponent in rule 12, so values set for one rule cannot serve another.
    float dc[9];
    float dt;
};

inline HssParams hss_params(const double* P, double dt) {
    const auto f = [P](int k) { return static_cast<float>(P[k - 1]); };
    HssParams c{};
    c.density = f(1);
    c.youngs = f(2);
    c.poisson = f(3);
    c.a = f(7);
    c.b = f(8);
    c.n = f(9);
    c.triax = f(12);
    c.edot_soft = f(15);
    c.eps0_soft = f(16);
    c.c_soft = f(17);
    c.eta_soft = f(18);
    c.tmax_soft = f(19);
    c.pref_soft = f(22);
    c.c_rate = f(23);
    c.edot_0 = f(24);
    c.visc_stress = f(25);
    c.visc_pressure = f(26);
    c.residual = f(30);
    c.e_curve = curve_index_of(P[30]);
    c.nu_curve = curve_index_of(P[31]);
    c.a_curve = curve_index_of(P[32]);
    c.b_curve = curve_index_of(P[33]);
    c.n_curve = curve_index_of(P[34]);
    c.compression = f(199);
    c.energy = f(200);
    c.heat_capacity = f(72);
    c.heat_fraction = f(74);
    c.reference_temperature = f(75);
    c.cp_curve = curve_index_of(P[77]);
    c.damage_type = nint(P[79]);
    c.failure_type = nint(P[80]);
    for (int k = 0; k < 9; ++k)
        c.dc[k] = f(82 + k);
    c.dt = static_cast<float>(dt);
    return c;
}

// The spall state of the Hosford-Coulomb and extended Cockcroft-Latham rules.
TV_HD inline float spall_state(float S6, double sigma1, float sigs, float ts, float as, float dt) {
    // A spall stress of zero or less turns the rule off and hands the state back unchanged.
    if (!(sigs > 0.0f)) return S6;
    // Without a time constant the state jumps to 1 once the stress is exceeded; returning here
    // also keeps ts out of the division below.
    if (ts == 0.0f) return sigma1 > sigs ? 1.0f : S6;
    // The largest principal stress is compressive, so all three are, and the state is cleared.
    if (sigma1 < 0.0) return 0.0f;
    // The state lags towards a target with time constant ts. With dt equal to ts, e is 0.368, so
    // from S6 = 0 and sigma1 at half of sigs the result is 0.632 * 0.5 = 0.316. The two targets
    // meet at 1 where sigma1 equals sigs; above that the target levels off at 1 + as.
    const double e = std::exp(-double(dt) / ts);
    if (sigma1 > sigs)
        return static_cast<float>(
            (1.0 - e) * (1.0 + as * (1.0 - std::exp(-(sigma1 - sigs) / (double(as) * sigs)))) +
            e * S6);
    return static_cast<float>((1.0 - e) * sigma1 / sigs + e * S6);
}

// T, D, D5 and S6 live in locals until the closing block, while slots 0, 8, 9, 11 and 12 are
// written on the way. Moving a read of one of those slots across its write therefore changes the
// result. Slots 1 and 4 are written here but not read back.
template <class Curve> TV_HD Outcome hss_update(const Item& it, const HssParams& c, Curve curve) {
    Outcome out;
    const float dt = c.dt;
    float T = it.h(3);
    // T still holds the temperature from the start of the step when the lookups below run, so
    // elastic and hardening properties stay fixed during the step.
    const auto value = [&](std::int32_t k, float v) -> double {
        return k >= 0 ? curve(k, double(T)) : double(v);
    };
    const double E = value(c.e_curve, c.youngs), nu = value(c.nu_curve, c.poisson);
    const double Ea = value(c.a_curve, c.a), Eb = value(c.b_curve, c.b);
    const double n = value(c.n_curve, c.n);
    const double cp = value(c.cp_curve, c.heat_capacity);
    // The floor on E keeps G from becoming zero, because the plastic return divides by 3G.
    const float G = static_cast<float>(dmax_(E, 1e-20) / (2.0 * (1.0 + nu)));
    const float K = static_cast<float>(dmax_(E, 1e-20) / (3.0 * (1.0 - 2.0 * nu)));
    // Zero in slot 17 counts as a factor of 1, so a cleared history leaves the strength unscaled
    // instead of removing it.
    const float scale = it.h(17) != 0.0f ? it.h(17) : 1.0f;
    const double A = dmax_(Ea, 1e-20) * scale, B = dmax_(Eb, 1e-20) * scale;

    float s[6];
    trial(it, G, s, true);
    const float dv = it.dv;
    // The stored pressure includes the viscous part, which slot 12 remembers. Taking it off
    // restores the pressure of the compression law, so viscosity does not pile up from step to
    // step.
    const float p_prev = *it.pressure - it.h(12);
    const float ep = it.h(0);
    double h = A + B * std::pow(double(ep), n);
    const float s14 = it.h(14);
    // Pressure factor on the yield stress. Uniaxial tension has s14 = -h/3 and gives 1 + triax -
    // triax = 1; uniaxial compression gives 1 + 2 triax. The floor keeps stronger tension from
    // lowering the yield, and the first branch avoids dividing by h when the factor is not in use.
    const double fp = (c.triax == 0.0f && h <= 0.0)
                          ? 1.0
                          : dmax_(1.0, 1.0 + c.triax + 3.0 * double(c.triax) * s14 / h);
    // Softening factor: 1 until slot 8 passes eps0_soft, then decaying towards 1 - eta_soft. With
    // eta_soft = 0.4 the strength tends to 60 percent.
    const double fs = it.h(8) > c.eps0_soft
                          ? 1.0 - double(c.eta_soft) *
                                      (1.0 - std::exp(-double(c.c_soft) * (it.h(8) - c.eps0_soft)))
                          : 1.0;
    const float sy = static_cast<float>(fp * fs * h);
    float q = mises(s);
    float D = it.h(2);
    float dep = 0.0f;
    // The small margin keeps the excess away from zero, because the hardening slope below divides
    // by dep0. A particle with D at 1 skips the return.
    if (double(sy) * 1.00001 < q && D < 1.0f) {
        const float excess = q - sy;
        const float dep0 = excess / (3.0f * G);
        const double h1 = A + B * std::pow(double(ep) + dep0, n);
        const float sy1 = static_cast<float>(fp * fs * h1);
        // Secant slope over dep0, the strain that would absorb the whole excess if the steel did
        // not harden.
        const float H = (sy1 - sy) / dep0;
        float qn;
        if ((c.c_rate != 0.0f || c.visc_stress != 0.0f) && dt > 1e-20f) {
            const float v =
                static_cast<float>((c.visc_stress + c.visc_pressure * fmax_(0.0f, s14)) * fs);
            const auto F = [&](double r) -> float {
                return c.c_rate != 0.0f
                           ? static_cast<float>(std::pow(1.0 + r / c.edot_0, double(c.c_rate)))
                           : 1.0f;
            };
            // The search starts from the rate of the last step. If the yield stress at that rate
            // is already above the trial stress, it restarts from zero.
            double r = it.h(9);
            float Fr = v != 0.0f ? 1.0f : F(r);
            if (sy * Fr > q) {
                r = 0.0;
                Fr = 1.0f;
            }
            // The upper bound is the rate at which the whole excess turns into plastic strain. An
            // excess of 30 with 3G = 240000 and dt = 1e-6 gives 125.
            double lo = 0.0, hi = double(excess) / (3.0 * double(G) * dt);
            float ratio = 0.0f, e = 0.0f, de = 0.0f;
            double err = 1.0;
            for (int pass = 0; pass < 50 && err > 0.001; ++pass) {
                const float sa = static_cast<float>(sy * Fr + v * r);
                const float sb = static_cast<float>(sy1 * Fr + v * r);
                // The yield stress at this rate exceeds the trial stress, so r is too high: it
                // becomes the upper bound and the next guess moves close to the lower one.
                // Resetting err keeps the loop from stopping on a rejected guess.
                if (sa > q) {
                    hi = dmin_(hi, r);
                    r = 0.9 * lo + 0.1 * hi;
                    err = 1.0;
                } else {
                    e = q - sa;
                    de = static_cast<float>(e / (3.0 * double(G)));
                    // Share of the excess left for flow after hardening: e = 10 and sb - sa = 10
                    // give 0.5. The floor at half of e limits the share to 2 when the curve
                    // softens.
                    ratio = static_cast<float>(e / dmax_(double(sb) - sa + e, 0.5 * e));
                    const double rn = double(ratio) * de / dt;
                    // With a yield stress that rises with the rate, the solution lies between the
                    // guess r and the rate rn it implies, so the pair tightens the bracket from
                    // both sides.
                    if (rn > r) {
                        lo = dmax_(lo, r);
                        hi = dmin_(hi, rn);
                    } else {
                        lo = dmax_(lo, rn);
                        hi = dmin_(hi, r);
                    }
                    err = dmin_(std::fabs(lo / hi - 1.0), std::fabs(rn / r - 1.0));
                    r = 0.5 * (lo + hi);
                }
                Fr = F(r);
            }
            ratio = fmax_(0.0f, ratio);
            dep = de * ratio;
            qn = q - e * ratio;
            it.h(9) = static_cast<float>(r);
        } else {
            // Without rate terms one step is enough: an excess of 30 and a hardening of 10 over
            // dep0 give 30/40 = 0.75, so three quarters of dep0 becomes plastic strain.
            const float ratio =
                static_cast<float>(excess / dmax_(0.5 * excess, double(excess) + (sy1 - sy)));
            dep = dep0 * ratio;
            qn = q - excess * ratio;
            // The yield stress does not use the rate in this branch; slot 9 takes in 1 percent of
            // the new value per step, which smooths it.
            if (dt > 0.0f) it.h(9) = static_cast<float>(0.99 * it.h(9) + 0.01 * double(dep) / dt);
        }
        if (q > 0.0f) scale6(s, qn / q);
        it.h(0) = ep + dep;
        if (dep > 0.0f) {
            h += double(dep) * H;
            // Recomputed from the scaled tensor so that the work and the damage rules see the
            // returned stress.
            q = mises(s);
            it.h(11) += dep * q;
        } else {
            q = qn;
        }
    }

    // Damage.
    double pr[3];
    principal(s, pr);
    // s is a deviator; subtracting the pressure s14 turns its principal values into those of the
    // full stress, tension positive.
    const double sigma1 = pr[0] - s14, sigma3 = pr[2] - s14;
    float D5 = it.h(5), S6 = it.h(6);
    const float* k = c.dc;
    switch (c.damage_type) {
    // Each increment spends dep/ef of the ductility: 0.001 at a failure strain of 0.1 adds 0.01.
    // The rate factor acts only above k[5] and the thermal factor only when k[7] exceeds k[6],
    // which also protects its division. k[8] is the smallest failure strain allowed.
    case 1:
        if (dep > 0.0f && q > 0.0f) {
            const float rate = dep / dt;
            const double rt =
                (k[3] != 0.0f && rate > k[5]) ? 1.0 + k[3] * std::log(rate / k[5]) : 1.0;
            const double tt = (k[4] != 0.0f && k[7] > k[6])
                                  ? 1.0 + k[4] * (double(T) - k[6]) / (k[7] - k[6])
                                  : 1.0;
            const double ef = (k[0] + k[1] * std::exp(k[2] * double(s14) / q)) * rt * tt;
            D5 += static_cast<float>(dep / dmax_(k[8], ef));
        }
        D = fmin_(1.0f, D5);
        break;
    // D5 sums plastic strain weighted by the tensile principal stress, while S6 sums time spent
    // above the threshold k[2] and so grows without any flow. Whichever is larger sets D.
    case 2:
        if (k[0] > 0.0f && dep > 0.0f && sigma1 > 0.0)
            D5 += static_cast<float>(dep * sigma1 / k[0]);
        if (k[2] > 0.0f && sigma1 + double(k[5]) * s14 > k[2])
            S6 += static_cast<float>(std::pow((sigma1 + double(k[5]) * s14) / k[2], double(k[4])) *
                                     dt / k[3]);
        if (k[6] > 0.0f && it.h(0) > k[6]) D5 = 1.0f;
        D = fmin_(1.0f, fmax_(D5, S6));
        break;
    // Taking the maximum holds the peak, so damage does not heal when the strain drops. Slot 7
    // still holds the volumetric strain from before this step's dv.
    case 5:
        if (k[3] != 0.0f) D5 = fmax_(D5, it.h(7) / k[3]);
        if (k[4] > 0.0f) D5 = fmax_(D5, it.h(0) / k[4]);
        D = fmin_(1.0f, D5);
        break;
    case 12: {
        if (dep > 0.0f && q > 0.0f) {
            // Uniaxial tension as a check: xi = 1 gives L = 1, f1 = 2/3 and f2 = f3 = -1/3, so hf
            // = ((1 + 0 + 1) / 2)^(1/a) = 1 for any positive a. The clamps keep rounding from
            // pushing acos out of its domain.
            double xi = 13.5 * pr[0] * pr[1] * pr[2] / std::pow(double(q), 3.0);
            xi = dmax_(-1.0, dmin_(1.0, xi));
            double L = dmax_(-1.0, dmin_(1.0, 1.0 - 0.63662 * std::acos(xi)));
            const double f1 = 0.6666667 * std::cos(0.5236 * (1.0 - L));
            const double f2 = 0.6666667 * std::cos(0.5236 * (3.0 + L));
            const double f3 = -0.6666667 * std::cos(0.5236 * (1.0 + L));
            const double a = k[0];
            const double hf =
                std::pow((std::pow(std::fabs(f1 - f2), a) + std::pow(std::fabs(f2 - f3), a) +
                          std::pow(std::fabs(f3 - f1), a)) /
                             2.0,
                         1.0 / a);
            // For the same tension state -s14/q is 1/3, so g = k[2] * (2/3 + 2/3 - 1/3) + 1 = 1 +
            // k[2]. The failure strain is then k[1] itself. Where g is not positive, as under high
            // pressure, no damage is added.
            const double g = k[2] * (2.0 * dmin_(-double(s14) / q, 1.0) + f1 + f3) + hf;
            if (g > 0.0)
                D5 += static_cast<float>(dep / (k[1] * std::pow((1.0 + k[2]) / g, 1.0 / k[3])));
        }
        S6 = spall_state(S6, sigma1, k[6], k[7], k[8], dt);
        D = fmin_(1.0f, fmax_(D5, S6));
        break;
    }
    case 18:
        if (dep > 0.0f && q > 0.0f && k[0] > 0.0f) {
            // In uniaxial tension sigma1 = q and sigma3 = 0, so w = 1 whatever k[1] is, and D5
            // grows by dep * q / k[0]. The shortcut below gives weight 1 for a zero exponent too.
            const double w = dmax_(0.0, (1.0 - k[1]) * (sigma1 - sigma3) / q + k[1] * sigma1 / q);
            const double wg = (w == 1.0 || k[2] == 0.0f) ? 1.0 : std::pow(w, double(k[2]));
            D5 += static_cast<float>(wg * dep * q / k[0]);
        }
        S6 = spall_state(S6, sigma1, k[3], k[4], k[5], dt);
        D = fmin_(1.0f, fmax_(D5, S6));
        break;
    default:
        break;
    }

    // Pressure law.
    const float ev = it.h(7) + dv;
    float p;
    double Es;
    // A zero coefficient selects the linear law: pressure advances by the increment and
    // temperature by the plastic heat of this step alone.
    if (c.compression == 0.0f) {
        p = p_prev - K * dv;
        if (cp != 0.0) T = static_cast<float>(T + dep * q * c.heat_fraction / (cp * c.density));
        Es = double(p) * p / (2.0 * K);
    } else {
        compression_law(p_prev, dv, ev, K, c.compression, c.energy, it.h(10), p, Es);
        // Here temperature is rebuilt from the total work in slot 11. The viscous work added
        // further down therefore reaches it one step later.
        if (cp != 0.0)
            T = static_cast<float>(c.reference_temperature + it.h(11) / (cp * c.density));
    }

    // Softening strain.
    if (c.eps0_soft > 0.0f && c.edot_soft > 0.0f && T < c.tmax_soft && dt > 0.0f) {
        double w = 1.0;
        if (c.pref_soft > 0.0f && q > 0.0f) {
            const double x = dmax_(-1.0, dmin_(1.0, 13.5 * det6(s) / std::pow(double(q), 3.0)));
            w = std::exp(-c.pref_soft * std::fabs(x));
        }
        // Under steady flow slot 8 tends to w * tau * rate. With eps0_soft = 0.01 and edot_soft =
        // 100, tau is 1e-4; a rate of 200 at w = 1 leads to 0.02 and softening starts, while a
        // rate of 50 stops at 0.005. The maximum keeps the slot from falling.
        const double tau = double(c.eps0_soft) / c.edot_soft, e = std::exp(-dt / tau);
        it.h(8) = static_cast<float>(dmax_(it.h(8), w * (1.0 - e) * tau * dep / dt + e * it.h(8)));
    }

    // Artificial viscosity.
    const float rate = dt > 1e-19f ? dv / dt : 0.0f;
    // Linear in the volumetric rate. In compression the rate and qv are negative, so subtracting
    // qv raises the pressure.
    const float qv = static_cast<float>(rate * 0.12 * it.radius * std::sqrt(double(K) * c.density));
    float po = p - qv;
    it.h(12) = -qv;
    // qv has the sign of the rate, so the product is not negative and the viscous work adds up in
    // compression and expansion alike.
    it.h(11) += dt * rate * qv;

    // The exact comparison works because the damage rules cap D with fmin_ at 1.0f.
    if (D == 1.0f) {
        for (int c6 = 0; c6 < 6; ++c6)
            it.s(c6) = s[c6] * c.residual;
        po = fmax_(po, 0.0f);
        q *= c.residual;
        // A value just under 1 keeps the plastic return open in the next step for a particle with
        // residual strength. Slots 5 and 6 keep the accumulated damage from which the rules form D
        // again.
        if (c.residual > 0.0f)
            D = 0.99999f;
        else if (c.failure_type == 1)
            out.switch_off = true;
    } else {
        for (int c6 = 0; c6 < 6; ++c6)
            it.s(c6) = s[c6];
    }
    *it.pressure = po;
    it.h(1) = q;
    it.h(2) = D;
    it.h(3) = T;
    it.h(4) = static_cast<float>(h);
    it.h(5) = D5;
    it.h(6) = S6;
    it.h(7) = ev;
    it.h(10) = static_cast<float>(dmax_(0.0, Es));
    return out;
}

// ---- Zerilli-Armstrong ----------------------------------------------------------------------

struct ZaParams {
    float density, youngs, poisson, sig_g, k_h, l, K, n, B, B0, alpha_0, alpha_1, beta_0, beta_1;
    float e0, athermal;
    std::int32_t e_curve, nu_curve;
    float shear, bulk, thermal_expansion, heat_capacity, heat_fraction, reference_temperature;
    std::int32_t damage_type, failure_type;
    float dc[9];
    float dt;
};

// Numbering as in hss_params: f counts from 1 and the direct P indices from 0.
inline ZaParams za_params(const double* P, double dt) {
    const auto f = [P](int k) { return static_cast<float>(P[k - 1]); };
    ZaParams c{};
    c.density = f(1);
    c.youngs = f(2);
    c.poisson = f(3);
    c.sig_g = f(7);
    c.k_h = f(8);
    c.l = f(9);
    c.K = f(10);
    c.n = f(11);
    c.B = f(12);
    c.B0 = f(13);
    c.alpha_0 = f(15);
    c.alpha_1 = f(16);
    c.beta_0 = f(17);
    c.beta_1 = f(18);
    c.e0 = f(19);
    c.athermal = f(30);
    c.e_curve = curve_index_of(P[30]);
    c.nu_curve = curve_index_of(P[31]);
    c.shear = f(197);
    c.bulk = f(198);
    c.thermal_expansion = f(71);
    c.heat_capacity = f(72);
    c.heat_fraction = f(74);
    c.reference_temperature = f(75);
    c.damage_type = nint(P[79]);
    c.failure_type = nint(P[80]);
    for (int k = 0; k < 9; ++k)
        c.dc[k] = f(82 + k);
    c.dt = static_cast<float>(dt);
    return c;
}

// The damage rules 1, 2 and 5 of the Johnson-Cook family on slots 5 and 6; returns D.
TV_HD inline float jc_family_damage(const Item& it, std::int32_t type, const float* k, float dep,
                                    float q, float T, float volumetric, const float* s, float dt,
                                    float D) {
    // Updates slots 5 and 6 in place, so the caller must have stored the new plastic strain in
    // slot 0 beforehand and can test both slots afterwards.
    const float s14 = it.h(14);
    if (type == 1) {
        if (dep > 0.0f && q > 0.0f) {
            const float rate = dep / dt;
            const double rt =
                (k[3] != 0.0f && rate > k[5]) ? 1.0 + k[3] * std::log(rate / k[5]) : 1.0;
            const double tt = (k[4] != 0.0f && k[7] > k[6])
                                  ? 1.0 + k[4] * (double(T) - k[6]) / (k[7] - k[6])
                                  : 1.0;
            const double ef = (k[0] + k[1] * std::exp(k[2] * double(s14) / q)) * rt * tt;
            it.h(5) += static_cast<float>(dep / dmax_(k[8], ef));
        }
        return fmin_(1.0f, it.h(5));
    }
    if (type == 2) {
        double pr[3];
        principal(s, pr);
        const double sigma1 = pr[0] - s14;
        if (k[0] > 0.0f && dep > 0.0f && sigma1 > 0.0)
            it.h(5) += static_cast<float>(dep * sigma1 / k[0]);
        if (k[2] > 0.0f && sigma1 + double(k[5]) * s14 > k[2])
            it.h(6) += static_cast<float>(
                std::pow((sigma1 + double(k[5]) * s14) / k[2], double(k[4])) * dt / k[3]);
        if (k[6] > 0.0f && it.h(0) > k[6]) it.h(5) = 1.0f;
        return fmin_(1.0f, fmax_(it.h(5), it.h(6)));
    }
    if (type == 5) {
        // The strain comes from the caller, which passes the value of the current step with
        // thermal expansion removed.
        if (k[3] != 0.0f) it.h(5) = fmax_(it.h(5), volumetric / k[3]);
        if (k[4] > 0.0f) it.h(5) = fmax_(it.h(5), it.h(0) / k[4]);
        return fmin_(1.0f, it.h(5));
    }
    // An unlisted rule leaves the damage as it was passed in.
    return D;
}

template <class Curve> TV_HD Outcome za_update(const Item& it, const ZaParams& c, Curve curve) {
    Outcome out;
    const float dt = c.dt;
    float T = it.h(3);
    const double E = c.e_curve >= 0 ? curve(c.e_curve, double(T)) : double(c.youngs);
    const double nu = c.nu_curve >= 0 ? curve(c.nu_curve, double(T)) : double(c.poisson);
    const double Kb = E / (3.0 * (1.0 - 2.0 * nu)), Gd = E / (2.0 * (1.0 + nu));
    const float G = static_cast<float>(Gd);
    // The athermal share scales with G/G0; without a reference modulus it is taken at G0.
    const double gr = c.shear > 0.0f ? Gd / c.shear : 1.0;

    float s[6];
    const double tr = double(it.e(0)) + it.e(1) + it.e(2);
    // The volumetric term Kb * tr is the same on all three normals, so the mean removed below
    // takes it out again and s stays a deviator. Pressure comes from the total strain ev instead.
    for (int k = 0; k < 3; ++k)
        s[k] = static_cast<float>(it.s(k) + 2.0 * Gd * (it.e(k) - tr / 3.0) + Kb * tr);
    for (int k = 3; k < 6; ++k)
        s[k] = static_cast<float>(it.s(k) + 2.0 * Gd * it.e(k));
    const float m = (s[0] + s[1] + s[2]) / 3.0f;
    for (int k = 0; k < 3; ++k)
        s[k] -= m;
    const float ev = it.h(7) + it.dv;

    float q = mises(s);
    float sf = it.h(4);
    const bool plastic = double(sf) * 1.00001 < q && dt > 0.0f;
    const float dep0 = (q - sf) / (3.0f * G);
    if (sf == 0.0f)
        sf = static_cast<float>(c.B * std::exp(-double(c.beta_0) * T) + c.athermal * gr);
    float dep = 0.0f;
    if (plastic) {
        const float ep = it.h(0);
        const double e1 = double(ep) + dep0;
        const float H =
            static_cast<float>((c.B0 * std::sqrt(e1) * std::exp(-double(c.alpha_0) * T) +
                                c.B * std::exp(-double(c.beta_0) * T) +
                                (c.K * std::pow(e1, double(c.n)) + c.athermal) * gr - sf) /
                               dep0);
        // The search starts at the upper bound. The lower bound sits just above zero because err
        // divides by r.
        double lo = 1e-20, hi = double(dep0) / dt, r = hi;
        float de = dep0, e = 0.0f, ratio = 0.0f;
        double err = 1.0;
        for (int pass = 0; pass < 100 && err > 0.001; ++pass) {
            // Rates below e0 count as e0: a ratio of 0.1 is raised to 1 and its logarithm is 0, so
            // slow loading does not weaken the steel further.
            const double lnr = std::log(dmax_(1.0, r / c.e0));
            const double sB = c.B * std::exp(-double(T) * (c.beta_0 - c.beta_1 * lnr)) + c.athermal;
            const double sB0 = c.B0 * std::exp(-double(T) * (c.alpha_0 - c.alpha_1 * lnr));
            const float sa = static_cast<float>(c.K * std::pow(double(ep), double(c.n)) +
                                                sB0 * std::sqrt(double(ep)) + sB);
            const float sb = static_cast<float>(c.K * std::pow(double(ep) + de, double(c.n)) +
                                                sB0 * std::sqrt(double(ep) + de) + sB);
            if (sa > q) {
                hi = dmin_(hi, r);
                r = 0.9 * lo + 0.1 * hi;
                err = 1.0;
            } else {
                e = q - sa;
                ratio = e / fmax_(e + sb - sa, 0.5f * e);
                const double rn = ratio * (e / (3.0 * Gd)) / dt;
                if (rn > r) {
                    lo = dmax_(lo, r);
                    hi = dmin_(hi, rn);
                } else {
                    lo = dmax_(lo, rn);
                    hi = dmin_(hi, r);
                }
                err = std::fabs(rn / r - 1.0);
                r = 0.5 * hi + 0.5 * lo;
                de = static_cast<float>(dt * r);
            }
        }
        const float qn = q - e * fmax_(0.0f, ratio);
        if (q > 0.0f) scale6(s, qn / q);
        q = qn;
        it.h(0) = ep + de;
        sf += H * de;
        it.h(11) += de * sf;
        dep = de;
        // The plastic heat has to be in T before the next lines, since both the thermal strain and
        // the damage rule use the new temperature.
        if (c.heat_capacity != 0.0f) T += dep * q * c.heat_fraction / (c.density * c.heat_capacity);
    }
    // Heating at constant volume builds pressure: an expansion coefficient of 3.6e-5 and a rise of
    // 100 with ev = 0 give evm = -0.0036 and p = 0.0036 Kb.
    const float evm = ev - c.thermal_expansion * (T - c.reference_temperature);
    float p = static_cast<float>(-Kb * evm);
    const float D = jc_family_damage(it, c.damage_type, c.dc, dep, q, T, evm, s, dt, it.h(2));
    // Slot 6 at 1 removes only the capacity for tension. Slot 5 at 1 removes the shear stress too
    // and may switch the particle off.
    if (it.h(6) >= 1.0f) p = fmax_(p, 0.0f);
    if (it.h(5) < 1.0f) {
        for (int k = 0; k < 6; ++k)
            it.s(k) = s[k];
        *it.pressure = p;
        it.h(1) = q;
    } else {
        for (int k = 0; k < 6; ++k)
            it.s(k) = 0.0f;
        *it.pressure = fmax_(p, 0.0f);
        it.h(1) = 0.0f;
        if (c.failure_type == 1) out.switch_off = true;
    }
    it.h(2) = D;
    it.h(3) = T;
    it.h(4) = sf;
    it.h(7) = ev;
    return out;
}

} // namespace tervane::sph_models
