// The CUDA unit of the Johnson-Holmquist ceramic model (type 20): its constant block and kernel.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_jh_ceramic_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_jh_ceramic {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const double dt = p.dt;
    element_points<kWordK, false>(a, p, cmat, e, 0.0, 0.0, [&](PointArgs& x) {
        if (jh_ceramic_body::point(x.deps, x.stress, x.h, x.P, x.V, x.V0, x.K, dt) &&
            a.element_status != nullptr)
            a.element_status[x.e - 1] = model_flag_status(1);
    });
}

} // namespace mat_units::mat_jh_ceramic

void mat_jh_ceramic(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_elements(mat_jh_ceramic::kernel, mat_jh_ceramic::cmat, a, p, s, "kernel_mat_jh_ceramic",
                    __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
