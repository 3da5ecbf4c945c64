// The discrete particle step on a CUDA device: the general and the particle hash passes, the
// cell ranges, the collision search, the gas flow statistics, the velocity kernels, the
// coordinate update and the momentum, one thread per item over the same bodies the host-device
// launchers run (gpu/particle_bodies.hpp). The constant block travels by value with each launch.

#include "gpu/cuda/particle_step_cuda.hpp"

#include <cuda_runtime.h>

#include <cstdint>

namespace tervane::gpu::particles {

namespace {

unsigned blocks_of(std::uint64_t n, unsigned block) {
    return static_cast<unsigned>((n + block - 1) / block);
}

__device__ std::uint64_t item() {
    return static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
}

} // namespace

template <std::uint32_t Kind>
__global__ void kernel_grid_calculate_hash(std::uint32_t* hash, std::uint32_t* index,
                                           const Float4* pos, const std::uint32_t* tags,
                                           GridBox grid, HashCriterion c, std::uint32_t n) {
    const std::uint64_t i = item();
    if (i < n) grid_hash_body<Kind>(i, hash, index, pos, tags, grid, c);
}

__global__ void kernel_grid_find_cell_start(std::uint32_t* start, std::uint32_t* end,
                                            const std::uint32_t* sorted_hash, std::uint32_t n) {
    const std::uint64_t s = item();
    if (s < n) cell_start_body(s, start, end, sorted_hash, n);
}

__global__ void kernel_calculate_hash(std::uint32_t* hash, std::uint32_t* index, const Float4* pos,
                                      const std::uint32_t* inactive, ParticleParams p,
                                      std::uint64_t n) {
    const std::uint64_t i = item();
    if (i < n) particle_hash_body(i, hash, index, pos, inactive, p);
}

__global__ void kernel_reorder_cell_start(std::uint32_t* start, std::uint32_t* end,
                                          Float4* sorted_pos, Float4* sorted_vel,
                                          const std::uint32_t* sorted_hash,
                                          const std::uint32_t* sorted_index, const Float4* pos,
                                          const Float4* vel, std::uint64_t n) {
    const std::uint64_t s = item();
    if (s < n)
        reorder_body(s, start, end, sorted_pos, sorted_vel, sorted_hash, sorted_index, pos, vel, n);
}

template <int Variant, bool CountFlag>
__global__ void kernel_collision(CollisionInputs in, ParticleParams p) {
    const std::uint64_t s = item();
    if (s < in.n) collision_body<Variant, CountFlag>(s, in, p);
}

__global__ void kernel_flow(FlowInputs in, ParticleParams p, std::uint64_t n) {
    const std::uint64_t s = item();
    if (s < n) flow_body(s, in, p);
}

template <int Mask, bool SoilUniform>
__global__ void kernel_vel_mix(VelInputs in, ParticleParams p) {
    const std::uint64_t i = item();
    if (i < in.n) vel_mix_body<Mask, SoilUniform>(i, in, p);
}

__global__ void kernel_vel_gas(VelInputs in, ParticleParams p) {
    const std::uint64_t i = item();
    if (i < in.n) vel_gas_body(i, in, p);
}

__global__ void kernel_update_coord(std::uint32_t* inactive, Float4* pos, Float4* vel, float* speed,
                                    float dt, std::uint64_t n, float vmax_solid, float vmax_gas,
                                    ParticleParams p, double dt_sph) {
    const std::uint64_t i = item();
    if (i < n) update_coord_body(i, inactive, pos, vel, speed, dt, vmax_solid, vmax_gas, p, dt_sph);
}

__global__ void kernel_energy_momentum(const std::uint32_t* inactive, const Float4* vel,
                                       Float4* momentum, std::uint64_t n) {
    const std::uint64_t i = item();
    if (i < n) energy_momentum_body(i, inactive, vel, momentum);
}

namespace {

template <int Variant>
void collision_variant(const CollisionInputs& in, const ParticleParams& p, bool count) {
    constexpr unsigned kBlock = 128;
    if (count) {
        cudaFuncSetCacheConfig(kernel_collision<Variant, true>, cudaFuncCachePreferL1);
        kernel_collision<Variant, true><<<blocks_of(in.n, kBlock), kBlock>>>(in, p);
    } else {
        cudaFuncSetCacheConfig(kernel_collision<Variant, false>, cudaFuncCachePreferL1);
        kernel_collision<Variant, false><<<blocks_of(in.n, kBlock), kBlock>>>(in, p);
    }
}

template <int Mask> void vel_mix(const VelInputs& in, const ParticleParams& p, bool soil_uniform) {
    constexpr unsigned kBlock = 256;
    if (soil_uniform) {
        cudaFuncSetCacheConfig(kernel_vel_mix<Mask, true>, cudaFuncCachePreferL1);
        kernel_vel_mix<Mask, true><<<blocks_of(in.n, kBlock), kBlock>>>(in, p);
    } else {
        cudaFuncSetCacheConfig(kernel_vel_mix<Mask, false>, cudaFuncCachePreferL1);
        kernel_vel_mix<Mask, false><<<blocks_of(in.n, kBlock), kBlock>>>(in, p);
    }
}

} // namespace

} // namespace tervane::gpu::particles

