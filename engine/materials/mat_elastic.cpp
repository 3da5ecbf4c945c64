#include "materials/mat_elastic.hpp"

#include "materials/damage.hpp"
#include "elements/erosion.hpp"
#include "core/run_phase.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

void mat_elastic_update(const double* strain, const double* deps, double* stress,
                        std::int32_t& failed_points, double* h, double* P, double& g_max,
                        double& k_max, double& decay) {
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
    k_max = std::max(k_max, K);
    const double pc = P[11];
    if (pc != 0.0) p = std::max(p, pc);

    const double a = P[6];
    const double b = P[7];
    if (a != 0.0 || b != 0.0) {
        const double eq = 0.816497 * std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] +
                                               2.0 * (e[3] * e[3] + e[4] * e[4] + e[5] * e[5]));
        const double f = 2.0 * G * eq * (a + b * eq);
        for (int k = 0; k < 6; ++k)
            stress[k] += f * e[k];
        g_max = std::max(g_max, G * (1.0 + 2.0 * a * eq + 3.0 * b * eq * eq));
    } else {
        g_max = std::max(g_max, G);
    }

    const double c = P[8];
    const double dt = time_data[kTimeStep];
    if (c != 0.0 && dt > 1.0e-20) {
        const double tau = P[9];
        const double x = tau != 0.0 ? std::exp(-dt / tau) : 0.0;
        decay = x;
        for (int k = 0; k < 6; ++k) {
            h[k] = x * h[k] + (1.0 - x) * deps[k] / dt;
            stress[k] += (k < 3 ? c : 0.5 * c) * h[k];
        }
    }

    const auto damage_type = P[79] != 0.0 ? static_cast<std::int32_t>(std::lround(P[79])) : 0;
    if (damage_type != 0) {
        const auto failure_type = static_cast<std::int32_t>(std::lround(P[80]));
        double damage = h[7];
        double damage2 = h[8];
        double sigma_eq = 0.0;
        double rate = 0.0;
        const double zero = 0.0;
        const double direction[9] = {};
        const std::int32_t size_cap = 0;
        damage_update(damage_type, failure_type, P + 59, P + 81, damage, damage2, stress, sigma_eq,
                      p, strain, zero, zero, rate, temperature, theta, direction, size_cap, zero);
        if (damage >= 1.0 && failure_type < 2) {
            for (int k = 0; k < 6; ++k)
                stress[k] = 0.0;
            if (failure_type == 1) {
                ++failed_points;
                mesh_changed = 1;
            }
        }
        h[7] = damage;
        h[8] = damage2;
    }

    // A failed point keeps the hydrostatic part.
    for (int k = 0; k < 3; ++k)
        stress[k] -= p;
}

void mat_elastic_init(double* P, double* stress, const double* strain, double* h,
                      double& viscous_ratio, std::int32_t, std::int32_t) {
    const double t_ref = P[74];
    if (h[6] == 0.0) h[6] = t_ref;
    const double K = P[197];
    const double theta = strain[0] + strain[1] + strain[2] + P[70] * (t_ref - h[6]);
    const double shift = K * theta - (stress[0] + stress[1] + stress[2]) / 3.0;
    for (int k = 0; k < 3; ++k)
        stress[k] += shift;
    viscous_ratio = P[8] / std::sqrt(2.0 * P[1] * P[0]);
}

} // namespace tervane
