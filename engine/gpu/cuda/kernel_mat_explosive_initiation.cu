// The CUDA unit of the explosive initiation model (type 68): its constant block and kernel.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_explosive_initiation_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_explosive_initiation {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const double dt = p.dt, t = p.time;
    element_points<kWordK, false>(a, p, cmat, e, 0.0, 0.0, [dt, t](PointArgs& x) {
        const double k = explosive_init_body::point(x.strain, x.deps, x.stress, x.h, x.P, dt, t);
        x.K = std::max(x.K, k);
    });
}

} // namespace mat_units::mat_explosive_initiation

void mat_explosive_initiation(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_elements(mat_explosive_initiation::kernel, mat_explosive_initiation::cmat, a, p, s,
                    "kernel_mat_explosive_initiation", __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
