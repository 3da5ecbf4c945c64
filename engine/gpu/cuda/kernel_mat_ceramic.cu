// The CUDA unit of the ceramic model (type 31): its constant block and kernel. The element's
// largest bulk stiffness goes to its second word.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_ceramic_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_ceramic {

__constant__ double cmat[kParamWords];

template <std::int32_t T>
__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const double dt = p.dt;
    element_points<kWordK, false>(a, p, cmat, e, 0.0, 0.0, [&](PointArgs& x) {
        ceramic_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.K, dt, DamageAt<T>{p.dt});
    });
}

} // namespace mat_units::mat_ceramic

void mat_ceramic(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    with_damage_unit(a, [&]<std::int32_t T>() {
        launch_elements(mat_ceramic::kernel<T>, mat_ceramic::cmat, a, p, s, "kernel_mat_ceramic",
                        __FILE__, __LINE__);
    });
}

} // namespace tervane::gpu::cuda_launch
