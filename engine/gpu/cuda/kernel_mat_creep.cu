// The CUDA unit of the creep model (type 24): its constant block and kernel. The element's
// largest shear and bulk moduli go to its first two stiffness words.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_creep_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_creep {

__constant__ double cmat[kParamWords];

template <std::int32_t T>
__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const DeviceCurve curve{a.curve_records, a.curve_pairs};
    const double dt = p.dt;
    element_points<kWordG | kWordK, false>(a, p, cmat, e, 0.0, 0.0, [&](PointArgs& x) {
        creep_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.G, x.K, dt, DamageAt<T>{p.dt},
                          curve);
    });
}

} // namespace mat_units::mat_creep

void mat_creep(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    with_damage_unit(a, [&]<std::int32_t T>() {
        launch_elements(mat_creep::kernel<T>, mat_creep::cmat, a, p, s, "kernel_mat_creep", __FILE__,
                        __LINE__);
    });
}

} // namespace tervane::gpu::cuda_launch
