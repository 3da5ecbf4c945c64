#pragma once
// Launchers of the contact search kernels (bodies in gpu/contact_search_bodies.hpp). Each
// launches over its items on the given stream and checks the launch with the kernel's label.
// The cell ranges of a group come from contact::launch_find_start_end.

#include "gpu/contact_search_bodies.hpp"
#include "platform/gpu_runtime.hpp"

#include <cstdint>

namespace tervane::gpu::contact {

using platform::GpuStream;

// Takes the group's grid block for the hash, the collision test and the fine search, then
// hashes the n items.
void launch_contact_calculate_hash(std::uint32_t* hash, std::uint32_t* id, const Float4* positions,
                                   const std::int32_t* flags, const ContactGridParams* grid,
                                   std::uint64_t n, GpuStream stream);
// The edge frames of polygons 0 .. count - 1 from their current vertices and normals, read by
// the collision test and the fine search of the same search.
void launch_contact_polygon_frames(TriangleFrame* frames, const Int4* polygons,
                                   const Float4* normalArea, const Float4* nodes,
                                   std::uint64_t count, GpuStream stream);
// Candidates of every point over the grid of the last hash launch.
void launch_contact_collision(const CollisionArrays& arrays, GpuStream stream);
// The instance of local capacity 5, 10, ... 45 that holds broadMax candidates; none runs for
// broadMax 0 or above 45.
void launch_contact_fine_search(const FineArrays& arrays, std::uint64_t broadMax, GpuStream stream);

} // namespace tervane::gpu::contact
