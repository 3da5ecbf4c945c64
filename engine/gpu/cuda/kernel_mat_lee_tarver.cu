// The CUDA unit of the Lee-Tarver model (type 46): its constant block and kernel. A point
// whose pressure equilibrium found no solution leaves its flag in point_failed; a kernel
// cannot end the run, so the launch waits for the group and ends it with the CPU text, named
// by the first such point in group order.

#include "core/run_phase.hpp"
#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_lee_tarver_body.hpp"

#include <vector>

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_lee_tarver {

__constant__ double cmat[kParamWords];

// The flag of an unsettled point, as the host launcher leaves it.
constexpr std::int32_t kUnsettled = 2;

// A point on the device hands its unsettled state back through the flag: no diagnostics.
struct NoReport {
    __device__ void operator()(const lee_tarver_body::Equilibrium&, std::int32_t) const {}
};

__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements, double t_start) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const double dt = p.dt, t = p.time;
    const std::uint64_t ppe = p.points_per_element > 0 ? p.points_per_element : 1;
    std::int32_t* const flags = a.point_failed;
    element_points<kWordK, false>(a, p, cmat, e, 0.0, 0.0, [&](PointArgs& x) {
        std::int32_t unsettled = 0;
        lee_tarver_body::point(x.deps, x.stress, x.h, x.P, x.K, dt, t, t_start, &unsettled,
                               NoReport{});
        if (unsettled != 0 && flags != nullptr)
            flags[static_cast<std::uint64_t>(x.e - 1) * ppe + static_cast<std::uint64_t>(x.p - 1)] =
                kUnsettled;
    });
}

} // namespace mat_units::mat_lee_tarver

void mat_lee_tarver(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_elements(mat_lee_tarver::kernel, mat_lee_tarver::cmat, a, p, s, "kernel_mat_lee_tarver",
                    __FILE__, __LINE__, double{time_start});
    if (a.point_failed == nullptr || p.point_count == 0) return;
    static std::vector<std::int32_t> flags;
    flags.resize(p.point_count);
    check_cuda(cudaMemcpyAsync(flags.data(), a.point_failed, p.point_count * sizeof(std::int32_t),
                               cudaMemcpyDeviceToHost, cs(s)),
               __FILE__, __LINE__);
    check_cuda(cudaStreamSynchronize(cs(s)), __FILE__, __LINE__);
    const std::uint64_t ppe = p.points_per_element > 0 ? p.points_per_element : 1;
    for (std::uint64_t i = 0; i < p.point_count; ++i)
        if (flags[i] == mat_lee_tarver::kUnsettled)
            lee_tarver_equilibrium_stop(static_cast<std::int32_t>(i / ppe + 1),
                                        static_cast<std::int32_t>(i % ppe + 1), p.time);
}

} // namespace tervane::gpu::cuda_launch
