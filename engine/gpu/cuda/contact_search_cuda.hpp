#pragma once
// The CUDA launches of the contact search kernels (gpu/kernel_contact_search.hpp holds the
// host-side launchers that call these).

#include "gpu/contact_search_bodies.hpp"
#include "platform/gpu_runtime.hpp"

#include <cstdint>

namespace tervane::gpu::cuda_launch {

using platform::GpuStream;

// Copies the grid block into the device constant; returns the copy's status.
int contact_search_set_grid(const ContactGridParams* grid, GpuStream stream);
void contact_calculate_hash(std::uint32_t* hash, std::uint32_t* id, const Float4* positions,
                            const std::int32_t* flags, std::uint64_t n, GpuStream stream);
void contact_polygon_frames(contact::TriangleFrame* frames, const Int4* polygons,
                            const Float4* normalArea,
                            const Float4* nodes, std::uint64_t count, GpuStream stream);
void contact_collision(const contact::CollisionArrays& arrays, GpuStream stream);
void contact_fine_search(const contact::FineArrays& arrays, std::uint32_t broadMax,
                         GpuStream stream);

} // namespace tervane::gpu::cuda_launch
