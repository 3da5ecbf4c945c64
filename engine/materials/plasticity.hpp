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

#include <cmath>
#include <cstdint>

namespace tervane {

// Closing steps of a point after its damage update. A point whose damage reached 1 and that
// does not split nodes (failure type below 2) keeps no deviator; with erosion (type 1) it
// counts towards its element's failure.
template <class Counter>
inline void failed_deviator_clear(double* s, double damage, std::int32_t failure_type,
                                  Counter& failed) {
    if (damage >= 1.0 && failure_type < 2) {
        for (int k = 0; k < 6; ++k)
            s[k] = 0.0;
        if (failure_type == 1) ++failed;
    }
}

// The stress of a deviator s and a pressure.
inline void stress_from_deviator(const double* s, double pressure, double* stress) {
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
inline void vm_yield_check(double G, double sigma_y, double& q, const double* s, double& dep_trial,
                           std::int32_t& yielded) {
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
inline void radial_return(double sigma_y, double sigma_y_star, double& q, double* s,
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

// Rate-dependent return built around one thermally activated yield law,
//   sigma_y = c0 + c1 exp((a3 L - a2) T) + c3 ep^n + c2 sqrt(ep) exp((b3 L - b2) T),
//   L = ln(max(rate/rate0, 1)),
// iterating on the plastic strain rate from the estimate dep_estimate/dt (at most 100
// passes). dep_estimate is left as the last elastic-predictor estimate f/(3G).
void plastic_rate_solve(double G, double* s, double& q, double c0, double c1, double c2, double c3,
                        double n, double b2, double b3, double a2, double a3, double rate0,
                        double T, double& ep, double& dep_estimate, double& dep, double dt);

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
