// The CUDA unit of the hot forming model (type 56): its constant block and kernel.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_hot_forming_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_hot_forming {

__constant__ double cmat[kParamWords];

template <std::int32_t T>
__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const DeviceCurve curve{a.curve_records, a.curve_pairs};
    const double dt = p.dt;
    element_points<0, false>(a, p, cmat, e, 0.0, 0.0, [&](PointArgs& x) {
        hot_forming_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.failed, dt, DamageAt<T>{p.dt},
                                curve);
    });
}

} // namespace mat_units::mat_hot_forming

void mat_hot_forming(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    with_damage_unit(a, [&]<std::int32_t T>() {
        launch_elements(mat_hot_forming::kernel<T>, mat_hot_forming::cmat, a, p, s,
                        "kernel_mat_hot_forming", __FILE__, __LINE__);
    });
}

} // namespace tervane::gpu::cuda_launch
