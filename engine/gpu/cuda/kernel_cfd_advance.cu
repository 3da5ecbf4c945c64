// The CUDA launches of one CFD advance: each cell body of cfd/cfd_cells.hpp as its own kernel,
// one thread per cell over 4 x 4 x 4 blocks, then one thread per z-layer for the step's sums
// (gpu/cfd_cell_items.hpp). The records travel by value.

#include "core/gpu_errors.hpp"
#include "gpu/cuda/cfd_cuda.hpp"

#include <cuda_runtime.h>

namespace tervane::gpu::cfd_items {

template <Phase P> __global__ void kernel_cfd_cells(AdvanceArgs a) {
    const std::uint32_t i = blockIdx.x * blockDim.x + threadIdx.x;
    const std::uint32_t j = blockIdx.y * blockDim.y + threadIdx.y;
    const std::uint32_t k = blockIdx.z * blockDim.z + threadIdx.z;
    if (i >= a.g.dims[0] || j >= a.g.dims[1] || k >= a.g.dims[2]) return;
    advance_item<P>(a, static_cast<std::int32_t>(i), static_cast<std::int32_t>(j),
                    static_cast<std::int32_t>(k));
}

__global__ void kernel_cfd_layer_sums(AdvanceArgs a) {
    const std::uint32_t k = blockIdx.x * blockDim.x + threadIdx.x;
    if (k < a.g.dims[2]) layer_item(a, static_cast<std::int32_t>(k));
}

} // namespace tervane::gpu::cfd_items

namespace tervane::gpu::cuda_launch {

namespace {

using cfd_items::Phase;

constexpr unsigned kEdge = 4;

template <Phase P> void launch_cells(const cfd_items::AdvanceArgs& a, cudaStream_t s) {
    const dim3 block(kEdge, kEdge, kEdge);
    const dim3 grid((a.g.dims[0] + kEdge - 1) / kEdge, (a.g.dims[1] + kEdge - 1) / kEdge,
                    (a.g.dims[2] + kEdge - 1) / kEdge);
    cfd_items::kernel_cfd_cells<P><<<grid, block, 0, s>>>(a);
}

// The labels are the kernels' names in launch errors.
const char* launch_phase(Phase p, const cfd_items::AdvanceArgs& a, cudaStream_t s) {
    switch (p) {
    case Phase::speed: launch_cells<Phase::speed>(a, s); return "kernel_cfd_cell_speed";
    case Phase::flux: launch_cells<Phase::flux>(a, s); return "kernel_cfd_flux_sf";
    case Phase::velocity:
        launch_cells<Phase::velocity>(a, s);
        return "kernel_cfd_velocity_update";
    case Phase::block_flux: launch_cells<Phase::block_flux>(a, s); return "kernel_cfd_block_flux";
    case Phase::block_gather:
        launch_cells<Phase::block_gather>(a, s);
        return "kernel_cfd_block_flux_sum_buffer";
    case Phase::block_empty:
        launch_cells<Phase::block_empty>(a, s);
        return "kernel_cfd_block_flux_empty_buffer";
    case Phase::density_energy:
        launch_cells<Phase::density_energy>(a, s);
        return "kernel_cfd_density_energy_update";
    case Phase::mass_weight:
        launch_cells<Phase::mass_weight>(a, s);
        return "kernel_cfd_mass_weight";
    case Phase::advection1:
        launch_cells<Phase::advection1>(a, s);
        return "kernel_cfd_advection_step1";
    case Phase::advection2:
        launch_cells<Phase::advection2>(a, s);
        return "kernel_cfd_advection_step2";
    case Phase::advection3:
        launch_cells<Phase::advection3>(a, s);
        return "kernel_cfd_advection_step3";
    case Phase::diffusion: launch_cells<Phase::diffusion>(a, s); return "kernel_cfd_diffusion";
    case Phase::next_pair: launch_cells<Phase::next_pair>(a, s); return "kernel_cfd_next_pair";
    }
    return "kernel_cfd_cells";
}

} // namespace

void cfd_advance(const cfd_items::AdvanceArgs& a, bool buffers, platform::GpuStream stream) {
    const auto s = static_cast<cudaStream_t>(stream);
    if (a.g.cell_count == 0) return;
    cfd_items::advance_sequence(
        buffers,
        [&](Phase p) {
            const char* label = launch_phase(p, a, s);
            check_kernel_launch(label, __FILE__, __LINE__);
        },
        [&] {
            const unsigned nz = a.g.dims[2];
            cfd_items::kernel_cfd_layer_sums<<<(nz + 63) / 64, 64, 0, s>>>(a);
            check_kernel_launch("kernel_cfd_layer_sums", __FILE__, __LINE__);
        });
}

} // namespace tervane::gpu::cuda_launch
