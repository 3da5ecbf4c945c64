// The CUDA unit of the legacy Bergstrom-Boyce model (type 40): its constant block and kernel.
// The flow search's exponentials read the table of table_exp from this unit's constant memory.

#include "gpu/cuda/mat_frame_kernels.cuh"
#include "materials/mat_bergstrom_boyce_legacy_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_bergstrom_boyce {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, DispatchFlags row, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const double dt = p.dt;
    frame_points<true>(row, a, p, cmat, e, [dt](PointArgs& x, std::uint64_t) {
        bb_legacy_body::point(x.strain, x.deps, x.stress, x.F, x.h, x.P, x.V, x.d, x.failed, dt);
    });
}

} // namespace mat_units::mat_bergstrom_boyce

void mat_bergstrom_boyce(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    check_cuda(cudaMemcpyToSymbolAsync(kExp2TableDevice, kExp2Table, sizeof kExp2Table, 0,
                                       cudaMemcpyHostToDevice, cs(s)),
               __FILE__, __LINE__);
    launch_frame(mat_bergstrom_boyce::kernel, 40, mat_bergstrom_boyce::cmat, a, p, s,
                 "kernel_mat_bergstrom_boyce", __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
