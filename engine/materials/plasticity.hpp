#pragma once
// Plastic return kernels shared by the elastic-plastic material models.
//
// A model forms its elastic trial deviator s (six components xx, yy, zz, xy, yz, zx, tensor
// shear), tests it against its current yield stress sigma_y with vm_yield_check or
// hosford_stress, and when the test reports yield evaluates its own hardening law at
// ep + dep_trial (sigma_y_star) and calls one of the returns. Whatever has to survive the
// cycle (effective plastic strain, plastic strain rate) is history of the calling model;
// the kernels keep no state and allocate nothing.
//
// Symbols: G shear modulus, q effective stress, ep effective plastic strain, dep its increment
// of the cycle, dep_trial = (q - sigma_y)/(3G) the elastic-predictor estimate of it, dt the
// time step, rate the plastic strain rate.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"

#include <cmath>
#include <cstdint>

namespace tervane {

// Closing steps of a point after its damage update. A point whose damage reached 1 and that
// does not split nodes (failure type below 2) keeps no deviator; with erosion (type 1) it
// counts towards its element's failure.
template <class Counter>
TV_HD inline void failed_deviator_clear(double* s, double damage, std::int32_t failure_type,
                                        Counter& failed) {
    if (damage >= 1.0 && failure_type < 2) {
        for (int k = 0; k < 6; ++k)
            s[k] = 0.0;
        if (failure_type == 1) ++failed;
    }
}

// The stress of a deviator s and a pressure.
TV_HD inline void stress_from_deviator(const double* s, double pressure, double* stress) {
    stress[0] = s[0] - pressure;
    stress[1] = s[1] - pressure;
    stress[2] = s[2] - pressure;
    stress[3] = s[3];
    stress[4] = s[4];
    stress[5] = s[5];
}

// Von Mises test. A stress up to 0.001 % above sigma_y still counts as elastic, so a point
// sitting on its yield surface does not flicker between the branches. dep_trial is written
// only on yield.
TV_HD inline void vm_yield_check(double G, double sigma_y, double& q, const double* s,
                                 double& dep_trial, std::int32_t& yielded) {
    q = std::sqrt(1.5 * (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) +
                  3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
    if (q > 1.00001 * sigma_y) {
        yielded = 1;
        dep_trial = (q - sigma_y) / (3.0 * G);
    } else {
        yielded = 0;
    }
}

// One-step radial return with a secant hardening correction: the hardening between
// sigma_y and sigma_y_star (the yield stress at ep + dep_trial) shortens the return. With
// strong softening the correction factor is capped at 2.
TV_HD inline void radial_return(double sigma_y, double sigma_y_star, double& q, double* s,
                                double dep_trial, double& ep, double& dep) {
    const double f = q - sigma_y;
    const double d = std::fmax((sigma_y_star - sigma_y) + f, 0.5 * f);
    const double ratio = f / d;
    dep = dep_trial * ratio;
    ep += dep;
    const double k = (q - ratio * f) / q;
    for (int i = 0; i < 6; ++i)
        s[i] *= k;
    q *= k;
}

namespace plasticity_rate {

// Passes and relative rate change that end the rate iterations.
inline constexpr std::int32_t kRatePassLimit = 100;
inline constexpr double kRateTolerance = 0.001;

// The larger and the smaller of two values as fmax and fmin give them, without the library
// call; a NaN second value gives the first.
TV_HD inline double larger(double a, double b) {
    return a < b ? b : a;
}
TV_HD inline double smaller(double a, double b) {
    return b < a ? b : a;
}

} // namespace plasticity_rate

namespace plasticity_detail {

// x^a for an integer a >= 0 by repeated squaring; a negative x keeps its sign for odd a.
TV_HD inline double int_power(double x, std::int32_t a) {
    double result = 1.0;
    double base = x;
    for (std::int32_t k = a; k > 0; k >>= 1) {
        if ((k & 1) != 0) result *= base;
        base *= base;
    }
    return result;
}

// Scaled by the largest difference so that large exponents do not overflow.
TV_HD inline double hosford_value(std::int32_t a, const double* p) {
    const double d[3] = {std::fabs(p[0] - p[1]), std::fabs(p[1] - p[2]), std::fabs(p[2] - p[0])};
    const double big = std::fmax(d[0], std::fmax(d[1], d[2]));
    if (big == 0.0) return 0.0;
    const double sum =
        int_power(d[0] / big, a) + int_power(d[1] / big, a) + int_power(d[2] / big, a);
    return big * std::pow(0.5 * sum, 1.0 / a);
}

// Flow direction in principal space: the gradient of the Hosford stress at p, scaled by q_h.
// Its components sum to zero, so a return along it keeps the deviator deviatoric.
TV_HD inline void hosford_direction(std::int32_t a, double q_h, const double* p, double* n) {
    const double x[3] = {(p[0] - p[1]) / q_h, (p[1] - p[2]) / q_h, (p[2] - p[0]) / q_h};
    double t[3];
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double xa = int_power(x[i], a);
        t[i] = x[i] != 0.0 ? xa / x[i] : 0.0;
        sum += xa;
    }
    n[0] = (t[0] - t[2]) / sum;
    n[1] = (t[1] - t[0]) / sum;
    n[2] = (t[2] - t[1]) / sum;
}

// s = sum p_i u_i u_i^T with u_i the columns of the principal frame.
TV_HD inline void rebuild_from_principal(const double* p, const double* frame, double* s) {
    for (int k = 0; k < 6; ++k)
        s[k] = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double* u = frame + 3 * i;
        s[0] += p[i] * u[0] * u[0];
        s[1] += p[i] * u[1] * u[1];
        s[2] += p[i] * u[2] * u[2];
        s[3] += p[i] * u[0] * u[1];
        s[4] += p[i] * u[1] * u[2];
        s[5] += p[i] * u[2] * u[0];
    }
}

// Narrows [lo, hi] around the rate that the last pass implied.
TV_HD inline void bracket_update(double rate, double rate_new, double& lo, double& hi) {
    if (rate_new > rate) {
        lo = std::fmax(lo, rate);
        hi = std::fmin(hi, rate_new);
    } else if (rate_new < rate) {
        hi = std::fmin(hi, rate);
        lo = std::fmax(lo, rate_new);
    }
}

} // namespace plasticity_detail

