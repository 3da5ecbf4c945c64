#pragma once
// The point update of the glass model (type 47), written once for the CPU loop and the device
// units (mat_glass.hpp gives the slots and the history); dt is the time step.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/damage_kernels.hpp"
#include "materials/mat_glass.hpp"
#include "materials/material_blocks.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::glass_body {

namespace gs = glass_slot;
namespace hg = glass_history;

inline constexpr double kPi = 3.14159265358979323846;

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

// The fatigue growth of the failure measure for a load ratio above 1: by the time law, or,
// without a reference time, one whole unit at once.
TV_HD inline void fatigue(double& measure, double ratio, double a_c, double t_c, double dt) {
    if (t_c != 0.0)
        measure += std::pow(ratio, a_c) * dt / t_c;
    else
        measure = std::trunc(measure + 1.0);
}

TV_HD inline void point(const double* strain, const double* deps, double* stress, double* history,
                        const double* P, double& filter, double dt) {
    double* h = history - 1; // h[k] is history variable k
    const double G = slot(P, mat_slot::kShearModulus), K = slot(P, mat_slot::kBulkModulus);
    const double ev = strain[0] + strain[1] + strain[2];
    for (int i = 0; i < 3; ++i) {
        stress[i] = 2.0 * G * (strain[i] - ev / 3.0) + K * ev;
        stress[i + 3] = G * strain[i + 3];
    }

    const double a_c = slot(P, gs::kExponent), t_c = slot(P, gs::kTime);
    const double sig_c = slot(P, gs::kStrength), K_c = slot(P, gs::kToughness);
    double measure = h[hg::kFailure];
    // A reference of 0 is an unset limit: that criterion is off.
    // largest_principal_inline is the function largest_principal returns.
    const double sigma_max = largest_principal_inline(stress);
    if (sig_c > 0.0 && sigma_max > sig_c) fatigue(measure, sigma_max / sig_c, a_c, t_c, dt);

    double KI = 0.0;
    const double depth = h[hg::kFlawDepth];
    if (depth > 0.0) {
        const double* n = h + hg::kFlawNormal;
        const double t[3] = {stress[0] * n[0] + stress[3] * n[1] + stress[5] * n[2],
                             stress[3] * n[0] + stress[1] * n[1] + stress[4] * n[2],
                             stress[5] * n[0] + stress[4] * n[1] + stress[2] * n[2]};
        const double sigma_n = vec_dot(t, n);
        KI = std::max(h[hg::kFlawFactor] * sigma_n * std::sqrt(kPi * depth), 0.0);
        if (K_c > 0.0 && KI > K_c) fatigue(measure, KI / K_c, a_c, t_c, dt);
    }
    h[hg::kFailure] = measure;
    h[hg::kIntensity] = KI;

    const double c = slot(P, gs::kViscosity);
    if (c > 0.0) {
        const double decay = slot(P, gs::kDecay);
        const double Q = decay != 0.0 ? std::exp(-dt / decay) : 0.0;
        filter = Q;
        // No rate from a step of zero length.
        const double inv_dt = dt > 1.0e-20 ? 1.0 / dt : 0.0;
        const double mean = (deps[0] + deps[1] + deps[2]) / 3.0;
        double* v = h + hg::kViscous;
        for (int i = 0; i < 3; ++i) {
            v[i] = Q * v[i] + 2.0 * c * (1.0 - Q) * (deps[i] - mean) * inv_dt;
            v[i + 3] = Q * v[i + 3] + 2.0 * c * (1.0 - Q) * 0.5 * deps[i + 3] * inv_dt;
        }
        for (int k = 0; k < 6; ++k)
            stress[k] += v[k];
    }
}

} // namespace tervane::glass_body
