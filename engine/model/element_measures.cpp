/*
 * Computes the Lode parameter of a stress state and, for solid elements, wave speed, bulk modulus
 * and largest damage. Set damage is built from element damage, which comes from the GPU result
 * array or the host point state. Other element codes contribute 0, so mixed sets need no
 * filtering.
 */
#include "model/element_measures.hpp"

#include "core/gpu_element_data.hpp"
#include "core/named_arrays.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/ip_state.hpp"
#include "model/parts.hpp"
#include "model/sets.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

// Expects three principal stresses and overwrites them with their deviators. For (300, 0, 0) these
// are 200, -100, -100, q is 300 and the ratio 1, so the result is 1; equal stresses have q = 0 and
// give about 0.
double lode_parameter(double* s) {
    const double m = (s[0] + s[1] + s[2]) * 0.3333333333333333;
    for (int i = 0; i < 3; ++i)
        s[i] -= m;
    const double q = std::sqrt(1.5 * (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]));
    // Round-off can push the ratio just past 1 for uniaxial states, where arccos has no value.
    const double x = q > 0.0 ? std::clamp(13.5 * s[0] * s[1] * s[2] / (q * q * q), -1.0, 1.0) : 0.0;
    return std::clamp(1.0 - 0.63622 * std::acos(x), -1.0, 1.0);
}

double element_wave_speed(std::int32_t e, std::int32_t t) {
    if (!is_solid_type(t)) return 0.0;
    const std::int32_t m = element_mat(e, t);
    const double density =
        m >= 1 ? at(ip_mat_parm, std::int64_t{kMatParmWords} * (m - 1) + 1) : 0.0;
    // Root of (4/3 G + K) / density, with stiffness value 1 as the shear and value 2 as the bulk
    // modulus.
    return std::sqrt((1.333333 * element_stiffness(e, t, 1) + element_stiffness(e, t, 2)) /
                     density);
}

double element_bulk_modulus(std::int32_t e, std::int32_t t) {
    return is_solid_type(t) ? element_stiffness(e, t, 2) : 0.0;
}

double element_max_damage(std::int32_t e, std::int32_t t) {
    if (!is_solid_type(t)) return 0.0;
    const std::int32_t n = element_point_count(t);
    double largest = 0.0;
    // The GPU stress update leaves one single-precision damage value per point for the host.
    const auto device = solid_family(t).gpu_dmg;
    // The array must reach this element's last value: with 8 points, element 3 needs room for 24.
    // Otherwise the host values are used.
    if (gpu::gpu_element_state_flag == 1 && room(device) >= std::int64_t{n} * e) {
        const float* v = ptr(device) + std::int64_t{n} * (e - 1);
        for (std::int32_t q = 0; q < n; ++q)
            largest = std::max(largest, static_cast<double>(v[q]));
        return largest;
    }
    for (std::int32_t q = 1; q <= n; ++q)
        largest = std::max(largest, ip_damage(e, t, q));
    return largest;
}

double element_set_max_damage(std::int32_t id) {
    const std::int64_t sets = std::min<std::int64_t>(element_set_total, room(ip_element_set_id));
    for (std::int64_t s = 1; s <= sets; ++s) {
        // The first set with this id decides; an unknown id or an empty set gives 0.
        if (at(ip_element_set_id, s) != id) continue;
        double largest = 0.0;
        for (std::int64_t j = at(ip_element_set_ptr, s); j < at(ip_element_set_ptr, s + 1); ++j)
            largest = std::max(largest, element_max_damage(at(ip_element_set_list, 2 * j - 1),
                                                           at(ip_element_set_list, 2 * j)));
        return largest;
    }
    return 0.0;
}

} // namespace tervane
