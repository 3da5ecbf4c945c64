#pragma once
// The increment formulas of the twenty damage types, callable on the host and on a device:
// what one cycle adds to the damage D and the secondary damage D2 of one integration point
// (damage.hpp gives the symbols). Each formula reads only its DamagePoint, the time step
// included; parameters that would be divisors are checked when the damage property is read,
// and the formulas guard only what the input cannot. damage_step<T> is the evaluator of one
// type without the host's field references and replaceable rows: the CPU evaluator
// (damage.cpp) and the device units run the same formulas through it.
#include "core/device_callable.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/damage_kernels.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tervane::damage_body {

// Normalised Lode parameter of a (damage.hpp's stress_state_angle).
TV_HD inline double stress_state_angle(const double* a) {
    double d[3];
    sym3_principal_values(a, d);
    const double mean = (d[0] + d[1] + d[2]) / 3.0;
    for (double& v : d)
        v -= mean;
    const double q = std::sqrt(1.5 * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    double r = 1.0; // no deviator: the ratio is undefined and counts as tension
    if (q > 0.0) {
        r = 13.5 * d[0] * d[1] * d[2] / (q * q * q);
        if (!(r <= 1.0)) r = 1.0;
        if (r < -1.0) r = -1.0;
    }
    const double xi = 1.0 - 0.63662 * std::acos(r);
    return std::clamp(xi, -1.0, 1.0);
}

// The shear strains of type 4 have no formula yet: the run stops rather than going on with a
// damage that leaves them out. A device cannot stop the run; it says so and traps, and the
// next checked CUDA call ends the run on the fault.
TV_HD inline void damage_unfinished_stop() {
#if defined(__CUDA_ARCH__)
    std::printf("Error: tervane damage not finished\n");
    __trap();
#else
    std::printf("Error: tervane damage not finished\n");
    std::fflush(stdout);
    program_exit_(1);
#endif
}

// The Lode-angle constant and the 0/45/90 interpolation constants as the calibrations of the
// damage models were made with them, not 2/pi, pi/4 and 4/pi.
constexpr double kLode = 0.63662;
constexpr double kQuarter = 0.785398;
constexpr double kQuarterInverse = 1.2732398096251836;

TV_HD inline double P(const DamagePoint& d, int k) {
    return d.param[k - 1];
}

// Largest principal value of the total stress s - p I.
TV_HD inline double sigma1(const DamagePoint& d) {
    return largest_principal_inline(d.s) - d.pressure;
}

// Triaxiality -p / sigma_eq.
TV_HD inline double triaxiality(const DamagePoint& d) {
    return -d.pressure / d.sigma_eq;
}

// The whole part of x rounded down, through a 4-byte integer.
TV_HD inline double whole_part(double x) {
    const double f = std::floor(x);
    if (!(f > INT_MIN)) return static_cast<double>(INT_MIN);
    if (!(f < INT_MAX)) return static_cast<double>(INT_MAX);
    return static_cast<double>(static_cast<std::int32_t>(f));
}

// The strain as a tensor: its three shear components halved.
TV_HD inline void strain_tensor(const double* e, double* t) {
    for (int i = 0; i < 3; ++i) {
        t[i] = e[i];
        t[i + 3] = 0.5 * e[i + 3];
    }
}

// Lode parameter x = 1 - c acos(r) of principal deviatoric values d with the norm q.
TV_HD inline double lode_of(const double* d, double q) {
    double r = 13.5 * d[0] * d[1] * d[2] / (q * q * q);
    if (!(r <= 1.0)) r = 1.0;
    if (r < -1.0) r = -1.0;
    return std::clamp(1.0 - kLode * std::acos(r), -1.0, 1.0);
}

// Direction of the largest principal value of s; ties go to the later of the solver's values
// (largest, smallest, middle).
TV_HD inline void max_principal_direction(const double* s, double* n) {
    double lambda[3], frame[9];
    sym3_principal_values(s, lambda);
    sym3_principal_directions(s, lambda, frame);
    int k = 0;
    if (lambda[1] >= lambda[k]) k = 1;
    if (lambda[2] >= lambda[k]) k = 2;
    for (int i = 0; i < 3; ++i)
        n[i] = frame[3 * k + i];
}

// |M n|: the element's relative length along n.
TV_HD inline double relative_length(const double* M, const double* n) {
    double sum = 0.0;
    for (int r = 0; r < 3; ++r) {
        const double c = vec_dot(M + 3 * r, n);
        sum += c * c;
    }
    return std::sqrt(sum);
}

// The regularisation factor of types 14, 16 and 19: 1 below the damage dmg0, else the length
// ratio along the largest principal direction raised to c.
TV_HD inline double size_factor(const DamagePoint& d, double ratio0, double dmg0, double c) {
    if (d.damage < dmg0) return 1.0;
    double n[3];
    max_principal_direction(d.s, n);
    return std::pow(std::fmax(relative_length(d.direction, n) / ratio0, 1.0), c);
}

// sigma_eq from s when it is 0; false when it stays 0.
TV_HD inline bool effective_stress(DamagePoint& d) {
    if (d.sigma_eq == 0.0) d.sigma_eq = sym3_von_mises(d.s);
    return d.sigma_eq != 0.0;
}

// The Johnson-Cook failure strain (types 1 and 16); sets the rate from the increment when it
// is 0.
TV_HD inline double jc_failure_strain(DamagePoint& d) {
    const double dt = d.dt;
    if (d.rate == 0.0 && dt > 0.0) d.rate = d.dep / dt;
    double fr = 1.0;
    if (P(d, 4) != 0.0 && d.rate > P(d, 6)) fr = 1.0 + P(d, 4) * std::log(d.rate / P(d, 6));
    double ft = 1.0;
    if (P(d, 5) != 0.0 && P(d, 8) > P(d, 7))
        ft = 1.0 + P(d, 5) * (d.temperature - P(d, 7)) / (P(d, 8) - P(d, 7));
    return std::fmax(P(d, 9), (P(d, 1) + P(d, 2) * std::exp(std::fabs(P(d, 3)) * d.pressure /
                                                            d.sigma_eq)) *
                                  fr * ft);
}

// Principal values and the direction of the largest one of the total stress s - p I.
TV_HD inline double total_stress_principal(const DamagePoint& d, double* n, double* lambda) {
    const double sigma[6] = {d.s[0] - d.pressure, d.s[1] - d.pressure, d.s[2] - d.pressure,
                             d.s[3],              d.s[4],              d.s[5]};
    double frame[9];
    sym3_principal_values(sigma, lambda);
    sym3_principal_directions(sigma, lambda, frame);
    n[0] = frame[0];
    n[1] = frame[1];
    n[2] = frame[2];
    return lambda[0];
}

// Largest principal value of W sigma W with W = sum r_i^a N_i N_i^T.
TV_HD inline double weighted_stress(const double* frame, const double* r, double a, const double* sigma) {
    double W[9] = {};
    for (int i = 0; i < 3; ++i) {
        const double w = std::pow(r[i], a);
        const double* N = frame + 3 * i;
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                W[j + 3 * k] += w * N[j] * N[k];
    }
    double t[6], lambda[3];
    sym3_rotate_direct(sigma, W, t, 1);
    sym3_principal_values(t, lambda);
    return lambda[0];
}

// (smax - smin + phi (smin - p)) / sigma_eq, at least 0 (types 18 and 19).
TV_HD inline double extended_ratio(const DamagePoint& d) {
    double lambda[3];
    sym3_principal_values(d.s, lambda);
    const double smax = lambda[0], smin = lambda[1];
    return std::fmax(0.0, ((smax - smin) + P(d, 2) * (smin - d.pressure)) / d.sigma_eq);
}

TV_HD inline void johnson_cook(DamagePoint& d) {
    if (d.dep == 0.0 || !effective_stress(d)) return;
    d.damage += d.dep / jc_failure_strain(d);
}

TV_HD inline void tervane_isotropic(DamagePoint& d) {
    const double s1 = std::fmax(sigma1(d), 0.0);
    d.damage2 += P(d, 1) * s1 * d.dep;
    d.damage = std::fmax(d.damage, (d.damage2 + P(d, 2) * s1 * d.ep) / P(d, 3));
}

TV_HD inline void tervane_anisotropic(DamagePoint& d) {
    if (P(d, 1) != 0.0)
        d.damage2 += P(d, 1) * d.dep * std::fmax(sigma1(d), 0.0);
    else
        d.damage2 = 0.0;
    const double* e = d.strain;
    if (e[3] != 0.0 || e[4] != 0.0 || e[5] != 0.0) {
        damage_unfinished_stop();
    }
    const double emax = std::fmax(e[0], std::fmax(e[1], e[2]));
    const double p = d.pressure;
    const double sigma[3][3] = {{d.s[0] - p, d.s[3], d.s[5]},
                                {d.s[3], d.s[1] - p, d.s[4]},
                                {d.s[5], d.s[4], d.s[2] - p}};
    double Q[9];
    for (int i = 0; i < 3; ++i) {
        const double a = P(d, 3) * (emax - e[i]);
        for (int j = 0; j < 3; ++j)
            Q[i + 3 * j] = a * sigma[i][j];
        Q[i + 3 * i] += P(d, 2) * d.ep;
    }
    d.damage = std::fmax(d.damage, (mat3_dominant_value(Q) + d.damage2) / P(d, 4));
}

TV_HD inline void strain_limits(DamagePoint& d) {
    const double* e = d.strain;
    double D = 0.0;
    if (P(d, 1) != 0.0) {
        const double egeo =
            std::sqrt(2.0 / 3.0 *
                      (e[0] * e[0] + e[1] * e[1] + e[2] * e[2] +
                       0.5 * (e[3] * e[3] + e[4] * e[4] + e[5] * e[5])));
        D = std::fmax(egeo / P(d, 1), 0.0);
    }
    if (P(d, 2) != 0.0 || P(d, 3) != 0.0) {
        double t[6], lambda[3];
        strain_tensor(e, t);
        sym3_principal_values(t, lambda);
        if (P(d, 2) != 0.0) D = std::fmax(D, lambda[0] / P(d, 2));
        if (P(d, 3) != 0.0) D = std::fmax(D, lambda[1] / P(d, 3));
    }
    if (P(d, 4) != 0.0) D = std::fmax(D, d.volumetric_strain / P(d, 4));
    if (P(d, 5) != 0.0) {
        const double mean = (e[0] + e[1] + e[2]) / 3.0;
        const double d1 = e[0] - mean, d2 = e[1] - mean, d3 = e[2] - mean;
        const double g1 = 0.5 * e[3], g2 = 0.5 * e[4], g3 = 0.5 * e[5];
        const double edev = std::sqrt(2.0 / 3.0 *
                                      (d1 * d1 + d2 * d2 + d3 * d3 +
                                       2.0 * (g1 * g1 + g2 * g2 + g3 * g3)));
        D = std::fmax(D, edev / P(d, 5));
    }
    d.damage = D + d.damage2;
}

TV_HD inline void tervane(DamagePoint& d) {
    if (d.dep == 0.0 && P(d, 4) == 0.0) return;
    double lambda[3], frame[9];
    sym3_principal_values(d.strain, lambda);
    sym3_principal_directions(d.strain, lambda, frame);
    double stretch[3];
    for (int i = 0; i < 3; ++i)
        stretch[i] = std::exp(lambda[i]);
    const double m = std::fmax(stretch[0], std::fmax(stretch[1], stretch[2]));
    const double r[3] = {m / stretch[0], m / stretch[1], m / stretch[2]};
    const double p = d.pressure;
    const double sigma[6] = {d.s[0] - p, d.s[1] - p, d.s[2] - p, d.s[3], d.s[4], d.s[5]};
    d.damage += std::fmax(0.0, weighted_stress(frame, r, P(d, 2), sigma)) * d.dep / P(d, 1);
    if (P(d, 4) > 0.0) {
        const double v = std::fmax(0.0, weighted_stress(frame, r, P(d, 6), sigma));
        if (v >= P(d, 4)) {
            if (P(d, 5) == 0.0) {
                d.damage2 = 1.0;
            } else {
                const double f = P(d, 6) == 0.0 ? 1.0 : std::pow(v / P(d, 4), P(d, 6));
                d.damage2 = std::fmin(d.damage2 + f * d.dt / P(d, 5), 1.0);
            }
        }
    }
}

TV_HD inline void mtsb(DamagePoint& d) {
    if (!(d.dep > 0.0)) return;
    const double g = d.pressure >= 0.0 ? P(d, 3) * d.dep / d.dt : 0.0;
    const double ef = std::fmax(std::fmax(P(d, 4), 1e-20), P(d, 1) + P(d, 2) * d.pressure + g);
    d.damage += std::fmin(d.dep / ef, 1.0);
}

TV_HD inline void brittle(DamagePoint& d) {
    const double sb = sigma1(d) + P(d, 5) * d.pressure;
    const double t = (1.0 - d.damage) * P(d, 1);
    // A point already fully damaged has no strength left to compare with: it stays failed.
    if (t == 0.0 || d.damage >= 1.0) {
        d.damage2 = std::fmax(d.damage2, 1.0);
        return;
    }
    if (P(d, 3) != 0.0) {
        if (sb > t) d.damage2 += std::pow(sb / t, P(d, 4)) * d.dt / P(d, 3);
    } else {
        d.damage2 = std::fmax(sb / t, 0.0);
    }
}

TV_HD inline void cl_anisotropic(DamagePoint& d) {
    if (d.dep == 0.0) return;
    double n[3], lambda[3];
    const double S1 = total_stress_principal(d, n, lambda);
    if (!(S1 > 0.0)) return;
    const double* M = d.direction;
    const double a = P(d, 1) * vec_dot(M, n), b = P(d, 2) * vec_dot(M + 3, n),
                 c = P(d, 3) * vec_dot(M + 6, n);
    const double w = std::sqrt(a * a + b * b + c * c);
    double fl = 1.0;
    if (P(d, 4) != 0.0) {
        const double dev[3] = {lambda[0] + d.pressure, lambda[1] + d.pressure,
                               lambda[2] + d.pressure};
        const double q = std::sqrt(1.5 * (dev[0] * dev[0] + dev[1] * dev[1] + dev[2] * dev[2]));
        if (q > 0.0) {
            const double x = lode_of(dev, q);
            fl = (1.0 - P(d, 4)) + P(d, 4) * x * x;
        }
    }
    d.damage += S1 * d.dep / (w * fl);
}

TV_HD inline void cl_0_45_90(DamagePoint& d) {
    if (d.dep == 0.0) return;
    double n[3], lambda[3];
    const double S1 = total_stress_principal(d, n, lambda);
    if (!(S1 > 0.0)) return;
    const double a = vec_dot(d.direction, n), b = vec_dot(d.direction + 3, n);
    const double rho2 = a * a + b * b;
    if (!(rho2 > 0.0)) return;
    const double rho = std::sqrt(rho2);
    const double phi = std::acos(std::fmin(1.0, std::fabs(a) / rho));
    const double wc = phi < kQuarter
                          ? P(d, 1) + (P(d, 2) - P(d, 1)) * phi * kQuarterInverse
                          : P(d, 3) * (phi * kQuarterInverse - 1.0) +
                                P(d, 2) * (2.0 - phi * kQuarterInverse);
    d.damage += S1 * d.dep * rho / wc;
}

TV_HD inline void shear_band(DamagePoint& d) {
    double increment = 0.0;
    if (d.dep > 0.0) {
        const double xi = stress_state_angle(d.s);
        increment = P(d, 1) * d.dep * std::exp(-P(d, 2) * xi * xi) *
                    (1.0 + std::erf(P(d, 3) * (triaxiality(d) - P(d, 4))));
    }
    d.damage2 = std::exp(-d.dt / P(d, 5)) * d.damage2 + increment;
    d.damage = std::fmax(d.damage, std::fmin(P(d, 6), d.damage2));
}

TV_HD inline void hosford_coulomb(DamagePoint& d) {
    if (d.dep != 0.0) {
        double lambda[3];
        sym3_principal_values(d.s, lambda);
        const double x = lode_of(lambda, d.sigma_eq);
        const double e = std::fmin(triaxiality(d), 1.0);
        const double f1 = 2.0 / 3.0 * std::cos(0.5236 * (1.0 - x));
        const double f2 = 2.0 / 3.0 * std::cos(1.5707999999999998 + 0.5236 * x);
        const double f3 = -2.0 / 3.0 * std::cos(0.5236 * (1.0 + x));
        const double a = P(d, 1);
        const double H = std::pow(0.5 * (std::pow(std::fabs(f1 - f2), a) +
                                         std::pow(std::fabs(f2 - f3), a) +
                                         std::pow(std::fabs(f3 - f1), a)),
                                  1.0 / a);
        const double g = H + P(d, 3) * (2.0 * e + f1 + f3);
        if (g > 0.0) {
            double ef = P(d, 2) * std::pow((1.0 + P(d, 3)) / g, 1.0 / P(d, 4));
            if (P(d, 11) > 0.0) ef *= std::pow(d.rate / P(d, 11) + 1.0, P(d, 10));
            if (P(d, 6) != 0.0 && d.temperature > P(d, 5))
                ef *= std::exp((d.temperature - P(d, 5)) / P(d, 6));
            d.damage += d.dep / ef;
        }
    }
    if (P(d, 7) == 0.0) return;
    const double s1 = sigma1(d);
    const double limit = P(d, 7);
    if (P(d, 8) == 0.0) {
        if (s1 > limit) d.damage2 = std::fmax(d.damage2, 1.0);
        return;
    }
    const double k = std::exp(-d.dt / P(d, 8));
    const double F = whole_part(d.damage2);
    if (s1 < 0.0) {
        d.damage2 = std::fmax(0.0, F);
    } else if (s1 > limit) {
        const double dc = 1.0 + P(d, 9) * (1.0 - std::exp((limit - s1) / (P(d, 9) * limit)));
        d.damage2 = std::fmax(dc + (d.damage2 - dc) * k, F);
    } else {
        d.damage2 = std::fmax(d.damage2 * k + (1.0 - k) * s1 / limit, F);
    }
}

TV_HD inline void xue_wierzbicki(DamagePoint& d) {
    if (d.dep == 0.0) return;
    const double eta = triaxiality(d);
    const double F = P(d, 1) * std::exp(-P(d, 2) * eta);
    const double G = P(d, 3) * std::exp(-P(d, 4) * eta);
    const double xi = stress_state_angle(d.s);
    const double mu = std::pow(1.0 - std::pow(std::fabs(xi), 1.0 / P(d, 5)), P(d, 5));
    d.damage += d.dep / (F + mu * (G - F));
}

TV_HD inline void cl_regularize(DamagePoint& d) {
    if (d.dep == 0.0) return;
    const double f = size_factor(d, P(d, 2), P(d, 3), P(d, 4));
    d.damage += f * d.dep * std::fmax(sigma1(d), 0.0) / P(d, 1);
}

TV_HD inline void goldthorpe(DamagePoint& d) {
    if (d.dep != 0.0 && d.pressure < 0.0) {
        const double eta = triaxiality(d);
        d.damage2 += 0.67 * d.dep *
                     std::exp(1.5 * eta - 0.03999999910593033 * std::sqrt(eta) / (eta * eta)) /
                     P(d, 1);
    }
    double t[6], lambda[3];
    strain_tensor(d.strain, t);
    sym3_principal_values(t, lambda);
    d.damage = d.damage2 + P(d, 2) * 0.5 * (lambda[0] - lambda[1]) / P(d, 1);
}

TV_HD inline void jc_regularize(DamagePoint& d) {
    if (d.dep == 0.0 || !effective_stress(d)) return;
    const double ef = jc_failure_strain(d);
    double f = size_factor(d, P(d, 10), P(d, 11), P(d, 12));
    if (d.damage >= P(d, 11) && d.pressure / d.sigma_eq > -1.0 / 3.0) {
        const double w = std::fmin(1.0 + 3.0 * d.pressure / d.sigma_eq, 1.0);
        f = f * (1.0 - w) + w;
    }
    d.damage += f * d.dep / ef;
}

TV_HD inline void cl_extended(DamagePoint& d) {
    if (P(d, 1) > 0.0 && d.dep > 0.0 && d.sigma_eq > 0.0)
        d.damage += std::pow(extended_ratio(d), P(d, 3)) * d.sigma_eq * d.dep / P(d, 1);
    // The stress criterion of this type has no increment of its own yet: all it does is keep
    // D2 at its whole part.
    if (P(d, 4) > 0.0 && P(d, 5) != 0.0) d.damage2 = whole_part(d.damage2);
}

TV_HD inline void cl_extended_regularize(DamagePoint& d) {
    if (d.dep == 0.0) return;
    const double f = size_factor(d, P(d, 4), P(d, 5), P(d, 6));
    if (d.sigma_eq > 0.0)
        d.damage +=
            f * d.dep * d.sigma_eq * std::pow(extended_ratio(d), P(d, 3)) / P(d, 1);
}

TV_HD inline void jc_modified(DamagePoint& d) {
    if (d.dep == 0.0 || !effective_stress(d)) return;
    double ec = P(d, 2);
    if (d.pressure >= 0.0) ec += P(d, 4) * d.dep / d.dt;
    const double ef = std::fmax(P(d, 1) + std::sqrt(ec * P(d, 3)) *
                                              std::exp(1.5 * d.pressure * std::log(ec / P(d, 3)) /
                                                       d.sigma_eq),
                                1e-20);
    d.damage += d.dep / ef;
}

// The formula of `type` on one point; a type outside 1..kDamageTypeMax adds nothing. Type 17
// is type 10's formula (its regularisation parameters are not read). Called with a constant
// type the switch folds away.
TV_HD [[gnu::always_inline]] inline void apply(std::int32_t type, DamagePoint& d) {
    switch (type) {
    case 1: johnson_cook(d); break;
    case 2:
        cockcroft_latham_update(d.param, d.damage, d.damage2, d.s, d.pressure, d.dep, d.rate,
                                d.size_cap, d.volume, d.dt);
        break;
    case 3: tervane_isotropic(d); break;
    case 4: tervane_anisotropic(d); break;
    case 5: strain_limits(d); break;
    case 6: tervane(d); break;
    case 7: mtsb(d); break;
    case 8: brittle(d); break;
    case 9: cl_anisotropic(d); break;
    case 10: cl_0_45_90(d); break;
    case 11: shear_band(d); break;
    case 12: hosford_coulomb(d); break;
    case 13: xue_wierzbicki(d); break;
    case 14: cl_regularize(d); break;
    case 15: goldthorpe(d); break;
    case 16: jc_regularize(d); break;
    case 17: cl_0_45_90(d); break;
    case 18: cl_extended(d); break;
    case 19: cl_extended_regularize(d); break;
    case 20: jc_modified(d); break;
    default: break;
    }
}

// Formula T on parameters P already resolved, sigma_eq already set. Cockcroft-Latham, the
// formula the metals run most, works on the caller's values without a DamagePoint.
template <std::int32_t T>
TV_HD [[gnu::always_inline]] inline void formula(const double* P, double& damage, double& damage2,
                                                 const double* s, double sigma_eq,
                                                 double pressure, const double* strain, double ep,
                                                 double dep, double& rate, double temperature,
                                                 double volumetric_strain, const double* direction,
                                                 std::int32_t size_cap, double volume, double dt) {
    if constexpr (T == 2) {
        cockcroft_latham_update(P, damage, damage2, s, pressure, dep, rate, size_cap, volume, dt);
    } else {
        DamagePoint point;
        for (int k = 0; k < kDamageParameters; ++k)
            point.param[k] = P[k];
        point.damage = damage;
        point.damage2 = damage2;
        point.s = s;
        point.sigma_eq = sigma_eq;
        point.pressure = pressure;
        point.strain = strain;
        point.ep = ep;
        point.dep = dep;
        point.rate = rate;
        point.temperature = temperature;
        point.volumetric_strain = volumetric_strain;
        point.direction = direction;
        point.size_cap = size_cap;
        point.volume = volume;
        point.dt = dt;
        apply(T, point);
        damage = point.damage;
        damage2 = point.damage2;
        rate = point.rate;
    }
}

// As fmin(D, 1) for failure types up to 1: a NaN becomes 1, without the library call.
TV_HD inline void cap(std::int32_t failure_type, double& damage) {
    if (failure_type <= 1 && !(damage <= 1.0)) damage = 1.0;
}

// The evaluator of type T on a device: the parameters as the block gives them (a group with
// field references never reaches a device: the grouping check stops it).
template <std::int32_t T>
TV_HD inline void damage_step(std::int32_t failure_type, const double* params, double& damage,
                              double& damage2, const double* s, double& sigma_eq,
                              double pressure, const double* strain, double ep, double dep,
                              double& rate, double temperature, double volumetric_strain,
                              const double* direction, std::int32_t size_cap, double volume,
                              double dt) {
    if constexpr (T >= 1 && T <= kDamageTypeMax) {
        // Models without an effective stress of their own hand 0; triaxiality and Lode
        // angle would divide by it.
        if (sigma_eq == 0.0) sigma_eq = sym3_von_mises(s);
        formula<T>(params, damage, damage2, s, sigma_eq, pressure, strain, ep, dep, rate,
                   temperature, volumetric_strain, direction, size_cap, volume, dt);
    }
    cap(failure_type, damage);
}

} // namespace tervane::damage_body

namespace tervane {

// The damage step of a device unit made for type T, with the group's time step.
template <std::int32_t T> struct DamageAt {
    double dt;
    TV_HD void operator()(std::int32_t failure_type, const double* /*references*/,
                          const double* params, double& damage, double& damage2, const double* s,
                          double& sigma_eq, const double& pressure, const double* strain,
                          const double& ep, const double& dep, double& rate,
                          const double& temperature, const double& volumetric_strain,
                          const double* direction, const std::int32_t& size_cap,
                          const double& volume) const {
        damage_body::damage_step<T>(failure_type, params, damage, damage2, s, sigma_eq, pressure,
                                    strain, ep, dep, rate, temperature, volumetric_strain,
                                    direction, size_cap, volume, dt);
    }
};

} // namespace tervane
