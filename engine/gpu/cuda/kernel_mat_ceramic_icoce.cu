// The CUDA unit of the ICOCE ceramic model (type 73): its constant block and kernel.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_ceramic_icoce_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_ceramic_icoce {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const double dt = p.dt;
    element_points<kWordK, false>(a, p, cmat, e, 0.0, 0.0, [&](PointArgs& x) {
        ceramic_icoce_body::point(x.deps, x.stress, x.K, x.h, x.P, x.V, x.V0, dt);
    });
}

} // namespace mat_units::mat_ceramic_icoce

void mat_ceramic_icoce(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_elements(mat_ceramic_icoce::kernel, mat_ceramic_icoce::cmat, a, p, s,
                    "kernel_mat_ceramic_icoce", __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
