// The CUDA unit of the isotropic fabric model (type 67): its constant block and kernel.

#include "gpu/cuda/mat_frame_kernels.cuh"
#include "materials/mat_fabric_isotropic_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_fabric_isotropic {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, DispatchFlags row, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const double dt = p.dt, t = p.time;
    frame_points<false>(row, a, p, cmat, e, [dt, t](PointArgs& x, std::uint64_t) {
        fabric_isotropic_body::point(x.deps, x.stress, x.h, x.P, x.U, x.V, x.d, x.failed, dt, t);
    });
}

} // namespace mat_units::mat_fabric_isotropic

void mat_fabric_isotropic(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_frame(mat_fabric_isotropic::kernel, 67, mat_fabric_isotropic::cmat, a, p, s,
                 "kernel_mat_fabric_isotropic", __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
