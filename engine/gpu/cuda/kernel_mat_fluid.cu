// The CUDA unit of the fluid model (type 8): its constant block and kernel.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_fluid_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_fluid {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const double dt = p.dt;
    element_points<0, false>(a, p, cmat, e, 0.0, 0.0, [&](PointArgs& x) {
        fluid_body::point(x.strain, x.deps, x.stress, x.h, x.P, dt);
    });
}

} // namespace mat_units::mat_fluid

void mat_fluid(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_elements(mat_fluid::kernel, mat_fluid::cmat, a, p, s, "kernel_mat_fluid", __FILE__,
                    __LINE__);
}

} // namespace tervane::gpu::cuda_launch
