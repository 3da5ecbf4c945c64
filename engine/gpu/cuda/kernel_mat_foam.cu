// The CUDA unit of the foam model (type 22): its constant block and kernel.

#include "gpu/cuda/mat_frame_kernels.cuh"
#include "materials/mat_foam_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_foam {

__constant__ double cmat[kParamWords];

// The foam's damping reads the element's characteristic length: element_scalar, the element
// sizes the CPU loop reads.
template <std::int32_t T>
__global__ void kernel(MatArray a, MatParam p, DispatchFlags row, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const DeviceCurve curve{a.curve_records, a.curve_pairs};
    const double dt = p.dt;
    const double* size = a.element_scalar;
    frame_points<false>(row, a, p, cmat, e, [&](PointArgs& x, std::uint64_t k) {
        foam_body::point(x.strain, x.deps, x.stress, size != nullptr ? size[k] : 0.0, x.h, x.P,
                         x.failed, dt, DamageAt<T>{p.dt}, curve);
    });
}

} // namespace mat_units::mat_foam

void mat_foam(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    with_damage_unit(a, [&]<std::int32_t T>() {
        launch_frame(mat_foam::kernel<T>, 22, mat_foam::cmat, a, p, s, "kernel_mat_foam", __FILE__,
                     __LINE__);
    });
}

} // namespace tervane::gpu::cuda_launch
