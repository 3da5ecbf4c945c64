// The kernel of the force slots' key index: one point per thread, blocks of whole elements.

#include "gpu/cuda/cuda_launch.hpp"
#include "gpu/force_key_index.hpp"

#include <cuda_runtime.h>

namespace tervane::gpu::cuda_launch {

namespace {

__global__ void kernel_key_index(const std::int32_t* __restrict__ connectivity, std::uint32_t* keys,
                                 std::uint32_t* values, std::uint32_t m, std::uint64_t s,
                                 std::int32_t family, std::int32_t n, std::int32_t p) {
    const auto i = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (i < s) gpu::key_index_point(i, family, connectivity, keys, values, n, p, m);
}

// Threads per block by family: a whole number of elements per block.
constexpr unsigned kBlock[10] = {0, 320, 320, 320, 864, 320, 512, 384, 288, 448};

} // namespace

void key_index(const std::int32_t* connectivity, std::uint32_t* keys, std::uint32_t* values,
               std::uint32_t m, std::uint64_t s, std::int32_t family, std::int32_t n,
               std::int32_t p) {
    const unsigned block = kBlock[family];
    kernel_key_index<<<static_cast<unsigned>((s + block - 1) / block), block>>>(
        connectivity, keys, values, m, s, family, n, p);
}

} // namespace tervane::gpu::cuda_launch
