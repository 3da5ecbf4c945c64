/*
 * Turns a fragment's inertia tensor into its equivalent box: principal values give the ratios of
 * the edges, principal directions their axes, and the volume their size. The particle entry point
 * hands its inertia and volume straight to the same routine.
 */
#include "particles/fragment_shape.hpp"

#include "core/vector_tensor.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

void fragment_box_shape(const double* inertia, double volume, float* shape) {
    // Zeros go in first, so both early returns below leave a complete result.
    std::fill(shape, shape + 9, 0.0f);
    // Packed xx, yy, zz, xy, yz, xz.
    const double t[6] = {inertia[0], inertia[4], inertia[8], inertia[3], inertia[7], inertia[6]};
    double s = 0.0;
    for (const double v : t)
        s = std::max(s, std::abs(v));
    if (!(s > 0.0) || !std::isfinite(s)) return;
    double scaled[6], lambda[3], frame[9];
    for (int k = 0; k < 6; ++k)
        scaled[k] = t[k] / s;
    sym3_principal_values(scaled, lambda);
    sym3_principal_directions(scaled, lambda, frame);
    for (double& l : lambda)
        l *= s;
    // A box's squared edge goes with the other two principal values less its own. For edges 1, 3,
    // 2 the values are as 13, 5, 10, so a, b, g are the roots of 2, 18, 8; with volume 6, q is
    // 0.354 and the edges come back as 1, 3, 2.
    const double a = std::sqrt(std::max(0.0, lambda[1] - lambda[0] + lambda[2]));
    const double b = std::sqrt(std::max(0.0, lambda[0] - lambda[1] + lambda[2]));
    const double g = std::sqrt(std::max(0.0, lambda[0] + lambda[1] - lambda[2]));
    const double abg = a * b * g;
    if (!(abg > 0.0) || !(volume > 0.0)) return;
    const double q = 0.5 * std::cbrt(volume / abg);
    const double edge[3] = {2.0 * a * q, 2.0 * b * q, 2.0 * g * q};
    for (int axis = 0; axis < 3; ++axis)
        for (int c = 0; c < 3; ++c)
            shape[3 * axis + c] = static_cast<float>(edge[axis] * frame[3 * axis + c]);
}

void sph_fragments_to_components(std::int32_t, const float*, const float*, const float*, double,
                                 double volume, const double* inertia, std::int32_t, float* shape) {
    fragment_box_shape(inertia, volume, shape);
}

} // namespace tervane