// Radial return whose yield stress carries a rate term taken at the plastic strain rate of
// the step itself, found by bisection on the rate (at most 100 passes). D = 0: the dynamic
// yield stress is (1 + rate/C)^P sigma_y; D > 0: sigma_y + D (rate/C)^P; D < 0: sigma_y.
// rate comes in as the previous step's rate and leaves as this step's. dep is 0 unless a
// pass flows.
TV_HD inline void plastic_return_rate(double G, double sigma_y, double sigma_y_star, double& q,
                                      double* s, double& ep, double& dep, double P, double C,
                                      double D, double dt, double& rate) {
    // A run of rate-too-high passes would otherwise leave the increment of an earlier point.
    dep = 0.0;
    const bool multiplicative = D == 0.0;
    const double r0 = multiplicative ? std::pow(1.0 + rate / C, P) : 1.0;
    double r = r0;
    if (r0 * sigma_y >= q) {
        rate = 0.0;
        r = 1.0;
    }
    double lo = 0.0;
    double hi = (q - sigma_y) / (3.0 * G * dt);
    double ratio = 0.0;
    double f = 0.0;
    double additive = 0.0;
    std::int32_t passes = 0;
    double measure = 0.0;
    do {
        if (!multiplicative && D > 0.0) additive = D * std::pow(rate / C, P);
        const double sigma_d = r * sigma_y + additive;
        if (sigma_d > q) {
            hi = std::fmin(hi, rate);
            rate = 0.9 * lo + 0.1 * hi;
            if (multiplicative) r = std::pow(1.0 + rate / C, P);
            measure = 1.0;
        } else {
            f = q - sigma_d;
            const double d = std::fmax(f + r * (sigma_y_star - sigma_y), 0.5 * f);
            ratio = f / d;
            dep = f / (3.0 * G) * ratio;
            const double rate_new = dep / dt;
            plasticity_detail::bracket_update(rate, rate_new, lo, hi);
            if (multiplicative) {
                measure = std::fabs(std::pow(1.0 + rate_new / C, P) / r - 1.0);
                rate = 0.5 * (lo + hi);
                r = std::pow(1.0 + rate / C, P);
            } else {
                measure = std::fabs(lo / hi - 1.0);
                rate = 0.5 * (lo + hi);
            }
        }
        ++passes;
    } while (measure > plasticity_rate::kRateTolerance && passes < plasticity_rate::kRatePassLimit);
    const double k = (q - std::fmax(ratio, 0.0) * f) / q;
    q *= k;
    for (int i = 0; i < 6; ++i)
        s[i] *= k;
    ep += dep;
}

