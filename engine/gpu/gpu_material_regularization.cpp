/*
 * Runs the regularisation body on the host over the elements of family 6; another family returns
 * at once with out untouched, since the body reads points 0-7 and 56-63.
 */
#include "gpu/gpu_material_regularization.hpp"

#include "gpu/host_launch.hpp"

#include <cmath>

namespace tervane::gpu {

void launch_regularization(const std::int32_t* status, const double* strain, float* out, double R,
                           double cap, std::uint64_t ppe, std::uint64_t element_count,
                           std::uint64_t family, std::uint64_t, platform::GpuStream) {
    if (family != 6) return;
    host_launch(element_count, [&](std::uint64_t e) {
        regularization_body::element(e, status, strain, out, R, cap, ppe);
    });
}

} // namespace tervane::gpu
