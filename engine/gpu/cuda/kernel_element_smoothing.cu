// The CUDA launch of the pressure smoothing passes: one corner, node or element per thread,
// with the same bodies as the host-device launchers (gpu/element_smoothing_bodies.hpp).

#include "core/gpu_errors.hpp"
#include "gpu/cuda/cuda_launch.hpp"
#include "gpu/element_smoothing_bodies.hpp"

#include <cuda_runtime.h>

namespace tervane::gpu::cuda_launch {

namespace {

constexpr unsigned kBlock = 256;
constexpr unsigned kElementBlock = 128;
// Up to 64 points of 8 corner weights.
constexpr int kWeightWords = 64 * 8;

__constant__ double kWeights[kWeightWords];

unsigned grid_of(std::uint64_t n, unsigned block) {
    return static_cast<unsigned>((n + block - 1) / block);
}

__global__ void kernel_smoothing_keys(SmoothingIndexArrays a) {
    const auto t = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (t < a.slots) smoothing::corner_key(t, a);
}

__global__ void kernel_smoothing_ranges(SmoothingIndexArrays a) {
    const auto i = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (i < a.slots) smoothing::corner_range(i, a);
}

__global__ void kernel_sum_node_pressure(SmoothingSumArrays a) {
    const auto n = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (n < a.nodes) smoothing::sum_node(n, a);
}

__global__ void kernel_average_node_pressure(SmoothingAverageArrays a) {
    const auto n = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (n < a.nodes) smoothing::average_node(n, a);
}

__global__ void kernel_smoothed_pressure(SmoothingApplyArrays a) {
    const auto k = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    a.weights = kWeights;
    if (k < a.elements) smoothing::apply_element(k, a);
}

} // namespace

void smoothing_keys(const SmoothingIndexArrays& a) {
    kernel_smoothing_keys<<<grid_of(a.slots, kBlock), kBlock>>>(a);
}

void smoothing_ranges(const SmoothingIndexArrays& a) {
    kernel_smoothing_ranges<<<grid_of(a.slots, kBlock), kBlock>>>(a);
}

void smoothing_sums(const SmoothingSumArrays& a) {
    kernel_sum_node_pressure<<<grid_of(a.nodes, kBlock), kBlock>>>(a);
}

void smoothing_average(const SmoothingAverageArrays& a) {
    kernel_average_node_pressure<<<grid_of(a.nodes, kBlock), kBlock>>>(a);
}

void smoothing_apply(const SmoothingApplyArrays& a) {
    const int words = 8 * a.points;
    if (a.weights == nullptr || words > kWeightWords) return;
    check_cuda(cudaMemcpyToSymbol(kWeights, a.weights, sizeof(double) * words), __FILE__,
               __LINE__);
    kernel_smoothed_pressure<<<grid_of(a.elements, kElementBlock), kElementBlock>>>(a);
}

} // namespace tervane::gpu::cuda_launch
