// The CUDA launch of the data exchange's one kernel of its own, the element energy sums: one
// element per thread, with the same body as the host-device launcher
// (gpu/element_energy_sums.hpp). The other codes copy or reorder through the runtime layer.

#include "gpu/cuda/cuda_launch.hpp"
#include "gpu/element_energy_sums.hpp"

#include <cuda_runtime.h>

namespace tervane::gpu::cuda_launch {

namespace {

constexpr unsigned kElementBlock = 128;

__global__ void kernel_sum_energy(const float* energy, float* sums, std::uint64_t elements,
                                  std::uint64_t p) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < elements) element_energy_item(e, energy, sums, p);
}

} // namespace

void sum_energy(const float* energy, float* sums, std::uint64_t elements, std::uint64_t p) {
    const auto grid = static_cast<unsigned>((elements + kElementBlock - 1) / kElementBlock);
    kernel_sum_energy<<<grid, kElementBlock>>>(energy, sums, elements, p);
}

} // namespace tervane::gpu::cuda_launch
