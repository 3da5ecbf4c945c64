// The CUDA launch of the stress work booking: one element per thread, with the same body as
// the host-device launcher (gpu/element_energy_bodies.hpp).

#include "gpu/cuda/cuda_launch.hpp"
#include "gpu/element_energy_bodies.hpp"

#include <cuda_runtime.h>

namespace tervane::gpu::cuda_launch {

namespace {

constexpr unsigned kElementBlock = 128;

__global__ void kernel_compute_energy(StressWorkArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements) energy::element(e, a);
}

} // namespace

void element_energy(const StressWorkArrays& a) {
    const auto grid = static_cast<unsigned>((a.elements + kElementBlock - 1) / kElementBlock);
    kernel_compute_energy<<<grid, kElementBlock>>>(a);
}

} // namespace tervane::gpu::cuda_launch
