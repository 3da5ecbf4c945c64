// The CUDA unit of the dispersed-fibre tissue model (type 30): its constant block and kernel.

#include "gpu/cuda/mat_frame_kernels.cuh"
#include "materials/mat_tissue_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_tissue_dispersed {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, DispatchFlags row, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    frame_points<true>(row, a, p, cmat, e, [](PointArgs& x, std::uint64_t) {
        tissue_body::point(x.stress, x.F, x.U, x.h, x.P, x.G, x.K);
    });
}

} // namespace mat_units::mat_tissue_dispersed

void mat_tissue_dispersed(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_frame(mat_tissue_dispersed::kernel, 30, mat_tissue_dispersed::cmat, a, p, s,
                 "kernel_mat_tissue_dispersed", __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
