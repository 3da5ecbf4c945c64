// The CUDA unit of the HSS model (type 50): its constant block and kernel. A point's viscous
// stiffness ratio and decay factor go to the third and fourth stiffness words, whose element
// maxima the registry's fold takes.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_hss_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_hss {

__constant__ double cmat[kParamWords];

template <std::int32_t T>
__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const DeviceCurve curve{a.curve_records, a.curve_pairs};
    const double dt = p.dt;
    element_points<kWordQ | kWordD, false>(a, p, cmat, e, 0.0, 0.0, [&](PointArgs& x) {
        hss_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.V, x.d, x.q, x.failed, dt,
                        DamageAt<T>{p.dt}, curve);
    });
}

} // namespace mat_units::mat_hss

void mat_hss(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    with_damage_unit(a, [&]<std::int32_t T>() {
        launch_elements(mat_hss::kernel<T>, mat_hss::cmat, a, p, s, "kernel_mat_hss", __FILE__,
                        __LINE__);
    });
}

} // namespace tervane::gpu::cuda_launch
