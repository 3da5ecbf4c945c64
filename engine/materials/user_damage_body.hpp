#pragma once
// The damage step after a user update, callable on the host and on a device: the damage
// property of the parameter block applied to one point through the coupling prop (indices
// counted from 0, -1 none). The damage evaluator is the caller's: the CPU dispatch by type on
// the host, the kernel of the group's damage type on a device.

#include "core/device_callable.hpp"
#include "materials/damage.hpp"
#include "materials/user_material_host.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace tervane::user_damage_body {

TV_HD inline double history_value(const double* history, std::int32_t index) {
    return index == -1 ? 0.0 : history[index];
}

// damage(damage_type, failure_type, references, params, D, D2, s, sigma_eq, p, strain, ep,
// dep, rate, temperature, volumetric, direction, size_cap, volume).
template <class Damage>
TV_HD inline void step(const UserMatProp& prop, const double* P, double* strain, double* stress,
                       double* history, std::int32_t history_count, double volume,
                       std::int32_t& failed_points, const Damage& damage) {
    const auto damage_type = static_cast<std::int32_t>(std::lround(P[kSlotDamageType - 1]));
    if (damage_type == 0) return;
    const auto failure_type = static_cast<std::int32_t>(std::lround(P[kSlotFailureType - 1]));
    const double volumetric = prop.volumetric_strain == -1
                                  ? strain[0] + strain[1] + strain[2]
                                  : history[prop.volumetric_strain];
    const double ep = history_value(history, prop.plastic_strain);
    const double dep = history_value(history, prop.plastic_increment);
    double rate = history_value(history, prop.strain_rate);
    const double temperature = history_value(history, prop.temperature);
    double d = history_value(history, prop.damage);
    double d2 = history_value(history, prop.damage2);
    if (prop.gate != -1 && !(history[prop.gate] > 0.0)) return;

    const double p = -0.3333333333333333 * (stress[0] + stress[1] + stress[2]);
    for (int k = 0; k < 3; ++k)
        stress[k] += p;
    double sigma_eq =
        std::sqrt(1.5 * (stress[0] * stress[0] + stress[1] * stress[1] + stress[2] * stress[2]) +
                  3.0 * (stress[3] * stress[3] + stress[4] * stress[4] + stress[5] * stress[5]));
    double direction[9] = {};
    constexpr std::int32_t kDirectional[] = {9, 10, 14, 16, 17, 19};
    if (std::find(std::begin(kDirectional), std::end(kDirectional), damage_type) !=
        std::end(kDirectional))
        // Variables 16 to 24; a point with fewer variables leaves the rest of the matrix 0.
        std::copy_n(history + 15, std::clamp(history_count - 15, 0, 9), direction);
    const std::int32_t size_cap = 0;
    damage(damage_type, failure_type, P + kSlotDamageReferences - 1, P + kSlotDamageParameters - 1,
           d, d2, stress, sigma_eq, p, strain, ep, dep, rate, temperature, volumetric, direction,
           size_cap, volume);
    if (failure_type <= 1) d = std::min(d, 1.0);
    if (std::max(d, d2) >= 1.0 && (failure_type < 2 || failure_type == 6)) {
        std::fill_n(stress, 6, 0.0);
        if (failure_type == 1) ++failed_points;
    } else {
        for (int k = 0; k < 3; ++k)
            stress[k] -= p;
    }
    if (prop.damage != -1) history[prop.damage] = d;
    if (prop.damage2 != -1) history[prop.damage2] = d2;
}

} // namespace tervane::user_damage_body