namespace tervane::gpu::cuda_launch {

using namespace particles;

void grid_calculate_hash(std::uint32_t* hash, std::uint32_t* index, const Float4* pos,
                         const std::uint32_t* tags, const GridBox& grid, const HashCriterion& c,
                         std::uint32_t n) {
    constexpr unsigned kBlock = 256;
    const unsigned b = blocks_of(n, kBlock);
    switch (c.kind) {
    case 1:
        kernel_grid_calculate_hash<1><<<b, kBlock>>>(hash, index, pos, tags, grid, c, n);
        break;
    case 2:
        kernel_grid_calculate_hash<2><<<b, kBlock>>>(hash, index, pos, tags, grid, c, n);
        break;
    case 3:
        kernel_grid_calculate_hash<3><<<b, kBlock>>>(hash, index, pos, tags, grid, c, n);
        break;
    default:
        kernel_grid_calculate_hash<0><<<b, kBlock>>>(hash, index, pos, tags, grid, c, n);
        break;
    }
}

void grid_find_cell_start(std::uint32_t* cell_start, std::uint32_t* cell_end,
                          const std::uint32_t* sorted_hash, std::uint32_t n) {
    constexpr unsigned kBlock = 256;
    kernel_grid_find_cell_start<<<blocks_of(n, kBlock), kBlock>>>(cell_start, cell_end, sorted_hash,
                                                                  n);
}

void particle_calculate_hash(std::uint32_t* hash, std::uint32_t* index, const Float4* pos,
                             const std::uint32_t* inactive, const ParticleParams& p,
                             std::uint64_t n) {
    constexpr unsigned kBlock = 320;
    kernel_calculate_hash<<<blocks_of(n, kBlock), kBlock>>>(hash, index, pos, inactive, p, n);
}

void particle_reorder_cell_start(std::uint32_t* cell_start, std::uint32_t* cell_end,
                                 Float4* sorted_pos, Float4* sorted_vel,
                                 const std::uint32_t* sorted_hash,
                                 const std::uint32_t* sorted_index, const Float4* pos,
                                 const Float4* vel, std::uint64_t n) {
    constexpr unsigned kBlock = 512;
    kernel_reorder_cell_start<<<blocks_of(n, kBlock), kBlock>>>(
        cell_start, cell_end, sorted_pos, sorted_vel, sorted_hash, sorted_index, pos, vel, n);
}

void particle_collision(const CollisionInputs& in, const ParticleParams& p, int variant,
                        bool count_flag) {
    switch (variant) {
    case 1:
        collision_variant<1>(in, p, count_flag);
        break;
    case 2:
        collision_variant<2>(in, p, count_flag);
        break;
    case 3:
        collision_variant<3>(in, p, count_flag);
        break;
    default:
        collision_variant<0>(in, p, count_flag);
        break;
    }
}

void particle_flow(const FlowInputs& in, const ParticleParams& p, std::uint64_t n) {
    constexpr unsigned kBlock = 256;
    kernel_flow<<<blocks_of(n, kBlock), kBlock>>>(in, p, n);
}

void particle_vel_mix(const VelInputs& in, const ParticleParams& p, int mask, bool soil_uniform) {
    switch (mask) {
    case 0:
        vel_mix<0>(in, p, soil_uniform);
        break;
    case 1:
        vel_mix<1>(in, p, soil_uniform);
        break;
    case 2:
        vel_mix<2>(in, p, soil_uniform);
        break;
    case 3:
        vel_mix<3>(in, p, soil_uniform);
        break;
    case 4:
        vel_mix<4>(in, p, soil_uniform);
        break;
    case 5:
        vel_mix<5>(in, p, soil_uniform);
        break;
    case 6:
        vel_mix<6>(in, p, soil_uniform);
        break;
    default:
        vel_mix<7>(in, p, soil_uniform);
        break;
    }
}

void particle_vel_gas(const VelInputs& in, const ParticleParams& p) {
    constexpr unsigned kBlock = 288;
    kernel_vel_gas<<<blocks_of(in.n, kBlock), kBlock>>>(in, p);
}

void particle_update_coord(std::uint32_t* inactive, Float4* pos, Float4* vel, float* speed,
                           float dt, std::uint64_t n, float vmax_solid, float vmax_gas,
                           const ParticleParams& p, double dt_sph) {
    constexpr unsigned kBlock = 320;
    kernel_update_coord<<<blocks_of(n, kBlock), kBlock>>>(inactive, pos, vel, speed, dt, n,
                                                          vmax_solid, vmax_gas, p, dt_sph);
}

void particle_energy_momentum(const std::uint32_t* inactive, const Float4* vel, Float4* momentum,
                              std::uint64_t n) {
    constexpr unsigned kBlock = 256;
    kernel_energy_momentum<<<blocks_of(n, kBlock), kBlock>>>(inactive, vel, momentum, n);
}

} // namespace tervane::gpu::cuda_launch
