#pragma once
// The CUDA launches of the discrete particle step (kernel_particle_step.cu), built where nvcc is
// found: one thread per point, sorted slot or particle over the bodies of gpu/particle_bodies.hpp
// that the host-device launchers run, on the default stream. The caller checks each launch.

#include "gpu/particle_bodies.hpp"
#include "gpu/particle_params.hpp"

#include <cstdint>

namespace tervane::gpu::cuda_launch {

void grid_calculate_hash(std::uint32_t* hash, std::uint32_t* index, const Float4* pos,
                         const std::uint32_t* tags, const GridBox& grid, const HashCriterion& c,
                         std::uint32_t n);
void grid_find_cell_start(std::uint32_t* cell_start, std::uint32_t* cell_end,
                          const std::uint32_t* sorted_hash, std::uint32_t n);
void particle_calculate_hash(std::uint32_t* hash, std::uint32_t* index, const Float4* pos,
                             const std::uint32_t* inactive, const ParticleParams& p,
                             std::uint64_t n);
void particle_reorder_cell_start(std::uint32_t* cell_start, std::uint32_t* cell_end,
                                 Float4* sorted_pos, Float4* sorted_vel,
                                 const std::uint32_t* sorted_hash,
                                 const std::uint32_t* sorted_index, const Float4* pos,
                                 const Float4* vel, std::uint64_t n);
// variant: 0 mixed, 1 gas only, 2 soil only, 3 SPH only.
void particle_collision(const CollisionInputs& in, const ParticleParams& p, int variant,
                        bool count_flag);
void particle_flow(const FlowInputs& in, const ParticleParams& p, std::uint64_t n);
// mask: bit 1 gas, 2 soil, 4 SPH present.
void particle_vel_mix(const VelInputs& in, const ParticleParams& p, int mask, bool soil_uniform);
void particle_vel_gas(const VelInputs& in, const ParticleParams& p);
void particle_update_coord(std::uint32_t* inactive, Float4* pos, Float4* vel, float* speed,
                           float dt, std::uint64_t n, float vmax_solid, float vmax_gas,
                           const ParticleParams& p, double dt_sph);
void particle_energy_momentum(const std::uint32_t* inactive, const Float4* vel, Float4* momentum,
                              std::uint64_t n);

} // namespace tervane::gpu::cuda_launch
