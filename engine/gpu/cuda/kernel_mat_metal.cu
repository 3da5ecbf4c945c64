// The CUDA unit of the metal model (type 3): its constant block and kernel. Its yield curve is
// read and inverted on the module's curve table.

#include "gpu/cuda/mat_curve_inverse.cuh"
#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_metal_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_metal {

__constant__ double cmat[kParamWords];

template <std::int32_t T>
__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const InvertibleDeviceCurve curves{{a.curve_records, a.curve_pairs}};
    const double dt = p.dt;
    element_points<0, false>(a, p, cmat, e, 0.0, 0.0, [&](PointArgs& x) {
        metal_body::point(x.strain, x.deps, x.stress, x.failed, x.h, x.P, x.V, nullptr, dt,
                          DamageAt<T>{p.dt}, curves);
    });
}

} // namespace mat_units::mat_metal

void mat_metal(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    with_damage_unit(a, [&]<std::int32_t T>() {
        launch_elements(mat_metal::kernel<T>, mat_metal::cmat, a, p, s, "kernel_mat_metal", __FILE__,
                        __LINE__);
    });
}

} // namespace tervane::gpu::cuda_launch
