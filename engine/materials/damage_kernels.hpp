#pragma once
// Kernels of the damage formulas that the evaluator inlines into its own body: the largest
// principal value of a stress and the Cockcroft-Latham increment (type 2), the formula of the
// metals that a run updates most. The table row of type 2 calls the same kernel, so both
// paths give the same numbers.

#include "core/device_callable.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane {

// Determinant of the deviator d (6, tensor shear).
TV_HD inline double deviator_det(const double* d) {
    return d[0] * d[1] * d[2] + 2.0 * d[3] * d[4] * d[5] - d[0] * d[4] * d[4] - d[1] * d[5] * d[5] -
           d[2] * d[3] * d[3];
}

// r and rho of the deviator of s (mean removed as in largest_principal_inline) beyond about
// 1e50, where h^3 and the determinant (beyond about 1e154 h itself) would overflow: from the
// deviator scaled by a power of two to unit size, exactly. Out of line: the common path of
// largest_principal_inline keeps its values in registers.
TV_HD [[gnu::noinline]] inline void largest_principal_scaled(const double* s, double mean,
                                                             double& r, double& rho) {
    const double dev[6] = {s[0] - mean, s[1] - mean, s[2] - mean, s[3], s[4], s[5]};
    double m = 0.0;
    for (int i = 0; i < 6; ++i)
        m = std::fmax(m, std::fabs(dev[i]));
    const int e = std::ilogb(m);
    double unit[6];
    for (int i = 0; i < 6; ++i)
        unit[i] = std::ldexp(dev[i], -e);
    const double hu = -(unit[0] * unit[0] + unit[1] * unit[1] + unit[2] * unit[2] +
                        2.0 * (unit[3] * unit[3] + unit[4] * unit[4] + unit[5] * unit[5])) /
                      6.0;
    r = (deviator_det(unit) / 2.0) / std::sqrt(-hu * hu * hu);
    rho = std::ldexp(std::sqrt(-hu), e);
}

// Largest principal value of s without trigonometric calls. With rho = sqrt(-h) and
// r = det / (2 rho^3), the deviator's largest value is rho t for the largest root t of
// t^3 - 3 t = 2 r. Writing t = 1 + w gives w^2 (w + 3) = 2 (1 + r): its root w in [0, 1]
// keeps its relative accuracy where the two upper roots meet (r = -1), where a Newton step on
// the cubic in t would lose half the digits. A fitted start in u = sqrt((1 + r) / 2) and one
// Newton step give w to rounding. h, det, r and the clamp are those of sym3_principal_values,
// so the two agree to rounding; beyond about 1e50, where those overflow, r and rho come from
// the scaled deviator.
TV_HD [[gnu::always_inline]] inline double largest_principal_inline(const double* s) {
    const double mean = (s[0] + s[1] + s[2]) / 3.0;
    const double dev[6] = {s[0] - mean, s[1] - mean, s[2] - mean, s[3], s[4], s[5]};
    const double h = -(dev[0] * dev[0] + dev[1] * dev[1] + dev[2] * dev[2] +
                       2.0 * (dev[3] * dev[3] + dev[4] * dev[4] + dev[5] * dev[5])) /
                     6.0;
    if (!(h < -1e-50)) return mean;
    double r, rho;
    if (h > -1e100) [[likely]] {
        r = (deviator_det(dev) / 2.0) / std::sqrt(-h * h * h);
        rho = std::sqrt(-h);
    } else {
        largest_principal_scaled(s, mean, r, rho);
    }
    // As "if (r > 1) r = 1; if (r < -1) r = -1", NaN kept, without branches.
    r = std::min(r, 1.0);
    r = std::max(r, -1.0);
    const double a = 2.0 * (1.0 + r); // exact near r = -1, where it matters
    double w = 0.0;
    if (a > 0.0) {
        // w / u on [0, 1] by a Chebyshev fit (relative error below 6e-8), in Estrin's order
        // for a short dependency chain; one Newton step then leaves only rounding.
        const double u = std::sqrt(0.5 + 0.5 * r);
        const double u2 = u * u, u4 = u2 * u2;
        const double q0 = (1.1547004973518804 + u * -0.22221693736040943) +
                          u2 * (0.106802137214281 + u * -0.06486811950978222);
        const double q1 = (0.04147551940237193 + u * -0.02326527886954466) +
                          u2 * (0.009077787870893417 + u * -0.0017056288486401172);
        w = u * (q0 + u4 * q1);
        w -= (w * w * (w + 3.0) - a) / (3.0 * w * (w + 2.0));
    }
    return mean + rho * (1.0 + w);
}

// The Cockcroft-Latham increment of one point: P are its resolved parameters P1..P12, s the
// deviatoric stress, pressure positive in compression, dt the time step.
TV_HD [[gnu::always_inline]] inline void cockcroft_latham_update(const double* P, double& damage,
                                                                 double& damage2, const double* s,
                                                                 double pressure, double dep,
                                                                 double rate, std::int32_t size_cap,
                                                                 double volume, double dt) {
    const double p3 = P[2];
    if (dep == 0.0 && p3 == 0.0) return; // no plastic flow and no tensile limit: nothing to do
    // dep / Wc first: it does not wait for the principal stress.
    double per_stress = 0.0;
    if (dep != 0.0) {
        double wc = P[0];
        if (size_cap == 1 && P[1] > 0.0 && volume > 0.0)
            wc = std::fmin(wc, P[1] * std::pow(volume, -1.0 / 3.0));
        if (wc > 0.0) {
            if (P[8] > 0.0) wc *= std::pow(rate / P[8] + 1.0, P[7]);
            per_stress = dep / wc;
        }
    }
    const double s1 = largest_principal_inline(s) - pressure;
    // max(s1, 0): a NaN adds nothing.
    if (s1 > 0.0) damage += s1 * per_stress;
    if (p3 != 0.0) {
        const double sb = s1 + P[5] * pressure;
        if (sb > p3) {
            if (P[3] == 0.0) {
                damage2 = std::fmax(damage2, 1.0);
            } else {
                const double f = P[4] == 0.0 ? 1.0 : std::pow(sb / p3, P[4]);
                damage2 += f * dt / P[3];
            }
        }
    }
}

} // namespace tervane
