// The CUDA launch of the stress-update loop's own kernels around the material models: one
// criterion of a block and the point-failure hand-over codes, one element per thread, with
// the same bodies as the host-device launchers (gpu/element_criteria_bodies.hpp).

#include "gpu/cuda/cuda_launch.hpp"
#include "gpu/element_criteria_bodies.hpp"

#include <cuda_runtime.h>

namespace tervane::gpu::cuda_launch {

namespace {

constexpr unsigned kElementBlock = 128;

unsigned grid_of(std::uint64_t n) {
    return static_cast<unsigned>((n + kElementBlock - 1) / kElementBlock);
}

__global__ void kernel_element_criterion(CriteriaArrays a) {
    const auto k = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (k < a.elements) criteria::element(k, a);
}

__global__ void kernel_point_failure(PointFailureArrays a) {
    const auto k = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (k < a.elements) criteria::point_failure(k, a);
}

} // namespace

void element_criterion(const CriteriaArrays& a) {
    kernel_element_criterion<<<grid_of(a.elements), kElementBlock>>>(a);
}

void point_failure(const PointFailureArrays& a) {
    kernel_point_failure<<<grid_of(a.elements), kElementBlock>>>(a);
}

} // namespace tervane::gpu::cuda_launch
