// The CUDA unit of the TRIP model (type 48): its constant block and kernel. It reads no time
// step; the element's largest shear and bulk moduli go to its first two stiffness words.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_trip_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_trip {

__constant__ double cmat[kParamWords];

__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    const DeviceCurve curve{a.curve_records, a.curve_pairs};
    element_points<kWordG | kWordK, false>(a, p, cmat, e, 0.0, 0.0, [&](PointArgs& x) {
        trip_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.G, x.K, curve);
    });
}

} // namespace mat_units::mat_trip

void mat_trip(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    launch_elements(mat_trip::kernel, mat_trip::cmat, a, p, s, "kernel_mat_trip", __FILE__,
                    __LINE__);
}

} // namespace tervane::gpu::cuda_launch
