// The CUDA unit of the Hybrix model (type 43): its constant block and kernel.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_hybrix_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_hybrix {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    element_points<0, false>(a, p, cmat, e, 0.0, 0.0, [&](PointArgs& x) {
        hybrix_body::point(x.strain, x.stress, x.h, x.V, x.P);
    });
}

} // namespace mat_units::mat_hybrix

void mat_hybrix(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_elements(mat_hybrix::kernel, mat_hybrix::cmat, a, p, s, "kernel_mat_hybrix", __FILE__,
                    __LINE__);
}

} // namespace tervane::gpu::cuda_launch
