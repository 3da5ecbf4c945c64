// The CUDA launch of the selective-mass-scaling solve's direction gather and scatter: one row
// per thread, with the host-device launchers' bodies (gpu/conjugate_gradient_bodies.hpp).

#include "gpu/conjugate_gradient_bodies.hpp"
#include "gpu/cuda/cuda_launch.hpp"

#include <cuda_runtime.h>

namespace tervane::gpu::cuda_launch {

namespace {

constexpr unsigned kBlock = 256;

unsigned grid_of(std::uint64_t n) {
    return static_cast<unsigned>((n + kBlock - 1) / kBlock);
}

__global__ void kernel_cg_gather(CgDirectionArrays a) {
    const auto i = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (i < a.rows) cg::gather_direction(i, a);
}

__global__ void kernel_cg_scatter(CgDirectionArrays a) {
    const auto i = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (i < a.rows) cg::scatter_direction(i, a);
}

} // namespace

void cg_gather(const CgDirectionArrays& a) {
    kernel_cg_gather<<<grid_of(a.rows), kBlock>>>(a);
}

void cg_scatter(const CgDirectionArrays& a) {
    kernel_cg_scatter<<<grid_of(a.rows), kBlock>>>(a);
}

} // namespace tervane::gpu::cuda_launch