// Rate-dependent return built around one thermally activated yield law,
//   sigma_y = c0 + c1 exp((a3 L - a2) T) + c3 ep^n + c2 sqrt(ep) exp((b3 L - b2) T),
//   L = ln(max(rate/rate0, 1)),
// iterating on the plastic strain rate from the estimate dep_estimate/dt (at most 100
// passes). dep_estimate is left as the last elastic-predictor estimate f/(3G).
TV_HD inline void plastic_rate_solve(double G, double* s, double& q, double c0, double c1,
                                     double c2, double c3, double n, double b2, double b3,
                                     double a2, double a3, double rate0, double T, double& ep,
                                     double& dep_estimate, double& dep, double dt) {
    // The law splits into rate terms (functions of the rate alone) and hardening terms
    // (functions of the strain alone). Every pass compares two strains at one rate, the entry
    // strain never moves and the rate often stays below rate0, so each transcendental is
    // worked out once per distinct argument, and so is each product that only they change;
    // the sums keep the order of the full law, so the values are those of the law itself.
    const double three_g = 3.0 * G;
    const double ep_in = ep;
    const double hardening0 = c3 * std::pow(ep_in, n), root0 = c2 * std::sqrt(ep_in);
    double l_at = 0.0, thermal = 0.0, root_factor = 0.0; // thermal = c0 + c1 exp((a3 L - a2) T)
    bool rate_known = false;
    double plus_at = 0.0, hardening_plus = 0.0, root_plus = 0.0;
    bool plus_known = false;

    // The arguments by reference stay in registers through the passes and are written at the end.
    const double q_in = q;
    double estimate_out = dep_estimate;
    double rate = dep_estimate / dt;
    double hi = rate;
    double lo = 1e-20;
    double w = 0.0;
    double ratio = 0.0;
    double f = 0.0;
    double increment = dep_estimate;
    std::int32_t passes = 0;
    double measure = 0.0;
    // A pass that leaves the rate, its bracket, its weight and the increment as they were is
    // repeated unchanged by every later one: the values are already final.
    bool changed = true;
    do {
        const double x = plasticity_rate::larger(1.0, rate / rate0);
        const double l = x == 1.0 ? 0.0 : std::log(x);
        if (!rate_known || !(l == l_at)) {
            l_at = l;
            thermal = c0 + c1 * std::exp((a3 * l - a2) * T);
            root_factor = std::exp((b3 * l - b2) * T);
            rate_known = true;
        }
        const double sigma_y = (thermal + hardening0) + root0 * root_factor;
        if (sigma_y >= q_in) {
            const double hi_next = plasticity_rate::smaller(hi, rate);
            const double rate_next = 0.9 * lo + 0.1 * hi_next;
            changed = rate_next != rate || hi_next != hi;
            hi = hi_next;
            rate = rate_next;
            measure = 1.0;
        } else {
            f = q_in - sigma_y;
            const double estimate = f / three_g;
            estimate_out = estimate;
            if (!plus_known || !(increment == plus_at)) {
                plus_at = increment;
                hardening_plus = c3 * std::pow(ep_in + increment, n);
                root_plus = c2 * std::sqrt(ep_in + increment);
                plus_known = true;
            }
            const double sigma_plus = (thermal + hardening_plus) + root_plus * root_factor;
            const double d = plasticity_rate::larger(0.5 * f, (sigma_plus - sigma_y) + f);
            ratio = f / d;
            const double rate_new = estimate * ratio / dt;
            double lo_next = lo, hi_next = hi, w_next = w;
            if (rate_new > rate) {
                lo_next = plasticity_rate::larger(lo, rate);
                hi_next = plasticity_rate::smaller(hi, rate_new);
                w_next = 0.1;
            } else if (rate_new < rate) {
                lo_next = plasticity_rate::larger(lo, rate_new);
                hi_next = plasticity_rate::smaller(hi, rate);
                w_next = 0.9;
            }
            measure = std::fabs(rate_new / rate - 1.0);
            const double rate_next = w_next * lo_next + (1.0 - w_next) * hi_next;
            const double increment_next = rate_next * dt;
            changed = rate_next != rate || lo_next != lo || hi_next != hi || w_next != w ||
                      increment_next != increment;
            lo = lo_next;
            hi = hi_next;
            w = w_next;
            rate = rate_next;
            increment = increment_next;
        }
        ++passes;
        if (!changed) break;
    } while (measure > plasticity_rate::kRateTolerance && passes < plasticity_rate::kRatePassLimit);
    dep_estimate = estimate_out;
    dep = increment;
    const double k = (q_in - std::fmax(ratio, 0.0) * f) / q_in;
    q = k * q_in;
    for (int i = 0; i < 6; ++i)
        s[i] *= k;
    ep += increment;
}

