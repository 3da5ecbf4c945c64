// The CUDA unit of the Johnson-Cook model, field version (type 29): its constant block and kernel.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_jc_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_jc_field {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const double dt = p.dt;
    element_points<0, false>(a, p, cmat, e, 0.0, 0.0, [&](PointArgs& x) {
        jc_body::field_point(x.strain, x.deps, x.stress, x.failed, x.h, x.P, dt);
    });
}

} // namespace mat_units::mat_jc_field

void mat_jc_field(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_elements(mat_jc_field::kernel, mat_jc_field::cmat, a, p, s, "kernel_mat_jc_field",
                    __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
