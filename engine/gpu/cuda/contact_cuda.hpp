/*
 * Declares the launches that turn polygons and nodes into bounding spheres, group them by box size
 * and reorder them, plus one for contact points. Results pass between calls through the caller's
 * arrays: normals and areas feed the polygon curvature, the bounding boxes take a curvature array,
 * and their sizes are the input for the grouping. The grouping launches without a stream parameter
 * leave the caller no choice of stream.
 */
#pragma once
// The CUDA launches of the contact surface kernels and contact points
// (gpu/kernel_contact_setup.hpp holds the host-side launchers that call these).

#include "gpu/contact_setup_bodies.hpp"
#include "platform/gpu_runtime.hpp"

#include <cstdint>

namespace tervane::gpu::cuda_launch {

using platform::GpuStream;

void contact_normal_area(const std::int32_t* flags, const Int4* polys, const Float4* x,
                         Float4* normalArea, float* altitude, std::uint64_t n, GpuStream stream);
void contact_convert_coord(const double* x, Float4* out, std::uint64_t n, GpuStream stream);
void contact_face_curvature(const Float4* x, const std::int32_t* faceNodes,
                            const std::int32_t* faceStart, const std::int32_t* faceSign,
                            const std::int32_t* faceType, Float2* out, std::uint64_t n,
                            GpuStream stream);
// Reads the arrays that contact_normal_area and contact_face_curvature write, so both have to be
// launched first; polygonFace links each polygon to a face's curvature.
void contact_polygon_curvature(const std::int32_t* polygonFace, const Float4* normalArea,
                               const Float2* faceCurvature, Float2* out, std::uint64_t n,
                               GpuStream stream);
// flags is writable here but const in contact_normal_area, so contact_reorder has to run
// afterwards to carry the flags as this launch leaves them.
void contact_bounding_box(std::int32_t* flags, const float* penetrationOffset,
                          const float* thickness, const Int4* polys, const Float4* x,
                          Float4* sphere, float* boxSize, float* referenceSize,
                          const Float2* curvature, float defaultSize, float halfMargin,
                          float thicknessMax, std::uint64_t n, GpuStream stream);
void contact_box_size_order_even(const float* size, std::uint32_t* indices, std::uint32_t* keys,
                                 float w, std::int32_t bins, std::uint64_t n);
void contact_find_start_end(std::uint32_t* start, std::uint32_t* end, const std::uint32_t* keys,
                            std::uint64_t n);
void contact_num_per_cell(std::int32_t* count, const std::uint32_t* start, const std::uint32_t* end,
                          std::uint64_t n, GpuStream stream);
void contact_get_width(float* width, const std::uint32_t* keys, const std::int32_t* positions,
                       float w, std::uint64_t groups);
// Returns the status of the copy into the width table.
int contact_set_widths(const float* hostWidths, std::int32_t groups);
// Takes a group count but no widths, so contact_set_widths has to load the table first, for the
// same groups.
void contact_box_size_order(const float* size, std::uint32_t* indices, std::uint32_t* keys,
                            std::int32_t groups, std::uint64_t n);
// Rewrites values in place through map, so a repeated call would map numbers that are already
// mapped.
void contact_correct_index(std::uint32_t* values, const std::uint32_t* map, std::uint64_t n,
                           GpuStream stream);
void contact_reorder(const std::uint32_t* indices, const Float4* sphere, const std::int32_t* flags,
                     Float4* sortedSphere, std::int32_t* sortedFlags, std::uint64_t n,
                     GpuStream stream);
// Reads double precision coordinates, not the Float4 array that contact_convert_coord fills.
void contact_point(const std::int32_t* points, const Float2* local, const std::int32_t* faceStarts,
                   const std::int32_t* faceNodes, const double* x, Float4* out4, double* out8,
                   std::uint64_t n, std::int32_t K, GpuStream stream);

} // namespace tervane::gpu::cuda_launch
