// The CUDA unit of the explosive JWL model (type 71): its constant block and kernel.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_explosive_jwl_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_explosive_jwl {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const double dt = p.dt, t = p.time;
    element_points<kWordK, false>(a, p, cmat, e, 0.0, 0.0, [dt, t](PointArgs& x) {
        explosive_jwl_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.K, dt, t);
    });
}

} // namespace mat_units::mat_explosive_jwl

void mat_explosive_jwl(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_elements(mat_explosive_jwl::kernel, mat_explosive_jwl::cmat, a, p, s,
                    "kernel_mat_explosive_jwl", __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
