// The CUDA unit of the Hoek-Brown model (type 42): its constant block and kernel.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_hoek_brown_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_hoek_brown {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    element_points<0, false>(a, p, cmat, e, 0.0, 0.0, [&](PointArgs& x) {
        hoek_brown_body::point(x.strain, x.deps, x.stress, x.h, x.P);
    });
}

} // namespace mat_units::mat_hoek_brown

void mat_hoek_brown(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_elements(mat_hoek_brown::kernel, mat_hoek_brown::cmat, a, p, s, "kernel_mat_hoek_brown",
                    __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
