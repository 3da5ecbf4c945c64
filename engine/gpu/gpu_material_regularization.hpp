#pragma once
// The strain regularisation value of cubic hexahedra for the plasticity models that soften by
// it: per element, the difference of the mean strains of its first eight and last eight
// integration points against their sum, scaled by the material's factor and capped.

#include "core/device_callable.hpp"
#include "platform/gpu_runtime.hpp"

#include <cmath>
#include <cstdint>

namespace tervane::gpu {

namespace regularization_body {

// The sum of eight values as the device's shared-memory tree adds them (strides 4, 2, 1).
TV_HD inline double tree_sum8(const double* v) {
    const double a0 = v[0] + v[4], a1 = v[1] + v[5], a2 = v[2] + v[6], a3 = v[3] + v[7];
    return (a0 + a2) + (a1 + a3);
}

// Element e of `ppe` points (64): points 0-7 against 56-63; R the factor, cap the bound.
TV_HD inline void element(std::uint64_t e, const std::int32_t* status, const double* strain,
                          float* out, double R, double cap, std::uint64_t ppe) {
    if (status[e] > 0) return;
    const double* s = strain + 6 * e * ppe;
    double dn = 0.0, ds = 0.0, sn = 0.0, ss = 0.0; // normal and shear parts
    for (int c = 0; c < 6; ++c) {
        double a[8], b[8];
        for (int l = 0; l < 8; ++l) {
            a[l] = s[6 * l + c];
            b[l] = s[6 * (56 + l) + c];
        }
        const double A = tree_sum8(a), B = tree_sum8(b);
        (c < 3 ? dn : ds) += (A - B) * (A - B);
        (c < 3 ? sn : ss) += (A + B) * (A + B);
    }
    // Engineering shear: the shear parts count half.
    const double D = std::sqrt(dn + 0.5 * ds), S = std::sqrt(sn + 0.5 * ss);
    const float r = static_cast<float>((R * 0.125) * D / (S > 0.01 ? S : 0.01));
    out[e] = static_cast<float>(cap < r ? cap : static_cast<double>(r));
}

} // namespace regularization_body

// Nothing unless family is 6 (cubic hexahedra).
void launch_regularization(const std::int32_t* status, const double* strain, float* out, double R,
                           double cap, std::uint64_t points_per_element,
                           std::uint64_t element_count, std::uint64_t family,
                           std::uint64_t max_grid_x, platform::GpuStream stream);

} // namespace tervane::gpu
