// The CUDA unit of the Yeoh model (type 62): its constant block and kernel.

#include "gpu/cuda/mat_frame_kernels.cuh"
#include "materials/mat_yeoh_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_yeoh {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, DispatchFlags row, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const DeviceCurve curve{a.curve_records, a.curve_pairs};
    const double dt = p.dt;
    frame_points<true>(row, a, p, cmat, e, [&](PointArgs& x, std::uint64_t) {
        yeoh_body::point(x.strain, x.deps, x.stress, x.F, x.h, x.P, x.G, x.d, x.failed, dt, curve);
    });
}

} // namespace mat_units::mat_yeoh

void mat_yeoh(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_frame(mat_yeoh::kernel, 62, mat_yeoh::cmat, a, p, s, "kernel_mat_yeoh", __FILE__,
                 __LINE__);
}

} // namespace tervane::gpu::cuda_launch
