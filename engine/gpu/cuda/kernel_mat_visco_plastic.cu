// The CUDA unit of the visco-plastic model (type 32): its constant block and kernel. Words: 1
// the stiffened shear modulus, 3 the viscous stiffness ratio, 4 the decay factor of the
// relaxed rate.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_visco_plastic_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_visco_plastic {

__constant__ double cmat[kParamWords];

template <std::int32_t T>
__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const DeviceCurve curve{a.curve_records, a.curve_pairs};
    const double dt = p.dt;
    element_points<kWordG | kWordQ | kWordD, false>(a, p, cmat, e, 0.0, 0.0, [&](PointArgs& x) {
        visco_plastic_body::point(x.strain, x.deps, x.stress, x.failed, x.h, x.P, x.d, x.G, x.q,
                                  dt, DamageAt<T>{p.dt}, curve);
    });
}

} // namespace mat_units::mat_visco_plastic

void mat_visco_plastic(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    with_damage_unit(a, [&]<std::int32_t T>() {
        launch_elements(mat_visco_plastic::kernel<T>, mat_visco_plastic::cmat, a, p, s,
                        "kernel_mat_visco_plastic", __FILE__, __LINE__);
    });
}

} // namespace tervane::gpu::cuda_launch
