// The CUDA unit of the legacy hot forming model (type 54): its constant block and kernel.
// The exponentials read the table of table_exp from this unit's constant memory.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_hot_forming_legacy_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_hot_forming_legacy {

__constant__ double cmat[kParamWords];

template <std::int32_t T>
__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const DeviceCurve curve{a.curve_records, a.curve_pairs};
    const double dt = p.dt;
    element_points<0, false>(a, p, cmat, e, 0.0, 0.0, [&](PointArgs& x) {
        hot_forming_legacy_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.failed, dt,
                                       0.5 * (p.dt_prev + p.dt), DamageAt<T>{p.dt}, curve);
    });
}

} // namespace mat_units::mat_hot_forming_legacy

void mat_hot_forming_legacy(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    check_cuda(cudaMemcpyToSymbolAsync(kExp2TableDevice, kExp2Table, sizeof kExp2Table, 0,
                                       cudaMemcpyHostToDevice, cs(s)),
               __FILE__, __LINE__);
    with_damage_unit(a, [&]<std::int32_t T>() {
        launch_elements(mat_hot_forming_legacy::kernel<T>, mat_hot_forming_legacy::cmat, a, p, s,
                        "kernel_mat_hot_forming_legacy", __FILE__, __LINE__);
    });
}

} // namespace tervane::gpu::cuda_launch
