#pragma once
// The equation-of-state step of one point (eos.hpp gives the blocks and the eosdata planes),
// callable on the host and on a device. What the CPU step reads from the run state comes in
// EosRun: the CPU wrappers (eos.cpp) fill it from the run, the device pass from its launch.

#include "core/device_callable.hpp"
#include "materials/material_blocks.hpp"

#include <cmath>
#include <cstdint>

namespace tervane::eos_body {

// The run values the step reads.
struct EosRun {
    bool damped = false; // false before the first cycle (current time = start time): no rate
    double dt = 0.0;     // time step
    const std::int32_t* curve_records = nullptr; // tabulated form only: the curve table
    const double* curve_pairs = nullptr;
};

// Artificial bulk viscosity: linear and quadratic coefficients.
inline constexpr double kLinearViscosity = 0.06;
inline constexpr double kQuadraticViscosity = 1.5;
// Slot of the type in the 50 reals of the EOS block, and the tabulated type.
inline constexpr std::int32_t kTypeSlot = 50;
inline constexpr std::int32_t kTabulated = 4;

TV_HD inline double eos_slot(const double* eos, std::int32_t k) {
    return eos[k - 1];
}

// The larger of a running maximum and a new value; the maximum keeps its value against a NaN,
// as fmax does, without the library call.
TV_HD inline void raise_to(double& maximum, double value) {
    if (value > maximum) maximum = value;
}

// Value and slope of curve-table entry n (from 1) at x in its pairs: the first pair from the
// second on whose abscissa is not below x closes the segment (the last pair when none is), and
// the end segments extend beyond the ends. Set-up makes sure the entry has at least two pairs.
TV_HD inline double tabulated_value(const std::int32_t* records, const double* val,
                                    std::int32_t n, double x, double& slope) {
    const std::int32_t* idat = records + static_cast<std::int64_t>(n - 1) * 10;
    const std::int32_t first = idat[1], last = idat[2];
    std::int32_t j = first + 1;
    while (j < last && x > val[2 * j - 2])
        ++j;
    const double x0 = val[2 * j - 4], y0 = val[2 * j - 3];
    const double x1 = val[2 * j - 2], y1 = val[2 * j - 1];
    slope = x1 != x0 ? (y1 - y0) / (x1 - x0) : 0.0;
    return y0 + slope * (x - x0);
}

// Gruneisen pressure p and tangent bulk modulus Kt at volume V (energy E of the volume);
// K is slot 198 of P. All four coefficients 0: p = K ln(V0/V), Kt = K.
TV_HD inline void pressure_gruneisen(const double& V, const double& V0, const double* eos,
                                     const double* P, const double& energy, double& pressure,
                                     double& tangent) {
    const double K = slot_of(P, mat_slot::kBulkModulus);
    const double s = eos_slot(eos, 1), gamma = eos_slot(eos, 2);
    const double s2 = eos_slot(eos, 4), s3 = eos_slot(eos, 5);
    if (s == 0.0 && gamma == 0.0 && s2 == 0.0 && s3 == 0.0) {
        pressure = K * std::log(V0 / V);
        tangent = K;
        return;
    }
    const double ratio = V / V0;
    const double eta = 1.0 - ratio;
    const double e = energy / V;
    if (eta > 0.0) {
        const double u = 1.0 - (s * eta + s2 * eta * eta + s3 * eta * eta * eta);
        const double inv_u = 1.0 / u;
        const double inv_u2 = inv_u * inv_u;
        const double hugoniot = eta * (1.0 - 0.5 * gamma * eta);
        pressure = gamma * e + K * hugoniot * inv_u2;
        tangent = gamma * (pressure + e) +
                  ratio * K *
                      (2.0 * hugoniot * (s + 2.0 * s2 * eta + 3.0 * s3 * eta * eta) * inv_u2 *
                           inv_u +
                       (1.0 - gamma * eta) * inv_u2);
    } else {
        pressure = gamma * e + K * eta;
        tangent = gamma * (pressure + e) + ratio * K;
    }
}

// Tabulated pressure p = C(x) + Gamma T(x) E / V0 at x = ln(V/V0), with its tangent modulus.
TV_HD inline void tabulated_pressure(const double& V, const double& V0, const double* eos,
                                     const double& energy, const EosRun& run, double& pressure,
                                     double& tangent) {
    const double x = std::log(V / V0);
    const double gamma = eos_slot(eos, 1);
    double dc = 0.0, dt = 0.0;
    // The nearest whole number of the curve slots, halves away from zero.
    const auto c_curve = static_cast<std::int32_t>(std::lround(eos_slot(eos, 2)));
    const auto t_curve = static_cast<std::int32_t>(std::lround(eos_slot(eos, 3)));
    const double c = tabulated_value(run.curve_records, run.curve_pairs, c_curve, x, dc);
    const double t = tabulated_value(run.curve_records, run.curve_pairs, t_curve, x, dt);
    pressure = c + gamma * t * energy / V0;
    tangent = -dc - gamma * dt * energy / V0 + gamma * t * (V / V0) * pressure;
}

// The viscosity of one point and the pressure and stress it leaves: shared by both steps.
TV_HD inline void finish_point(double* stress, const double* deps, const double& V,
                               const double& V0, const double* P, double p_model, double p,
                               double sound_speed, const EosRun& run, double& pressure,
                               double& viscous, double& length) {
    pressure = p;
    if (run.damped) {
        const double dv = (deps[0] + deps[1] + deps[2]) / run.dt;
        if (length == 0.0) length = std::cbrt(V);
        const double rho0 = slot_of(P, mat_slot::kDensity);
        const double q = rho0 * length *
                         (kLinearViscosity * sound_speed +
                          kQuadraticViscosity * length * std::fmax(-dv, 0.0));
        raise_to(viscous, q * std::sqrt(V / (slot_of(P, mat_slot::kYoungsModulus) * rho0 * V0)));
        pressure = p - q * dv;
    }
    for (int i = 0; i < 3; ++i)
        stress[i] += p_model - pressure;
}

// The Gruneisen-form step (every type but the tabulated one).
TV_HD inline void pressure_update(double* stress, const double* deps, const double& V,
                                  const double& V0, const double* eos, const double* P,
                                  double& pressure, double& energy, double& bulk, double& viscous,
                                  double& length, const EosRun& run) {
    if (const double L = eos_slot(eos, 3); L != 0.0) length = L;
    const double p_model = -(stress[0] + stress[1] + stress[2]) / 3.0;
    pressure = p_model;
    double p = 0.0, tangent = 0.0;
    pressure_gruneisen(V, V0, eos, P, energy, p, tangent);
    raise_to(bulk, tangent);
    const double K = slot_of(P, mat_slot::kBulkModulus);
    finish_point(stress, deps, V, V0, P, p_model, p,
                 std::sqrt(K / slot_of(P, mat_slot::kDensity)), run, pressure, viscous, length);
}

// The tabulated step.
TV_HD inline void tabulated_update(double* stress, const double* deps, const double& V,
                                   const double& V0, const double* eos, const double* P,
                                   double& pressure, double& energy, double& bulk,
                                   double& viscous, double& length, const EosRun& run) {
    const double p_model = -(stress[0] + stress[1] + stress[2]) / 3.0;
    pressure = p_model;
    double p = 0.0, tangent = 0.0;
    tabulated_pressure(V, V0, eos, energy, run, p, tangent);
    // A falling branch of the tables gives no stiffness and no sound speed.
    tangent = std::fmax(tangent, 0.0);
    raise_to(bulk, tangent);
    finish_point(stress, deps, V, V0, P, p_model, p,
                 std::sqrt(tangent / slot_of(P, mat_slot::kDensity)), run, pressure, viscous,
                 length);
}

// Whether the block's type is the tabulated one (the nearest whole number, without the
// library call).
TV_HD inline bool is_tabulated(const double* eos) {
    return std::fabs(eos_slot(eos, kTypeSlot) - kTabulated) < 0.5;
}

// One point of either form.
TV_HD inline void update(double* stress, const double* deps, const double& V, const double& V0,
                         const double* eos, const double* P, double& pressure, double& energy,
                         double& bulk, double& viscous, double& length, const EosRun& run) {
    if (is_tabulated(eos))
        tabulated_update(stress, deps, V, V0, eos, P, pressure, energy, bulk, viscous, length,
                         run);
    else
        pressure_update(stress, deps, V, V0, eos, P, pressure, energy, bulk, viscous, length,
                        run);
}

} // namespace tervane::eos_body
