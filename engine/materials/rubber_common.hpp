#pragma once
// Pieces shared by the rubber models (Mooney-Rivlin, Yeoh): the thermal volume strain and the
// heat capacity of the thermal slots, and the deviatoric part of a strain increment.

#include "materials/material_blocks.hpp"
#include "core/device_callable.hpp"
#include "materials/run_curve.hpp"

#include <cmath>
#include <cstdint>

namespace tervane::rubber {

inline constexpr std::int32_t kExpansionIntegral = 77; // running integral of the expansion curve
inline constexpr std::int32_t kHeatCapacityCurve = 78; // heat capacity of temperature

TV_HD inline std::int32_t curve_of(const double* P, std::int32_t k) {
    return static_cast<std::int32_t>(std::lround(slot_of(P, k)));
}

// Volume strain of heat expansion from the reference temperature to T; curve(n, x) looks up
// curve n.
template <class Curve = RunCurve>
TV_HD inline double thermal_strain(const double* P, double T, const Curve& curve = Curve{}) {
    const double Tref = slot_of(P, mat_slot::kReferenceTemperature);
    if (const std::int32_t n = curve_of(P, kExpansionIntegral); n != 0)
        return 3.0 * (curve(n, T) - curve(n, Tref));
    return slot_of(P, mat_slot::kExpansion) * (T - Tref);
}

// Heat capacity at T: the curve when one is given, else the constant.
template <class Curve = RunCurve>
TV_HD inline double heat_capacity(const double* P, double T, const Curve& curve = Curve{}) {
    if (const std::int32_t n = curve_of(P, kHeatCapacityCurve); n != 0) return curve(n, T);
    return slot_of(P, mat_slot::kHeatCapacity);
}

// Deviatoric part of an increment given with engineering shears, shears as tensor values.
TV_HD inline void deviatoric_increment(const double* deps, double* d) {
    const double mean = (deps[0] + deps[1] + deps[2]) / 3.0;
    d[0] = deps[0] - mean;
    d[1] = deps[1] - mean;
    d[2] = deps[2] - mean;
    d[3] = 0.5 * deps[3];
    d[4] = 0.5 * deps[4];
    d[5] = 0.5 * deps[5];
}

// Stress power density of a stress on a tensor-shear increment (shears counted twice).
TV_HD inline double power(const double* s, const double* d) {
    return s[0] * d[0] + s[1] * d[1] + s[2] * d[2] +
           2.0 * (s[3] * d[3] + s[4] * d[4] + s[5] * d[5]);
}

} // namespace tervane::rubber
