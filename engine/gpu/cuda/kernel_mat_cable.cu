// The CUDA unit of the cable model (type 35): its constant block and kernel.

#include "gpu/cuda/mat_frame_kernels.cuh"
#include "materials/mat_cable_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_cable {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, DispatchFlags row, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    frame_points<false>(row, a, p, cmat, e, [](PointArgs& x, std::uint64_t) {
        cable_body::point(x.strain, x.U, x.stress, x.failed, x.h, x.P, x.G, x.K);
    });
}

} // namespace mat_units::mat_cable

void mat_cable(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_frame(mat_cable::kernel, 35, mat_cable::cmat, a, p, s, "kernel_mat_cable", __FILE__,
                 __LINE__);
}

} // namespace tervane::gpu::cuda_launch
