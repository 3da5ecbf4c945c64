// The CUDA unit of the Mooney-Rivlin model (type 28): its constant block and kernel.

#include "gpu/cuda/mat_frame_kernels.cuh"
#include "materials/mat_mooney_rivlin_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_mooney_rivlin {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, DispatchFlags row, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const DeviceCurve curve{a.curve_records, a.curve_pairs};
    const double dt = p.dt;
    frame_points<true>(row, a, p, cmat, e, [&](PointArgs& x, std::uint64_t) {
        mooney_rivlin_body::point(x.strain, x.deps, x.stress, x.F, x.h, x.P, x.d, dt, curve);
    });
}

} // namespace mat_units::mat_mooney_rivlin

void mat_mooney_rivlin(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_frame(mat_mooney_rivlin::kernel, 28, mat_mooney_rivlin::cmat, a, p, s,
                 "kernel_mat_mooney_rivlin", __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
