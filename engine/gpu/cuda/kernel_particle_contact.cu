// The particle-structure contact kernels: one item per thread over the shared item bodies of
// gpu/particle_contact_bodies.hpp, which a host device runs on the *SMP threads. Each item
// writes only its own entries, so no kernel needs atomics.

#include "gpu/cuda/particle_contact_cuda.hpp"

#include <cuda_runtime.h>

namespace tervane::gpu::particles_contact {

namespace {

constexpr unsigned kBlock = 256;
// The broad search keeps more registers per thread: smaller blocks.
constexpr unsigned kCollisionBlock = 128;

__device__ __forceinline__ std::uint64_t item() {
    return static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
}
__global__ void kernel_calculate_hash(ParticleContactGridParams c, std::uint32_t* hash,
                                      std::uint32_t* index, const Float4* positions,
                                      const std::int32_t* flags, std::uint64_t count) {
    const auto q = item();
    if (q < count) calculate_hash(q, c, hash, index, positions, flags);
}

__global__ void kernel_collision(ParticleContactGridParams c, BroadPolygons p, BroadGrid g,
                                 BroadParticles a, std::uint32_t n, std::uint32_t maxCandidates,
                                 float margin) {
    const auto i = item();
    if (i < n) collision(i, c, p, g, a, n, maxCandidates, margin);
}

__global__ void kernel_impulse_fine_search(ParticleContactGridParams c, FineSearchParticlesArrays a,
                                           FineSearchPolygonsArrays p, std::uint32_t n,
                                           std::uint64_t gas) {
    const auto i = item();
    if (i < gas) impulse_fine_search(i, c, a, p, n);
}

__global__ void kernel_penalty_fine_search(ParticleContactGridParams c, FineSearchParticlesArrays a,
                                           FineSearchPolygonsArrays p, float friction,
                                           float stiffness, std::uint32_t n,
                                           std::uint32_t firstSolid, std::uint32_t solids) {
    const auto i = item();
    if (i < solids) penalty_fine_search(i, c, a, p, friction, stiffness, n, firstSolid, solids);
}

__global__ void kernel_forces_key_index(std::uint32_t* keys, std::uint32_t* values,
                                        const std::int32_t* faceNodes,
                                        const std::int32_t* faceNodeStart,
                                        const std::uint32_t* faceType, std::uint32_t fill,
                                        std::uint64_t faces) {
    const auto f = item();
    if (f < faces)
        forces_key_index(f, keys, values, faceNodes, faceNodeStart, faceType, fill, faces);
}

__global__ void kernel_face_force(ParticleContactGridParams c, FaceForceArrays a, std::uint64_t n,
                                  std::uint64_t faces) {
    const auto f = item();
    if (f < faces) face_force(f, c, a, n, faces);
}

__global__ void kernel_sum_force(const std::uint32_t* nodeStart, const std::uint32_t* nodeEnd,
                                 const Float4* slotForce, double* nodeForce, std::uint64_t nodes) {
    const auto m = item();
    if (m < nodes) sum_force(m, nodeStart, nodeEnd, slotForce, nodeForce);
}

} // namespace

} // namespace tervane::gpu::particles_contact

namespace tervane::gpu::cuda_launch {

using namespace particles_contact;

namespace {

unsigned blocks(std::uint64_t n, unsigned block = kBlock) {
    return static_cast<unsigned>((n + block - 1) / block);
}
cudaStream_t as_stream(GpuStream s) {
    return static_cast<cudaStream_t>(s);
}

} // namespace

void particle_contact_hash(const ParticleContactGridParams& c, std::uint32_t* hash,
                           std::uint32_t* index, const Float4* positions, const std::int32_t* flags,
                           std::uint64_t count, GpuStream stream) {
    if (count == 0) return;
    kernel_calculate_hash<<<blocks(count), kBlock, 0, as_stream(stream)>>>(c, hash, index,
                                                                           positions, flags, count);
}

void particle_contact_broad(const ParticleContactGridParams& c, const BroadPolygons& p,
                            const BroadGrid& g, const BroadParticles& a, std::uint32_t n,
                            std::uint32_t maxCandidates, float margin, GpuStream stream) {
    if (n == 0) return;
    kernel_collision<<<blocks(n, kCollisionBlock), kCollisionBlock, 0, as_stream(stream)>>>(
        c, p, g, a, n, maxCandidates, margin);
}

void particle_contact_impulse(const ParticleContactGridParams& c,
                              const FineSearchParticlesArrays& a, const FineSearchPolygonsArrays& p,
                              std::uint32_t n, std::uint64_t gas, GpuStream stream) {
    if (gas == 0) return;
    kernel_impulse_fine_search<<<blocks(gas), kBlock, 0, as_stream(stream)>>>(c, a, p, n, gas);
}

void particle_contact_penalty(const ParticleContactGridParams& c,
                              const FineSearchParticlesArrays& a, const FineSearchPolygonsArrays& p,
                              float friction, float stiffness, std::uint32_t n,
                              std::uint32_t firstSolid, std::uint32_t solids, GpuStream stream) {
    if (solids == 0) return;
    kernel_penalty_fine_search<<<blocks(solids), kBlock, 0, as_stream(stream)>>>(
        c, a, p, friction, stiffness, n, firstSolid, solids);
}

void particle_contact_key_index(std::uint32_t* keys, std::uint32_t* values,
                                const std::int32_t* faceNodes, const std::int32_t* faceNodeStart,
                                const std::uint32_t* faceType, std::uint32_t fill,
                                std::uint64_t faces, GpuStream stream) {
    if (faces == 0) return;
    kernel_forces_key_index<<<blocks(faces), kBlock, 0, as_stream(stream)>>>(
        keys, values, faceNodes, faceNodeStart, faceType, fill, faces);
}

void particle_contact_face_force(const ParticleContactGridParams& c, const FaceForceArrays& a,
                                 std::uint64_t n, std::uint64_t faces, GpuStream stream) {
    if (faces == 0) return;
    kernel_face_force<<<blocks(faces), kBlock, 0, as_stream(stream)>>>(c, a, n, faces);
}

void particle_contact_sum_force(const std::uint32_t* nodeStart, const std::uint32_t* nodeEnd,
                                const Float4* slotForce, double* nodeForce, std::uint64_t nodes,
                                GpuStream stream) {
    if (nodes == 0) return;
    kernel_sum_force<<<blocks(nodes), kBlock, 0, as_stream(stream)>>>(nodeStart, nodeEnd, slotForce,
                                                                      nodeForce, nodes);
}

} // namespace tervane::gpu::cuda_launch
