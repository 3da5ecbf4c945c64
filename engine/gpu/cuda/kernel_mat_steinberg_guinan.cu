// The CUDA unit of the Steinberg-Guinan model (type 57): its constant block and kernel.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_steinberg_guinan_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_steinberg_guinan {

__constant__ double cmat[kParamWords];

template <std::int32_t T>
__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const DeviceCurve curve{a.curve_records, a.curve_pairs};
    const double dt = p.dt;
    element_points<kWordG, false>(a, p, cmat, e, 0.0, 0.0, [&](PointArgs& x) {
        sg_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.V, x.V0, x.G, x.failed, dt,
                       DamageAt<T>{p.dt}, curve);
    });
}

} // namespace mat_units::mat_steinberg_guinan

void mat_steinberg_guinan(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    with_damage_unit(a, [&]<std::int32_t T>() {
        launch_elements(mat_steinberg_guinan::kernel<T>, mat_steinberg_guinan::cmat, a, p, s,
                        "kernel_mat_steinberg_guinan", __FILE__, __LINE__);
    });
}

} // namespace tervane::gpu::cuda_launch
