#pragma once
// The CUDA launches of the particle-structure contact kernels (kernel_particle_contact.cu),
// built where nvcc is found. Every array is device memory; the grid block travels by value.

#include "gpu/particle_contact_bodies.hpp"
#include "platform/gpu_runtime.hpp"

#include <cstdint>

namespace tervane::gpu::cuda_launch {

using platform::GpuStream;

// One polygon of a group per thread: its cell key and its group-local number.
void particle_contact_hash(const ParticleContactGridParams& c, std::uint32_t* hash,
                           std::uint32_t* index, const Float4* positions, const std::int32_t* flags,
                           std::uint64_t count, GpuStream stream);
// One particle per thread: the polygons of its neighbour cells onto its candidate list.
void particle_contact_broad(const ParticleContactGridParams& c,
                            const particles_contact::BroadPolygons& p,
                            const particles_contact::BroadGrid& g,
                            const particles_contact::BroadParticles& a, std::uint32_t n,
                            std::uint32_t maxCandidates, float margin, GpuStream stream);
// Gas particles (the first `gas`): the reflection off the earliest crossed polygon.
void particle_contact_impulse(const ParticleContactGridParams& c,
                              const particles_contact::FineSearchParticlesArrays& a,
                              const particles_contact::FineSearchPolygonsArrays& p, std::uint32_t n,
                              std::uint64_t gas, GpuStream stream);
// Soil and SPH particles (solid index 0..solids-1): the two-slot penalty search.
void particle_contact_penalty(const ParticleContactGridParams& c,
                              const particles_contact::FineSearchParticlesArrays& a,
                              const particles_contact::FineSearchPolygonsArrays& p, float friction,
                              float stiffness, std::uint32_t n, std::uint32_t firstSolid,
                              std::uint32_t solids, GpuStream stream);
// The face-node key index of `faces` faces (16 slots each).
void particle_contact_key_index(std::uint32_t* keys, std::uint32_t* values,
                                const std::int32_t* faceNodes, const std::int32_t* faceNodeStart,
                                const std::uint32_t* faceType, std::uint32_t fill,
                                std::uint64_t faces, GpuStream stream);
// The release to the structure: one face per thread (its slot sums, impulses and node
// shares), then one node per thread (its shares in node order).
void particle_contact_face_force(const ParticleContactGridParams& c,
                                 const particles_contact::FaceForceArrays& a, std::uint64_t n,
                                 std::uint64_t faces, GpuStream stream);
void particle_contact_sum_force(const std::uint32_t* nodeStart, const std::uint32_t* nodeEnd,
                                const Float4* slotForce, double* nodeForce, std::uint64_t nodes,
                                GpuStream stream);

} // namespace tervane::gpu::cuda_launch
