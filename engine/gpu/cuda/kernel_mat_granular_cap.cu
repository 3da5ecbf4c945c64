// The CUDA unit of the granular model with cap (type 27): its constant block and kernel.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_granular_cap_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_granular_cap {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const DeviceCurve curve{a.curve_records, a.curve_pairs};
    element_points<0, false>(a, p, cmat, e, 0.0, 0.0, [&](PointArgs& x) {
        granular_cap_body::point(x.strain, x.deps, x.stress, x.h, x.P, curve);
    });
}

} // namespace mat_units::mat_granular_cap

void mat_granular_cap(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_elements(mat_granular_cap::kernel, mat_granular_cap::cmat, a, p, s,
                    "kernel_mat_granular_cap", __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
