// The CUDA launch of the force phase: slot forces one element per thread, then the per-node
// sums over the key index one node per thread (no atomics), with the same bodies as the
// host-device launchers (gpu/element_forces_bodies.hpp).

#include "core/gpu_errors.hpp"
#include "elements/pril.hpp"
#include "gpu/cuda/cuda_launch.hpp"
#include "gpu/element_forces_bodies.hpp"

#include <cuda_runtime.h>

namespace tervane::gpu::cuda_launch {

namespace {

constexpr unsigned kElementBlock = 128;
constexpr unsigned kNodeBlock = 256;

__global__ void kernel_compute_forces_tetl(ForceArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements) forces::tetl_element(static_cast<std::int64_t>(e), a);
}

__global__ void kernel_compute_forces_hexl(ForceArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements) forces::hexl_element<1>(static_cast<std::int64_t>(e), a);
}

__global__ void kernel_compute_forces_tetq(ForceArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements) forces::tetq_element(static_cast<std::int64_t>(e), a);
}

// The linear pentahedron's (point, direction, node) table, built on the host at set-up.
__constant__ double kPrilPointBlocks[6 * 3 * 6];

__global__ void kernel_compute_forces_pril(ForceArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements) forces::pril_element<1>(static_cast<std::int64_t>(e), a, kPrilPointBlocks);
}

__global__ void kernel_sum_forces(const std::int32_t* start, const std::int32_t* end,
                                  const std::uint32_t* keys, const double* slotForces,
                                  double* nodal, std::uint64_t m) {
    const auto t = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (t < m) forces::sum_node(t, start, end, keys, slotForces, nodal);
}

} // namespace

bool compute_forces(std::uint32_t family, const ForceArrays& a) {
    const auto grid = static_cast<unsigned>((a.elements + kElementBlock - 1) / kElementBlock);
    switch (family) {
    case 1:
        kernel_compute_forces_tetl<<<grid, kElementBlock>>>(a);
        return true;
    case 2:
        kernel_compute_forces_hexl<<<grid, kElementBlock>>>(a);
        return true;
    case 3:
        kernel_compute_forces_tetq<<<grid, kElementBlock>>>(a);
        return true;
    case 7:
        check_cuda(
            cudaMemcpyToSymbol(kPrilPointBlocks, pril_point_blocks(), sizeof kPrilPointBlocks),
            __FILE__, __LINE__);
        kernel_compute_forces_pril<<<grid, kElementBlock>>>(a);
        return true;
    default:
        return false;
    }
}

void sum_forces(const std::int32_t* start, const std::int32_t* end, const std::uint32_t* keys,
                const double* slotForces, double* nodal, std::uint64_t m) {
    const auto grid = static_cast<unsigned>((m + kNodeBlock - 1) / kNodeBlock);
    kernel_sum_forces<<<grid, kNodeBlock>>>(start, end, keys, slotForces, nodal, m);
}

} // namespace tervane::gpu::cuda_launch
