// The CUDA unit of the MM concrete model (type 61): its constant block and kernel.

#include "core/run_phase.hpp"
#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_mm_concrete_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_mm_concrete {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements, bool later) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const DeviceCurve curve{a.curve_records, a.curve_pairs};
    const double dt = p.dt;
    element_points_carried<kWordK | kWordD>(a, p, cmat, e, [&](PointArgs& x) {
        mm_concrete_body::point(x.strain, x.deps, x.stress, x.flag, x.h, x.P, x.K, x.d, dt, later,
                                curve);
    });
}

} // namespace mat_units::mat_mm_concrete

void mat_mm_concrete(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_elements(mat_mm_concrete::kernel, mat_mm_concrete::cmat, a, p, s,
                    "kernel_mat_mm_concrete", __FILE__, __LINE__, p.time != time_start);
}

} // namespace tervane::gpu::cuda_launch
