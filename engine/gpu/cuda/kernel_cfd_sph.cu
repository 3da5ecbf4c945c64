// The CUDA launches of the CFD-SPH exchange: one thread per SPH particle or per cell over the
// host coupling's own bodies (cfd/cfd_sph_coupling.hpp). Per-cell sums go through the sorted
// slots, never atomics, so the device adds a cell's particles in the host's slot order.

#include "core/gpu_errors.hpp"
#include "gpu/cuda/cfd_cuda.hpp"

#include <cuda_runtime.h>

namespace tervane::cfd {

__global__ void kernel_mark_part1(GridParams g, SphCouplingView v, std::int32_t* block) {
    const std::uint32_t i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < v.n) kernel_cfd_sph_mark_blocked_cells_part1(g, v, i, block);
}

__global__ void kernel_mark_part2(GridParams g, int variant, std::int32_t* block) {
    const std::uint32_t i = blockIdx.x * blockDim.x + threadIdx.x;
    const std::uint32_t j = blockIdx.y * blockDim.y + threadIdx.y;
    const std::uint32_t k = blockIdx.z * blockDim.z + threadIdx.z;
    if (i >= g.dims[0] || j >= g.dims[1] || k >= g.dims[2]) return;
    kernel_cfd_sph_mark_blocked_cells_part2(g, variant, static_cast<std::int32_t>(i),
                                            static_cast<std::int32_t>(j),
                                            static_cast<std::int32_t>(k), block);
}

__global__ void kernel_coupling(GridParams g, SphCouplingView v, const float* pressure,
                                const std::int32_t* block, float volume, float energy_factor) {
    const std::uint32_t i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < v.n) gpu::cfd_items::coupling_item(g, v, i, pressure, block, volume, energy_factor);
}

__global__ void kernel_sum(std::uint32_t cells, const std::uint32_t* start,
                           const std::uint32_t* end, const std::uint32_t* sorted_value,
                           const float* value, float* accumulator) {
    const std::uint32_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t < cells) kernel_sum_key_value(t, start, end, sorted_value, value, accumulator);
}

__global__ void kernel_smoothing_hash(GridParams q, SphCouplingView v) {
    const std::uint32_t i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < v.n) gpu::cfd_items::smoothing_hash_item(q, v, i);
}

template <int Variant>
__global__ void kernel_smooth(GridParams q, SphCouplingView v, const std::uint32_t* index,
                              const std::uint32_t* start, const std::uint32_t* end, float dt) {
    const std::uint32_t i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < v.n)
        kernel_cfd_sph_smooth_force<Variant>(q, v, i, index, start, end, kSupportFactor,
                                             kMinSurfaceValue, dt);
}

__global__ void kernel_add_correction(SphCouplingView v) {
    const std::uint32_t i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < v.n) gpu::cfd_items::add_correction_item(v, i);
}

__global__ void kernel_cell_table(const std::uint32_t* sorted_key, std::uint32_t n,
                                  std::uint32_t* start, std::uint32_t* end) {
    const std::uint32_t s = blockIdx.x * blockDim.x + threadIdx.x;
    if (s < n) gpu::cfd_items::cell_table_item(s, sorted_key, n, start, end);
}

} // namespace tervane::cfd

namespace tervane::gpu::cuda_launch {

namespace {

constexpr unsigned kBlock = 256, kEdge = 4;

unsigned blocks(std::uint64_t n) {
    return static_cast<unsigned>((n + kBlock - 1) / kBlock);
}

} // namespace

void cfd_sph_mark(const cfd::GridParams& g, const cfd::SphCouplingView& v, int variant,
                  std::int32_t* block, platform::GpuStream stream) {
    const auto s = static_cast<cudaStream_t>(stream);
    if (v.n > 0) cfd::kernel_mark_part1<<<blocks(v.n), kBlock, 0, s>>>(g, v, block);
    check_kernel_launch("kernel_cfd_sph_mark_blocked_cells_part1", __FILE__, __LINE__);
    if (g.cell_count == 0) return;
    const dim3 edge(kEdge, kEdge, kEdge);
    const dim3 grid((g.dims[0] + kEdge - 1) / kEdge, (g.dims[1] + kEdge - 1) / kEdge,
                    (g.dims[2] + kEdge - 1) / kEdge);
    cfd::kernel_mark_part2<<<grid, edge, 0, s>>>(g, variant, block);
    check_kernel_launch("kernel_cfd_sph_mark_blocked_cells_part2", __FILE__, __LINE__);
}

void cfd_sph_coupling(const cfd::GridParams& g, const cfd::SphCouplingView& v,
                      const float* pressure, const std::int32_t* block, float cell_volume,
                      float energy_factor, platform::GpuStream stream) {
    const auto s = static_cast<cudaStream_t>(stream);
    if (v.n > 0)
        cfd::kernel_coupling<<<blocks(v.n), kBlock, 0, s>>>(g, v, pressure, block, cell_volume,
                                                            energy_factor);
    check_kernel_launch("kernel_cfd_sph_coupling", __FILE__, __LINE__);
}

void cfd_sum_key_value(std::uint32_t cells, const std::uint32_t* cell_start,
                       const std::uint32_t* cell_end, const std::uint32_t* sorted_value,
                       const float* value, float* accumulator, platform::GpuStream stream) {
    const auto s = static_cast<cudaStream_t>(stream);
    if (cells > 0)
        cfd::kernel_sum<<<blocks(cells), kBlock, 0, s>>>(cells, cell_start, cell_end,
                                                         sorted_value, value, accumulator);
    check_kernel_launch("kernel_sum_key_value", __FILE__, __LINE__);
}

void cfd_cell_tables(const std::uint32_t* sorted_key, std::uint32_t n, std::uint32_t* cell_start,
                     std::uint32_t* cell_end, platform::GpuStream stream) {
    const auto s = static_cast<cudaStream_t>(stream);
    if (n > 0) cfd::kernel_cell_table<<<blocks(n), kBlock, 0, s>>>(sorted_key, n, cell_start, cell_end);
    check_kernel_launch("kernel_find_cell_start", __FILE__, __LINE__);
}

void cfd_sph_smoothing_hash(const cfd::GridParams& q, const cfd::SphCouplingView& v,
                            platform::GpuStream stream) {
    const auto s = static_cast<cudaStream_t>(stream);
    if (v.n > 0) cfd::kernel_smoothing_hash<<<blocks(v.n), kBlock, 0, s>>>(q, v);
    check_kernel_launch("kernel_cfd_sph_smoothing_hash", __FILE__, __LINE__);
}

void cfd_sph_smooth(const cfd::GridParams& q, const cfd::SphCouplingView& v,
                    const std::uint32_t* sorted_index, const std::uint32_t* cell_start,
                    const std::uint32_t* cell_end, float dt, platform::GpuStream stream) {
    const auto s = static_cast<cudaStream_t>(stream);
    if (v.n == 0) return;
    cfd::kernel_smooth<0><<<blocks(v.n), kBlock, 0, s>>>(q, v, sorted_index, cell_start,
                                                         cell_end, dt);
    check_kernel_launch("kernel_cfd_sph_smooth_force", __FILE__, __LINE__);
    cfd::kernel_smooth<1><<<blocks(v.n), kBlock, 0, s>>>(q, v, sorted_index, cell_start,
                                                         cell_end, dt);
    check_kernel_launch("kernel_cfd_sph_smooth_force", __FILE__, __LINE__);
    cfd::kernel_add_correction<<<blocks(v.n), kBlock, 0, s>>>(v);
    check_kernel_launch("kernel_cfd_sph_add_correction", __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
