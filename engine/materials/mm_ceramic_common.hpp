#pragma once
// The steps the MM ceramic and MM-Vel ceramic models share on one point: the viscous stress
// of a filtered strain rate taken off before the update and put back after it, the trial
// deviator, the rate factor, the limit on the largest principal deviatoric stress and the
// dilatant pressure increment of the returns that solve for it.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/damage_kernels.hpp"
#include "materials/step_decay.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tervane::mm_ceramic {

// The trial state of a point: stress without its viscous part, the deviatoric strain
// increment (tensor shear) and the trial deviator with its von Mises measure.
struct Trial {
    double s[6];
    double ee; // e:e of the deviatoric strain increment
    double q;  // von Mises measure of s
};

// r: the filtered strain rate (history, six, tensor shear); eta: the viscosity.
TV_HD inline Trial trial(const double* stress, const double* deps, const double* r, double eta,
                         double G) {
    Trial t{};
    double sv[6];
    for (int k = 0; k < 6; ++k)
        sv[k] = stress[k] - eta * r[k];
    const double m = (sv[0] + sv[1] + sv[2]) / 3.0;
    const double mean_e = (deps[0] + deps[1] + deps[2]) / 3.0;
    for (int i = 0; i < 3; ++i) {
        const double e = deps[i] - mean_e;
        const double g = 0.5 * deps[i + 3];
        t.s[i] = sv[i] - m + 2.0 * G * e;
        t.s[i + 3] = sv[i + 3] + 2.0 * G * g;
        t.ee += e * e + 2.0 * g * g;
    }
    t.q = sym3_von_mises(t.s);
    return t;
}

// (1 + rate / rate0)^c with the equivalent deviatoric strain rate; 1 without c or rate0.
TV_HD inline double rate_factor(double ee, double c, double rate0, double dt) {
    if (!(c > 0.0 && rate0 > 0.0 && dt > 1.0e-20)) return 1.0;
    return std::pow(1.0 + std::sqrt(2.0 / 3.0 * ee) / (rate0 * dt), c);
}

// The strength lowered where the largest principal deviatoric stress would pass its share
// (2/3 - y w / 3) of it; w is the undamaged weight, y the limit's weight clamped to [0, 1].
// `largest` keeps the largest principal value of s once solved (NaN before), so that a second
// call on the same deviator does not solve again.
TV_HD inline double principal_limit(const double* s, double q, double q_max, double yield, double w,
                                    double& largest) {
    if (!(yield > 0.0)) return q_max;
    const double y = std::clamp(yield, 0.0, 1.0);
    const double L = (2.0 / 3.0 - y * w / 3.0) * q_max;
    // The largest principal deviatoric value is at most 2/3 of the von Mises measure: below
    // that the limit cannot act and the principal value is not needed.
    if (L >= 2.0 / 3.0 * q) return q_max;
    if (std::isnan(largest)) largest = largest_principal_inline(s);
    const double s1 = largest;
    return L < s1 ? std::min(q_max, q * L / s1) : q_max;
}

TV_HD inline double principal_limit(const double* s, double q, double q_max, double yield,
                                    double w) {
    double largest = std::numeric_limits<double>::quiet_NaN();
    return principal_limit(s, q, q_max, yield, w, largest);
}

// The dilatant pressure increment bounded by the energy of the return, r / dp0 times dp0
// clamped to [0, beta] (k the slope to the surface, K the bulk modulus).
TV_HD inline double bounded_dilatancy(double q, double q_max, double dq, double p, double k,
                                      double K, double G, double beta) {
    const double A = 1.0 / (k * k * K + 3.0 * G);
    const double B = (q_max * K * k + 3.0 * G * p) * A;
    const double r = std::sqrt(A * (q * q - q_max * q_max) * K + B * B) - B;
    const double dp0 = (dq - r * k) * k;
    if (dp0 == 0.0) return 0.0;
    return std::clamp(r / dp0, 0.0, beta) * dp0;
}

// Closing steps: the filtered strain rate (only once the run has left its start time,
// `started`; then the filter factor is returned through `factor`) and the viscous stress put
// back. dt is the time step.
TV_HD inline void viscous_close(double* stress, const double* deps, double* r, double eta,
                                double tau, double& factor, double dt, bool started) {
    if (started && dt > 1.0e-20) {
        const double a = tau > 0.0 ? step_decay(dt, tau) : 0.0;
        factor = a;
        for (int i = 0; i < 3; ++i) {
            r[i] = (1.0 - a) * deps[i] / dt + a * r[i];
            r[i + 3] = 0.5 * (1.0 - a) * deps[i + 3] / dt + a * r[i + 3];
        }
    } else {
        for (int k = 0; k < 6; ++k)
            r[k] = 0.0;
    }
    for (int k = 0; k < 6; ++k)
        stress[k] += eta * r[k];
}

} // namespace tervane::mm_ceramic