// Hosford effective stress of s with the integer exponent a,
//   q_h = ((|p1 - p2|^a + |p2 - p3|^a + |p3 - p1|^a) / 2)^(1/a),
// from its principal values p (written to principal, in the order of sym3_principal_values),
// and the yield test as in vm_yield_check. a = 2 is von Mises.
TV_HD inline void hosford_stress(std::int32_t a, double G, double sigma_y, double& q_h,
                                 const double* s, double* principal, double& dep_trial,
                                 std::int32_t& yielded) {
    sym3_principal_values(s, principal);
    q_h = plasticity_detail::hosford_value(a, principal);
    if (q_h > 1.00001 * sigma_y) {
        yielded = 1;
        dep_trial = (q_h - sigma_y) / (3.0 * G);
    } else {
        yielded = 0;
    }
}

// Rate-independent return on the Hosford surface with the linear hardening slope H, on the
// principal stresses that hosford_stress produced; s is rebuilt from them and the principal
// directions. Stops once the mismatch |q_h / sigma - 1| is at most 1e-5, or after
// kHosfordPassLimit passes with the values of the last pass. passes counts them.
inline constexpr std::int32_t kHosfordPassLimit = 100;
TV_HD inline void hosford_return_plain(std::int32_t a, double G, double sigma_y, double H,
                                       double& q_h, double* s, double* principal, double& ep,
                                       double& dep, std::int32_t& passes) {
    double frame[9];
    sym3_principal_directions(s, principal, frame);
    double n[3];
    plasticity_detail::hosford_direction(a, q_h, principal, n);
    const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    const double w = std::sqrt(2.0 / 3.0 * nn);
    const double c = 1.0 / (2.0 * G * nn + H * w);
    double f = q_h;
    double sigma = sigma_y;
    double increment = 0.0;
    passes = 1;
    for (;;) {
        const double dl = (f - sigma) * c;
        increment += dl * w;
        for (int i = 0; i < 3; ++i)
            principal[i] -= 2.0 * G * dl * n[i];
        f = plasticity_detail::hosford_value(a, principal);
        sigma = sigma_y + H * increment;
        // A strongly curved surface (large a) can keep the fixed direction from settling;
        // the pass limit ends the return with the last values instead of hanging the run.
        if (std::fabs(f / sigma - 1.0) <= 1e-5 || passes >= kHosfordPassLimit) break;
        ++passes;
    }
    q_h = f;
    dep = increment;
    ep += increment;
    plasticity_detail::rebuild_from_principal(principal, frame, s);
}

// Rate-dependent return on the Hosford surface: the rate factor (1 + rate/C)^P acts on
// sigma_y (not on H), with the rate of the step found by bisection (at most 100 passes).
TV_HD inline void hosford_return(std::int32_t a, double G, double sigma_y, double H, double& q_h,
                                 double* s, double* principal, double dep_trial, double& ep,
                                 double& dep, double P, double C, double dt, double& rate,
                                 std::int32_t& passes) {
    double frame[9];
    sym3_principal_directions(s, principal, frame);
    double n[3];
    plasticity_detail::hosford_direction(a, q_h, principal, n);
    const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    const double w = std::sqrt(2.0 / 3.0 * nn);
    const double c = 1.0 / (2.0 * G * nn + H * w);
    const double r0 = std::pow(1.0 + rate / C, P);
    double r = r0;
    if (r0 * sigma_y >= q_h) {
        rate = 0.0;
        r = 1.0;
    }
    double lo = 0.0;
    double hi = dep_trial / dt;
    double dl = 0.0;
    double increment = 0.0;
    passes = 0;
    for (;;) {
        dl = std::fmax(q_h - r * sigma_y, 0.0) * c;
        increment = dl * w;
        const double rate_new = increment / dt;
        plasticity_detail::bracket_update(rate, rate_new, lo, hi);
        const double measure = std::fabs(std::pow(1.0 + rate_new / C, P) / r - 1.0);
        rate = 0.5 * (lo + hi);
        ++passes;
        if (!(measure > plasticity_rate::kRateTolerance &&
              passes < plasticity_rate::kRatePassLimit))
            break;
        r = std::pow(1.0 + rate / C, P);
    }
    dep = increment;
    for (int i = 0; i < 3; ++i)
        principal[i] -= 2.0 * G * dl * n[i];
    q_h = plasticity_detail::hosford_value(a, principal);
    ep += increment;
    plasticity_detail::rebuild_from_principal(principal, frame, s);
}

} // namespace tervane
