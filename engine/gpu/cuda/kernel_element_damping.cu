// The CUDA launch of the stiffness damping: one element per thread, with the same body as the
// host-device launcher (gpu/element_damping_bodies.hpp).

#include "gpu/cuda/cuda_launch.hpp"
#include "gpu/element_damping_bodies.hpp"

#include <cuda_runtime.h>

namespace tervane::gpu::cuda_launch {

namespace {

constexpr unsigned kElementBlock = 128;

__global__ void kernel_stiffness_damping(DampingArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < static_cast<std::uint64_t>(a.family.count)) damping::element(e, a);
}

} // namespace

void stiffness_damping(const DampingArrays& a) {
    const auto n = static_cast<std::uint64_t>(a.family.count);
    const auto grid = static_cast<unsigned>((n + kElementBlock - 1) / kElementBlock);
    kernel_stiffness_damping<<<grid, kElementBlock>>>(a);
}

} // namespace tervane::gpu::cuda_launch
