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

// Radial return whose yield stress carries a rate term taken at the plastic strain rate of
// the step itself, found by bisection on the rate (at most 100 passes). D = 0: the dynamic
// yield stress is (1 + rate/C)^P sigma_y; D > 0: sigma_y + D (rate/C)^P; D < 0: sigma_y.
// rate comes in as the previous step's rate and leaves as this step's. dep is 0 unless a
// pass flows.
void plastic_return_rate(double G, double sigma_y, double sigma_y_star, double& q, double* s,
                         double& ep, double& dep, double P, double C, double D, double dt,
                         double& rate);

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
void hosford_stress(std::int32_t a, double G, double sigma_y, double& q_h, const double* s,
                    double* principal, double& dep_trial, std::int32_t& yielded);

// Rate-independent return on the Hosford surface with the linear hardening slope H, on the
// principal stresses that hosford_stress produced; s is rebuilt from them and the principal
// directions. Stops once the mismatch |q_h / sigma - 1| is at most 1e-5, or after
// kHosfordPassLimit passes with the values of the last pass. passes counts them.
inline constexpr std::int32_t kHosfordPassLimit = 100;
void hosford_return_plain(std::int32_t a, double G, double sigma_y, double H, double& q_h,
                          double* s, double* principal, double& ep, double& dep,
                          std::int32_t& passes);

// Rate-dependent return on the Hosford surface: the rate factor (1 + rate/C)^P acts on
// sigma_y (not on H), with the rate of the step found by bisection (at most 100 passes).
void hosford_return(std::int32_t a, double G, double sigma_y, double H, double& q_h, double* s,
                    double* principal, double dep_trial, double& ep, double& dep, double P,
                    double C, double dt, double& rate, std::int32_t& passes);

} // namespace tervane
