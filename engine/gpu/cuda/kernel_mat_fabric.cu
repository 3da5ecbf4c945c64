// The CUDA unit of the fabric model (type 44): its constant block and kernel.

#include "core/run_phase.hpp"
#include "gpu/cuda/mat_frame_kernels.cuh"
#include "materials/mat_fabric_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_fabric {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, DispatchFlags row, std::uint64_t elements,
                       bool later) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const double dt = p.dt;
    frame_points<false>(row, a, p, cmat, e, [dt, later](PointArgs& x, std::uint64_t) {
        fabric_body::point(x.strain, x.deps, x.stress, x.h, x.V, x.P, x.U, x.failed, dt, later);
    });
}

} // namespace mat_units::mat_fabric

void mat_fabric(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_frame(mat_fabric::kernel, 44, mat_fabric::cmat, a, p, s, "kernel_mat_fabric", __FILE__,
                 __LINE__, p.time > time_start);
}

} // namespace tervane::gpu::cuda_launch
