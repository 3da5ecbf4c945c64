#include "materials/eos.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "materials/material_blocks.hpp"

#include <cmath>

namespace tervane {

namespace {

// Artificial bulk viscosity: linear and quadratic coefficients.
constexpr double kLinearViscosity = 0.06;
constexpr double kQuadraticViscosity = 1.5;

double eos_slot(const double* eos, std::int32_t k) {
    return eos[k - 1];
}

std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// The larger of a running maximum and a new value; the maximum keeps its value against a NaN,
// as fmax does, without the library call.
inline void raise_to(double& maximum, double value) {
    if (value > maximum) maximum = value;
}

// Value and slope of curve-table entry n at x in its pairs: the first pair from the second on
// whose abscissa is not below x closes the segment (the last pair when none is), and the end
// segments extend beyond the ends. Set-up makes sure the entry has at least two pairs.
double tabulated_value(std::int32_t n, double x, double& slope) {
    const std::int32_t* idat = ptr(ip_lc_idat) + static_cast<std::int64_t>(n - 1) * 10;
    const double* val = ptr(ip_lc_val);
    const std::int32_t first = idat[1], last = idat[2];
    std::int32_t j = first + 1;
    while (j < last && x > val[2 * j - 2])
        ++j;
    const double x0 = val[2 * j - 4], y0 = val[2 * j - 3];
    const double x1 = val[2 * j - 2], y1 = val[2 * j - 1];
    slope = x1 != x0 ? (y1 - y0) / (x1 - x0) : 0.0;
    return y0 + slope * (x - x0);
}

// The viscosity of one point and the pressure and stress it leaves: shared by both steps.
// Before the first cycle (current time = start time) there is no rate to damp.
inline void finish_point(double* stress, const double* deps, const double& V, const double& V0,
                  const double* P, double p_model, double p, double sound_speed,
                  double& pressure, double& viscous, double& length) {
    pressure = p;
    if (time_data[kCurrentTime] != time_start) {
        const double dv = (deps[0] + deps[1] + deps[2]) / time_data[kTimeStep];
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

} // namespace

void eos_pressure_gruneisen(const double& V, const double& V0, const double* eos, const double* P,
                            const double& energy, double& pressure, double& tangent) {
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

void eos_tabulated_pressure(const double& V, const double& V0, const double* eos,
                            const double& energy, double& pressure, double& tangent) {
    const double x = std::log(V / V0);
    const double gamma = eos_slot(eos, 1);
    double dc = 0.0, dt = 0.0;
    const double c = tabulated_value(nearest(eos_slot(eos, 2)), x, dc);
    const double t = tabulated_value(nearest(eos_slot(eos, 3)), x, dt);
    pressure = c + gamma * t * energy / V0;
    tangent = -dc - gamma * dt * energy / V0 + gamma * t * (V / V0) * pressure;
}

void eos_pressure_update(double* stress, const double* deps, const double& V, const double& V0,
                         const double* eos, const double* P, double& pressure, double& energy,
                         double& bulk, double& viscous, double& length) {
    if (const double L = eos_slot(eos, 3); L != 0.0) length = L;
    const double p_model = -(stress[0] + stress[1] + stress[2]) / 3.0;
    pressure = p_model;
    double p = 0.0, tangent = 0.0;
    eos_pressure_gruneisen(V, V0, eos, P, energy, p, tangent);
    raise_to(bulk, tangent);
    const double K = slot_of(P, mat_slot::kBulkModulus);
    finish_point(stress, deps, V, V0, P, p_model, p,
                 std::sqrt(K / slot_of(P, mat_slot::kDensity)), pressure, viscous, length);
}

void eos_tabulated_update(double* stress, const double* deps, const double& V, const double& V0,
                          const double* eos, const double* P, double& pressure, double& energy,
                          double& bulk, double& viscous, double& length) {
    const double p_model = -(stress[0] + stress[1] + stress[2]) / 3.0;
    pressure = p_model;
    double p = 0.0, tangent = 0.0;
    eos_tabulated_pressure(V, V0, eos, energy, p, tangent);
    // A falling branch of the tables gives no stiffness and no sound speed.
    tangent = std::fmax(tangent, 0.0);
    raise_to(bulk, tangent);
    finish_point(stress, deps, V, V0, P, p_model, p,
                 std::sqrt(tangent / slot_of(P, mat_slot::kDensity)), pressure, viscous, length);
}

void eos_update(double* stress, const double* deps, const double& V, const double& V0,
                const double* eos, const double* P, double& pressure, double& energy,
                double& bulk, double& viscous, double& length) {
    // The nearest whole number, without the library call.
    if (std::fabs(eos_slot(eos, kEosTypeSlot) - kEosTabulated) < 0.5)
        eos_tabulated_update(stress, deps, V, V0, eos, P, pressure, energy, bulk, viscous, length);
    else
        eos_pressure_update(stress, deps, V, V0, eos, P, pressure, energy, bulk, viscous, length);
}

} // namespace tervane
