// The CUDA unit of the forming model with R-values (type 33): its constant block and kernel.
// A point failing with erosion puts its whole element out (status 4), as the CPU marks it, and
// the element's other points still run.

#include "gpu/cuda/mat_curve_inverse.cuh"
#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_forming_r_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_forming_r {

__constant__ double cmat[kParamWords];

template <std::int32_t T>
__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const InvertibleDeviceCurve curves{{a.curve_records, a.curve_pairs}};
    std::int32_t* const status = a.element_status;
    element_points<0, false>(a, p, cmat, e, 0.0, 0.0, [&](PointArgs& x) {
        forming_r_body::point(x.strain, x.deps, x.stress, x.flag, x.h, x.P, DamageAt<T>{p.dt},
                              curves);
        if (x.flag != 0 && status != nullptr) status[e] = 4;
    });
}

} // namespace mat_units::mat_forming_r

void mat_forming_r(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    with_damage_unit(a, [&]<std::int32_t T>() {
        launch_elements(mat_forming_r::kernel<T>, mat_forming_r::cmat, a, p, s, "kernel_mat_forming_r",
                        __FILE__, __LINE__);
    });
}

} // namespace tervane::gpu::cuda_launch
