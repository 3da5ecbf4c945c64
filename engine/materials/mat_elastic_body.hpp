#pragma once
// The point update of the elastic model (type 1), written once for the CPU loop and the device
// units (TV_HD): the damage step is the caller's, since the damage evaluator belongs to the
// side that runs it. See mat_elastic.hpp for the parameter and history slots.

#include "core/device_callable.hpp"

#include <cmath>
#include <cstdint>

namespace tervane::elastic_body {

// The damage step: damage(type, failure_type, D, D2, s, p, theta, T) updates D and D2 from the
// deviatoric stress s, the pressure p, the volumetric strain theta and the temperature T.
struct NoDamage {
    TV_HD void operator()(std::int32_t, std::int32_t, double&, double&, const double*, double,
                          double, double) const {}
};

// One point: the stress is overwritten; g_max and k_max are raised to the tangent shear and
// bulk moduli, decay receives the viscous decay factor when the viscous step runs, and
// failed_points counts a point that fails with element erosion (the caller marks the mesh).
template <class Damage>
TV_HD inline void point(const double* strain, const double* deps, double* stress,
                        std::int32_t& failed_points, double* h, const double* P, double& g_max,
                        double& k_max, double& decay, double dt, const Damage& damage_step) {
    const double G = P[196];
    const double K = P[197];
    const double em = (strain[0] + strain[1] + strain[2]) / 3.0;
    const double e[6] = {strain[0] - em,  strain[1] - em,  strain[2] - em,
                         0.5 * strain[3], 0.5 * strain[4], 0.5 * strain[5]};
    // Total form: the previous stress is not read.
    for (int k = 0; k < 6; ++k)
        stress[k] = 2.0 * G * e[k];

    const double temperature = h[6];
    const double theta = (strain[0] + strain[1] + strain[2]) - P[70] * (temperature - P[74]);
    double p = -K * theta;
    k_max = k_max < K ? K : k_max; // std::max's choice, NaN included
    const double pc = P[11];
    if (pc != 0.0) p = p < pc ? pc : p;

    const double a = P[6];
    const double b = P[7];
    if (a != 0.0 || b != 0.0) {
        const double eq = 0.816497 * std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] +
                                               2.0 * (e[3] * e[3] + e[4] * e[4] + e[5] * e[5]));
        const double f = 2.0 * G * eq * (a + b * eq);
        for (int k = 0; k < 6; ++k)
            stress[k] += f * e[k];
        const double gt = G * (1.0 + 2.0 * a * eq + 3.0 * b * eq * eq);
        g_max = g_max < gt ? gt : g_max;
    } else {
        g_max = g_max < G ? G : g_max;
    }

    const double c = P[8];
    if (c != 0.0 && dt > 1.0e-20) {
        const double tau = P[9];
        const double x = tau != 0.0 ? std::exp(-dt / tau) : 0.0;
        decay = x;
        double* rate = h;
        for (int k = 0; k < 6; ++k) {
            rate[k] = x * rate[k] + (1.0 - x) * deps[k] / dt;
            stress[k] += (k < 3 ? c : 0.5 * c) * rate[k];
        }
    }

    const double damage_word = P[79];
    const auto damage_type =
        damage_word != 0.0 ? static_cast<std::int32_t>(std::lround(damage_word)) : 0;
    if (damage_type != 0) {
        const auto failure_type = static_cast<std::int32_t>(std::lround(P[80]));
        double damage = h[7];
        double damage2 = h[8];
        damage_step(damage_type, failure_type, damage, damage2, stress, p, theta, temperature);
        if (damage >= 1.0 && failure_type < 2) {
            for (int k = 0; k < 6; ++k)
                stress[k] = 0.0;
            if (failure_type == 1) ++failed_points;
        }
        h[7] = damage;
        h[8] = damage2;
    }

    // A failed point keeps the hydrostatic part.
    for (int k = 0; k < 3; ++k)
        stress[k] -= p;
}

} // namespace tervane::elastic_body
