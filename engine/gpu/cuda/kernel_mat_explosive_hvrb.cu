// The CUDA unit of the explosive HVRB model (type 72): its constant block and kernel.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_explosive_hvrb_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_explosive_hvrb {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const double dt = p.dt, t = p.time;
    element_points<kWordK, false>(a, p, cmat, e, 0.0, 0.0, [dt, t](PointArgs& x) {
        const double k = hvrb_body::point(x.strain, x.deps, x.stress, x.h, x.P, dt, t);
        x.K = std::max(x.K, k);
    });
}

} // namespace mat_units::mat_explosive_hvrb

void mat_explosive_hvrb(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_elements(mat_explosive_hvrb::kernel, mat_explosive_hvrb::cmat, a, p, s,
                    "kernel_mat_explosive_hvrb", __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
