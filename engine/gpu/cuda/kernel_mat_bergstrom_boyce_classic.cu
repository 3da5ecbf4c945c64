// The CUDA unit of the Bergstrom-Boyce model (type 63): its constant block and kernel.

#include "gpu/cuda/mat_frame_kernels.cuh"
#include "materials/mat_bergstrom_boyce_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_bergstrom_boyce_classic {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, DispatchFlags row, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const DeviceCurve curve{a.curve_records, a.curve_pairs};
    const double dt = p.dt;
    frame_points<true>(row, a, p, cmat, e, [&](PointArgs& x, std::uint64_t) {
        bb_body::point(x.strain, x.deps, x.stress, x.F, x.h, x.P, x.V, x.failed, dt, curve);
    });
}

} // namespace mat_units::mat_bergstrom_boyce_classic

void mat_bergstrom_boyce_classic(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_frame(mat_bergstrom_boyce_classic::kernel, 63, mat_bergstrom_boyce_classic::cmat, a, p,
                 s, "kernel_mat_bergstrom_boyce_classic", __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
