#pragma once
// What the CUDA units of the SPH particle models share: the rotation bracket kernel and the
// launch of a model kernel of 256 threads per block. Included by kernel_particles_mat_*.cu only.

#include "core/gpu_errors.hpp"
#include "gpu/cuda/particles_mat_cuda.hpp"
#include "gpu/device_curve.hpp"

#include <cuda_runtime.h>

namespace tervane::gpu::cuda_launch::particles_mat {

constexpr unsigned kBlock = 256;

inline cudaStream_t cs(GpuStream s) {
    return static_cast<cudaStream_t>(s);
}

inline unsigned blocks(std::uint64_t n) {
    return static_cast<unsigned>((n + kBlock - 1) / kBlock);
}

__device__ __forceinline__ std::uint64_t thread_index() {
    return static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
}

// The curve lookup of the device bodies; base 1 for records that hold curve numbers from 1.
struct DeviceCurve {
    const std::int32_t* records;
    const double* pairs;
    std::int32_t base;
    __device__ double operator()(std::int32_t c, double x) const {
        return device_curve_value(records, pairs, c - base, x);
    }
};

// Rotation variant v (1 strain increment, 2 half rotation, 3 both) of the group's particles.
__global__ static void kernel_rotation(int v, const unsigned* inactive, const float* grad,
                                       float* strain_increment, float* stress, float dt,
                                       std::uint64_t first, std::uint64_t S, std::uint64_t count) {
    const std::uint64_t i = thread_index();
    if (i >= count || inactive[i] != 0) return;
    float g[9];
    for (int c = 0; c < 9; ++c)
        g[c] = grad[c * S + first + i];
    sph_models::jaumann(g, v, dt, stress + i, static_cast<std::int64_t>(S), strain_increment + i,
                        static_cast<std::int64_t>(S));
}

inline void rotation(int v, const ParticlesMatArray& a, const ParticlesMatGroup& g, GpuStream s,
                     const char* file, int line) {
    kernel_rotation<<<blocks(g.count), kBlock, 0, cs(s)>>>(v, a.inactive, a.vel_grad,
                                                           a.strain_increment, a.stress, g.dt,
                                                           g.first, g.sph_count, g.count);
    check_kernel_launch("kernel_sph_jaumann_dstrain", file, line);
}

__device__ __forceinline__ sph_models::Item item(std::uint64_t i, std::uint64_t S, float* stress,
                                                 const float* de, float* pressure, const float* dv,
                                                 float* history, const float* pos) {
    const auto s = static_cast<std::int64_t>(S);
    return {stress + i,
            s,
            de + i,
            s,
            pressure + i,
            dv[i],
            history + i,
            s,
            pos != nullptr ? pos[4 * i + 3] : 0.0f};
}

} // namespace tervane::gpu::cuda_launch::particles_mat
