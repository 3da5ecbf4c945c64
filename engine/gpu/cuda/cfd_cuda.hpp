#pragma once
// The CUDA launches of the CFD module (kernel_cfd_advance.cu, kernel_cfd_sph.cu), built where
// nvcc is found: one advance of the cells on the module's arrays, and the marking, coupling
// and smoothing passes with SPH particles, all on one stream in the order of the host path.

#include "cfd/cfd_sph_coupling.hpp"
#include "gpu/cfd_cell_items.hpp"
#include "platform/gpu_runtime.hpp"

#include <cstdint>

namespace tervane::gpu::cuda_launch {

// Every launch of cfd_items::advance_sequence over 4 x 4 x 4 cell blocks, then the layer
// sums into a.layers (device memory, nz entries).
void cfd_advance(const cfd_items::AdvanceArgs& a, bool buffers, platform::GpuStream stream);

// The particles' marks on the block array: part 1 over the view's particles, part 2 (the
// given variant) over the cells.
void cfd_sph_mark(const cfd::GridParams& g, const cfd::SphCouplingView& v, int variant,
                  std::int32_t* block, platform::GpuStream stream);
// The force coupling of every particle (keys cleared first); the keys and values are left for
// the sort.
void cfd_sph_coupling(const cfd::GridParams& g, const cfd::SphCouplingView& v,
                      const float* pressure, const std::int32_t* block, float cell_volume,
                      float energy_factor, platform::GpuStream stream);
// The cell tables of n stably sorted keys (tables cleared by the caller).
void cfd_cell_tables(const std::uint32_t* sorted_key, std::uint32_t n, std::uint32_t* cell_start,
                     std::uint32_t* cell_end, platform::GpuStream stream);
// The cells' sums of the particles' values by their sorted slots into the accumulator.
void cfd_sum_key_value(std::uint32_t cells, const std::uint32_t* cell_start,
                       const std::uint32_t* cell_end, const std::uint32_t* sorted_value,
                       const float* value, float* accumulator, platform::GpuStream stream);
// The smoothing keys on the coarse grid (weights and corrections cleared).
void cfd_sph_smoothing_hash(const cfd::GridParams& q, const cfd::SphCouplingView& v,
                            platform::GpuStream stream);
// Both smoothing variants over the sorted slots, then the corrections added to the forces.
void cfd_sph_smooth(const cfd::GridParams& q, const cfd::SphCouplingView& v,
                    const std::uint32_t* sorted_index, const std::uint32_t* cell_start,
                    const std::uint32_t* cell_end, float dt, platform::GpuStream stream);

} // namespace tervane::gpu::cuda_launch
