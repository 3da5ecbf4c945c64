#pragma once
// Launchers of the contact surface kernels (bodies in gpu/contact_setup_bodies.hpp) and of the
// contact points. Each launches over n items on the given stream (or the default stream),
// checks the launch with its label and, where noted, waits for the device. Arrays are device
// arrays of the current device.

#include "gpu/contact_setup_bodies.hpp"
#include "platform/gpu_runtime.hpp"

#include <cstdint>

namespace tervane::gpu::contact {

using platform::GpuStream;

// Room of the group-width table read by launch_set_box_size_order.
inline constexpr std::int32_t kWidthTableSize = 1000;

void launch_polygon_normal_area(const std::int32_t* flags, const Int4* polys, const Float4* x,
                                Float4* normalArea, float* altitude, std::uint64_t n,
                                GpuStream stream);
void launch_convert_coord_to_float(const double* x, Float4* out, std::uint64_t n, GpuStream stream);
void launch_face_curvature(const Float4* x, const std::int32_t* faceNodes,
                           const std::int32_t* faceStart, const std::int32_t* faceSign,
                           const std::int32_t* faceType, Float2* out, std::uint64_t n,
                           GpuStream stream);
void launch_polygon_curvature(const std::int32_t* polygonFace, const Float4* normalArea,
                              const Float2* faceCurvature, Float2* out, std::uint64_t n,
                              GpuStream stream);
void launch_polygon_bounding_box(std::int32_t* flags, const float* penetrationOffset,
                                 const float* thickness, const Int4* polys, const Float4* x,
                                 Float4* sphere, float* boxSize, float* referenceSize,
                                 const Float2* curvature, float defaultSize, float halfMargin,
                                 float thicknessMax, std::uint64_t n, GpuStream stream);
// Default stream; waits.
void launch_set_box_size_order_even(const float* size, std::uint32_t* indices, std::uint32_t* keys,
                                    float w, std::int32_t bins, std::uint64_t n);
// Zeroes start and end over `ranges` entries, then the ranges of the n sorted keys; waits.
void launch_find_start_end(std::uint32_t* start, std::uint32_t* end, const std::uint32_t* keys,
                           std::uint64_t ranges, std::uint64_t n);
void launch_calc_num_per_cell(std::int32_t* count, const std::uint32_t* start,
                              const std::uint32_t* end, std::uint64_t n, GpuStream stream);
// Default stream; waits.
void launch_get_width(float* width, const std::uint32_t* keys, const std::int32_t* positions,
                      float w, std::uint64_t groups);
// Copies the group widths (host, `groups` of them) into the width table first; waits.
void launch_set_box_size_order(const float* size, std::uint32_t* indices, std::uint32_t* keys,
                               const float* hostWidths, std::int32_t groups, std::uint64_t n);
void launch_set_correct_index(std::uint32_t* values, const std::uint32_t* map, std::uint64_t n,
                              GpuStream stream);
// Spheres and flags in the sorted order of indices.
void launch_reorder_polygons(const std::uint32_t* indices, const Float4* sphere,
                             const std::int32_t* flags, Float4* sortedSphere,
                             std::int32_t* sortedFlags, std::uint64_t n, GpuStream stream);
// The contact points of one face code K (1..6); any other code launches nothing.
void launch_point(const std::int32_t* points, const Float2* local, const std::int32_t* faceStarts,
                  const std::int32_t* faceNodes, const double* x, Float4* out4, double* out8,
                  std::uint64_t n, std::int32_t K, GpuStream stream);

} // namespace tervane::gpu::contact
