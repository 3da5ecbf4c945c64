// The CUDA unit of the multi-layer orthotropic model (type 26): its constant block and kernel.

#include "core/run_phase.hpp"
#include "gpu/cuda/mat_frame_kernels.cuh"
#include "materials/mat_orthotropic_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_ml_orthotropic {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, DispatchFlags row, std::uint64_t elements,
                       double half) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const double dt = p.dt;
    frame_points<false>(row, a, p, cmat, e, [dt, half](PointArgs& x, std::uint64_t) {
        orthotropic_body::ml_ortho26(x.strain, x.deps, x.stress, x.failed, x.h, x.P, half, dt);
    });
}

} // namespace mat_units::mat_ml_orthotropic

void mat_ml_orthotropic(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_frame(mat_ml_orthotropic::kernel, 26, mat_ml_orthotropic::cmat, a, p, s,
                 "kernel_mat_ml_orthotropic", __FILE__, __LINE__, time_data[kHalfStep]);
}

} // namespace tervane::gpu::cuda_launch
