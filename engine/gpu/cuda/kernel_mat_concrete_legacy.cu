// The CUDA unit of the legacy concrete model (type 34): its constant block and kernel.

#include "core/run_phase.hpp"
#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_concrete_legacy_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_concrete_legacy {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements, bool later) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const DeviceCurve curve{a.curve_records, a.curve_pairs};
    const double dt = p.dt;
    element_points_carried<kWordK | kWordD>(a, p, cmat, e, [&](PointArgs& x) {
        concrete_legacy_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.K, x.d, dt, later,
                                    curve);
    });
}

} // namespace mat_units::mat_concrete_legacy

void mat_concrete_legacy(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_elements(mat_concrete_legacy::kernel, mat_concrete_legacy::cmat, a, p, s,
                    "kernel_mat_concrete_legacy", __FILE__, __LINE__, p.time != time_start);
}

} // namespace tervane::gpu::cuda_launch
