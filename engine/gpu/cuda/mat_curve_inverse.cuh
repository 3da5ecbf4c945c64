#pragma once
// The curve lookup of the units whose bodies also invert a curve (the plastic strain at which a
// hardening curve reaches a stress): DeviceCurve with the inverse of a tabulated curve. Included
// by kernel_mat_*.cu only.

#include "gpu/cuda/mat_kernels.cuh"

namespace tervane::gpu::cuda_launch::mat_units {

struct InvertibleDeviceCurve : DeviceCurve {
    // Curve n (from 1) reaches y at x; returns the slope there. Step and context belong to a
    // function's search, which a device does not run: a function entry traps as in DeviceCurve.
    __device__ double inverse(std::int32_t n, double y, double, std::int32_t, double& x) const {
        if (records[10 * static_cast<std::int64_t>(n - 1) + 3] != kCurvePairs) __trap();
        return device_curve_inverse(records, pairs, n - 1, y, x);
    }
};

} // namespace tervane::gpu::cuda_launch::mat_units
