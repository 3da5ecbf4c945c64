// The CUDA unit of the glass model (type 47): its constant block and kernel. The decay factor
// of the viscous stress goes to the fourth word, the element's smallest from 1.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_glass_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_glass {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const double dt = p.dt;
    element_points<kWordD, false>(a, p, cmat, e, 0.0, 1.0, [&](PointArgs& x) {
        glass_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.d, dt);
    });
}

} // namespace mat_units::mat_glass

void mat_glass(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_elements(mat_glass::kernel, mat_glass::cmat, a, p, s, "kernel_mat_glass", __FILE__,
                    __LINE__);
}

} // namespace tervane::gpu::cuda_launch
