#pragma once
// The point update of the foam model (type 22), written once for the CPU loop and the device
// units; size is the element's characteristic length, dt the time step. mat_foam.hpp gives
// the slots and the history.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/mat_foam.hpp"
#include "materials/material_blocks.hpp"
#include "materials/run_curve.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::foam_body {

using namespace foam_slot;
namespace h_ = foam_history;

TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

TV_HD inline std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// sigma = sum of value k times n_k n_k^T over the values kept.
TV_HD inline void rebuild(const double* value, const double* frame, const bool* keep,
                          double* sigma) {
    std::fill(sigma, sigma + 6, 0.0);
    for (int k = 0; k < 3; ++k) {
        if (!keep[k]) continue;
        const double* n = frame + 3 * k;
        const double v = value[k];
        sigma[0] += v * n[0] * n[0];
        sigma[1] += v * n[1] * n[1];
        sigma[2] += v * n[2] * n[2];
        sigma[3] += v * n[0] * n[1];
        sigma[4] += v * n[1] * n[2];
        sigma[5] += v * n[0] * n[2];
    }
}

// damage: the damage step of the block's damage type (DamageByType's form).
template <class Damage, class Curve = RunCurve>
TV_HD inline void point(const double* strain, const double* deps, double* stress, double size,
                        double* h, const double* P, std::int32_t& failed, double dt,
                        const Damage& damage, const Curve& curve = Curve{}) {
    const double G = slot(P, mat_slot::kShearModulus), K = slot(P, mat_slot::kBulkModulus);
    double* damping = h + h_::kDampingStress - 1;
    const double e = deps[0] + deps[1] + deps[2];
    const double m = e * 0.3333333333333333;
    for (int k = 0; k < 3; ++k)
        stress[k] += -damping[k] + K * e + 2.0 * G * (deps[k] - m);
    for (int k = 3; k < 6; ++k)
        stress[k] += -damping[k] + G * deps[k];

    const double J = std::exp(strain[0] + strain[1] + strain[2]);
    const double c = 1.0 - J;
    const double c_max = std::max(c, h[h_::kCompaction - 1]);
    const double crush = curve(nearest(slot(P, kCrushCurve)), c_max);

    double value[3], frame[9];
    sym3_principal_values(stress, value);
    sym3_principal_directions(stress, value, frame);
    double dkappa = 0.0;
    const double cutoff = slot(P, kTensionCutoff);
    for (double& v : value) {
        if (std::abs(v) > crush) {
            dkappa += (std::abs(v) - crush) / (2.0 * G);
            v = v * crush / std::abs(v);
        }
        v = std::min(v, cutoff);
    }
    const bool all[3] = {true, true, true};
    rebuild(value, frame, all, stress);
    const double kappa = h[h_::kCrushStrain - 1] + dkappa;

    double D = h[h_::kDamage - 1], D2 = h[h_::kDamage2 - 1];
    const std::int32_t damage_type = nearest(slot(P, kSlotDamageType));
    const std::int32_t failure_type = nearest(slot(P, kSlotFailureType));
    if (damage_type != 0 && (D < 1.0 || failure_type >= 2)) {
        const double p = (stress[0] + stress[1] + stress[2]) * -0.3333333333333333;
        for (int k = 0; k < 3; ++k)
            stress[k] += p;
        double sigma_eq = sym3_von_mises(stress);
        double rate = 0.0;
        const double zero = 0.0, theta = c_max - c;
        const double direction[9] = {};
        const std::int32_t size_cap = 0;
        damage(failure_type, P + kSlotDamageReferences - 1, P + kSlotDamageParameters - 1, D, D2,
               stress, sigma_eq, p, strain, kappa, dkappa, rate, zero, theta, direction, size_cap,
               zero);
        for (int k = 0; k < 3; ++k)
            stress[k] -= p;
    }
    if (D >= 1.0 && failure_type < 2) {
        // A failed point carries no stress along its largest principal direction (none at
        // all when the three values are equal).
        const double largest = std::max({value[0], value[1], value[2]});
        const bool keep[3] = {value[0] != largest, value[1] != largest, value[2] != largest};
        rebuild(value, frame, keep, stress);
        if (failure_type == 1) ++failed;
    }

    const double rho = slot(P, mat_slot::kDensity) / J;
    const double wave = std::sqrt((K + 1.3333333333333333 * G) / rho);
    const double eta = slot(P, kDamping) * rho * wave * size;
    for (int k = 0; k < 6; ++k) {
        // No rate from a zero step.
        damping[k] = dt > 0.0 ? eta * deps[k] / dt : 0.0;
        stress[k] += damping[k];
    }
    h[h_::kCompaction - 1] = c_max;
    h[h_::kCrushStrain - 1] = kappa;
    h[h_::kDamage - 1] = D;
    h[h_::kDamage2 - 1] = D2;
}

} // namespace tervane::foam_body
