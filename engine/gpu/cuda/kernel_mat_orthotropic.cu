// The CUDA unit of the orthotropic elastic model (type 9): its constant block and kernel.

#include "gpu/cuda/mat_frame_kernels.cuh"
#include "materials/mat_orthotropic_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_orthotropic {

__constant__ double cmat[kParamWords];

// The element a failed fibre takes out comes back flagged; the host marks the mesh changed
// for it after the update (the type's dispatch row says so).
struct NoMark {
    __device__ void operator()() const {}
};

__global__ void kernel(MatArray a, MatParam p, DispatchFlags row, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const double dt = p.dt;
    frame_points<false>(row, a, p, cmat, e, [dt](PointArgs& x, std::uint64_t) {
        orthotropic_body::ortho9(x.strain, x.deps, x.stress, x.flag, x.h, x.P, x.d, dt, NoMark{});
    });
}

} // namespace mat_units::mat_orthotropic

void mat_orthotropic(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_frame(mat_orthotropic::kernel, 9, mat_orthotropic::cmat, a, p, s,
                 "kernel_mat_orthotropic", __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
