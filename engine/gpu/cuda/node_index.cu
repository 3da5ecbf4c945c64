// The kernel of the force-assembly index: one sorted slot per thread.

#include "gpu/cuda/cuda_launch.hpp"
#include "gpu/node_index.hpp"

#include <cuda_runtime.h>

namespace tervane::gpu::cuda_launch {

namespace {

__global__ void kernel_find_node_start(std::int32_t* start, std::int32_t* end,
                                       const std::int32_t* __restrict__ keys,
                                       const std::int32_t* __restrict__ values,
                                       std::int32_t* positions, std::uint64_t n) {
    const auto i = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (i < n) gpu::find_node_start(i, start, end, keys, values, positions, n);
}

} // namespace

void find_node_start(std::int32_t* start, std::int32_t* end, const std::int32_t* keys,
                     const std::int32_t* values, std::int32_t* positions, std::uint64_t n) {
    constexpr unsigned block = 256;
    kernel_find_node_start<<<static_cast<unsigned>((n + block - 1) / block), block>>>(
        start, end, keys, values, positions, n);
}

} // namespace tervane::gpu::cuda_launch
