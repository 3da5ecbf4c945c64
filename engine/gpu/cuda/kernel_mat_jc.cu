// The CUDA unit of the Johnson-Cook model (type 2): its constant block and kernel. Its powers
// and logarithm are the one-lane forms, which read their tables from this unit's constant
// memory.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_jc_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_jc {

__constant__ double cmat[kParamWords];

template <std::int32_t T>
__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const double dt = p.dt;
    element_points<0, false>(a, p, cmat, e, 0.0, 0.0, [&](PointArgs& x) {
        jc_body::point(x.strain, x.deps, x.stress, x.failed, x.h, x.P, dt, DamageAt<T>{p.dt});
    });
}

} // namespace mat_units::mat_jc

void mat_jc(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    check_cuda(cudaMemcpyToSymbolAsync(kExp2TableDevice, kExp2Table, sizeof kExp2Table, 0,
                                       cudaMemcpyHostToDevice, cs(s)),
               __FILE__, __LINE__);
    check_cuda(cudaMemcpyToSymbolAsync(kLogTableDevice, kLogTable, sizeof kLogTable, 0,
                                       cudaMemcpyHostToDevice, cs(s)),
               __FILE__, __LINE__);
    with_damage_unit(a, [&]<std::int32_t T>() {
        launch_elements(mat_jc::kernel<T>, mat_jc::cmat, a, p, s, "kernel_mat_jc", __FILE__, __LINE__);
    });
}

} // namespace tervane::gpu::cuda_launch
