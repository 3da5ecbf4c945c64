// The CUDA unit of the Holmquist-Johnson-Cook concrete model (type 21): its constant block and
// kernel.

#include "core/run_phase.hpp"
#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_hjc_concrete_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_hjc_concrete {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements, bool later) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const DeviceCurve curve{a.curve_records, a.curve_pairs};
    const double dt = p.dt;
    element_points_carried<kWordK>(a, p, cmat, e, [&](PointArgs& x) {
        hjc_body::point(x.strain, x.deps, x.stress, x.flag, x.h, x.P, x.K, dt, later, curve);
    });
}

} // namespace mat_units::mat_hjc_concrete

void mat_hjc_concrete(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_elements(mat_hjc_concrete::kernel, mat_hjc_concrete::cmat, a, p, s,
                    "kernel_mat_hjc_concrete", __FILE__, __LINE__, p.time != time_start);
}

} // namespace tervane::gpu::cuda_launch
