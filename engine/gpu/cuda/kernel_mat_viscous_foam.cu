// The CUDA unit of the viscous foam model (type 45): its constant block and kernel.

#include "gpu/cuda/mat_frame_kernels.cuh"
#include "materials/mat_viscous_foam_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_viscous_foam {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, DispatchFlags row, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const DeviceCurve curve{a.curve_records, a.curve_pairs};
    const double dt = p.dt;
    frame_points<false>(row, a, p, cmat, e, [&](PointArgs& x, std::uint64_t) {
        viscous_foam_body::point(x.deps, x.U, x.stress, x.h, x.P, x.V, x.d, dt, curve);
    });
}

} // namespace mat_units::mat_viscous_foam

void mat_viscous_foam(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_frame(mat_viscous_foam::kernel, 45, mat_viscous_foam::cmat, a, p, s,
                 "kernel_mat_viscous_foam", __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
