// The contact surface kernels: one polygon, node, face, bin or group per thread over the
// shared item bodies.

#include "gpu/cuda/contact_cuda.hpp"
#include "gpu/node_index.hpp"

#include <cuda_runtime.h>

namespace tervane::gpu::cuda_launch {

namespace {

__constant__ float const_width[1000];

__device__ __forceinline__ std::uint64_t item() {
    return static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
}
unsigned grid(std::uint64_t n, unsigned block) {
    return static_cast<unsigned>((n + block - 1) / block);
}
cudaStream_t as_stream(GpuStream s) {
    return static_cast<cudaStream_t>(s);
}

__global__ void kernel_normal_area(const std::int32_t* __restrict__ flags,
                                   const Int4* __restrict__ polys, const Float4* __restrict__ x,
                                   Float4* normalArea, float* altitude, std::uint64_t n) {
    const auto i = item();
    if (i < n) contact::polygon_normal_area(i, flags, polys, x, normalArea, altitude);
}
__global__ void kernel_convert_coord_to_float(const double* x, Float4* out, std::uint64_t n) {
    const auto i = item();
    if (i < n) contact::convert_coord_to_float(i, x, out);
}
__global__ void kernel_face_curvature(const Float4* x, const std::int32_t* faceNodes,
                                      const std::int32_t* faceStart, const std::int32_t* faceSign,
                                      const std::int32_t* faceType, Float2* out, std::uint64_t n) {
    const auto i = item();
    if (i < n) contact::face_curvature(i, x, faceNodes, faceStart, faceSign, faceType, out);
}
__global__ void kernel_polygon_curvature(const std::int32_t* polygonFace, const Float4* normalArea,
                                         const Float2* faceCurvature, Float2* out,
                                         std::uint64_t n) {
    const auto i = item();
    if (i < n) contact::polygon_curvature(i, polygonFace, normalArea, faceCurvature, out);
}
__global__ void kernel_polygon_bounding_box(std::int32_t* flags, const float* penetrationOffset,
                                            const float* thickness, const Int4* polys,
                                            const Float4* x, Float4* sphere, float* boxSize,
                                            float* referenceSize, const Float2* curvature,
                                            float defaultSize, float halfMargin, float thicknessMax,
                                            std::uint64_t n) {
    const auto i = item();
    if (i < n)
        contact::polygon_bounding_box(i, flags, penetrationOffset, thickness, polys, x, sphere,
                                      boxSize, referenceSize, curvature, defaultSize, halfMargin,
                                      thicknessMax);
}
__global__ void kernel_set_box_size_order_even(const float* size, std::uint32_t* indices,
                                               std::uint32_t* keys, float w, std::int32_t bins,
                                               std::uint64_t n) {
    const auto i = item();
    if (i < n) contact::set_box_size_order_even(i, size, indices, keys, w, bins);
}
__global__ void kernel_find_start_end(std::uint32_t* start, std::uint32_t* end,
                                      const std::uint32_t* keys, std::uint64_t n) {
    const auto i = item();
    if (i < n) find_key_range(i, start, end, keys, n);
}
__global__ void kernel_calc_num_per_cell(std::int32_t* count, const std::uint32_t* start,
                                         const std::uint32_t* end, std::uint64_t n) {
    const auto i = item();
    if (i < n) contact::calc_num_per_cell(i, count, start, end);
}
__global__ void kernel_get_width(float* width, const std::uint32_t* keys,
                                 const std::int32_t* positions, float w, std::uint64_t n) {
    const auto i = item();
    if (i < n) contact::get_width(i, width, keys, positions, w);
}
__global__ void kernel_set_box_size_order(const float* size, std::uint32_t* indices,
                                          std::uint32_t* keys, std::int32_t groups,
                                          std::uint64_t n) {
    const auto i = item();
    if (i < n) contact::set_box_size_order(i, size, indices, keys, const_width, groups);
}
__global__ void kernel_set_correct_index(std::uint32_t* values, const std::uint32_t* map,
                                         std::uint64_t n) {
    const auto i = item();
    if (i < n) contact::set_correct_index(i, values, map);
}
__global__ void kernel_reorder_polygons(const std::uint32_t* indices, const Float4* sphere,
                                        const std::int32_t* flags, Float4* sortedSphere,
                                        std::int32_t* sortedFlags, std::uint64_t n) {
    const auto i = item();
    if (i < n) contact::reorder_polygons(i, indices, sphere, flags, sortedSphere, sortedFlags);
}

} // namespace

void contact_normal_area(const std::int32_t* flags, const Int4* polys, const Float4* x,
                         Float4* normalArea, float* altitude, std::uint64_t n, GpuStream stream) {
    kernel_normal_area<<<grid(n, 256), 256, 0, as_stream(stream)>>>(flags, polys, x, normalArea,
                                                                    altitude, n);
}
void contact_convert_coord(const double* x, Float4* out, std::uint64_t n, GpuStream stream) {
    kernel_convert_coord_to_float<<<grid(n, 256), 256, 0, as_stream(stream)>>>(x, out, n);
}
void contact_face_curvature(const Float4* x, const std::int32_t* faceNodes,
                            const std::int32_t* faceStart, const std::int32_t* faceSign,
                            const std::int32_t* faceType, Float2* out, std::uint64_t n,
                            GpuStream stream) {
    kernel_face_curvature<<<grid(n, 128), 128, 0, as_stream(stream)>>>(x, faceNodes, faceStart,
                                                                       faceSign, faceType, out, n);
}
void contact_polygon_curvature(const std::int32_t* polygonFace, const Float4* normalArea,
                               const Float2* faceCurvature, Float2* out, std::uint64_t n,
                               GpuStream stream) {
    kernel_polygon_curvature<<<grid(n, 128), 128, 0, as_stream(stream)>>>(polygonFace, normalArea,
                                                                          faceCurvature, out, n);
}
void contact_bounding_box(std::int32_t* flags, const float* penetrationOffset,
                          const float* thickness, const Int4* polys, const Float4* x,
                          Float4* sphere, float* boxSize, float* referenceSize,
                          const Float2* curvature, float defaultSize, float halfMargin,
                          float thicknessMax, std::uint64_t n, GpuStream stream) {
    kernel_polygon_bounding_box<<<grid(n, 256), 256, 0, as_stream(stream)>>>(
        flags, penetrationOffset, thickness, polys, x, sphere, boxSize, referenceSize, curvature,
        defaultSize, halfMargin, thicknessMax, n);
}
void contact_box_size_order_even(const float* size, std::uint32_t* indices, std::uint32_t* keys,
                                 float w, std::int32_t bins, std::uint64_t n) {
    kernel_set_box_size_order_even<<<grid(n, 256), 256>>>(size, indices, keys, w, bins, n);
}
void contact_find_start_end(std::uint32_t* start, std::uint32_t* end, const std::uint32_t* keys,
                            std::uint64_t n) {
    kernel_find_start_end<<<grid(n, 256), 256>>>(start, end, keys, n);
}
void contact_num_per_cell(std::int32_t* count, const std::uint32_t* start, const std::uint32_t* end,
                          std::uint64_t n, GpuStream stream) {
    kernel_calc_num_per_cell<<<grid(n, 32), 32, 0, as_stream(stream)>>>(count, start, end, n);
}
void contact_get_width(float* width, const std::uint32_t* keys, const std::int32_t* positions,
                       float w, std::uint64_t groups) {
    kernel_get_width<<<grid(groups, 32), 32>>>(width, keys, positions, w, groups);
}
int contact_set_widths(const float* hostWidths, std::int32_t groups) {
    return static_cast<int>(cudaMemcpyToSymbol(const_width, hostWidths,
                                               sizeof(float) * static_cast<std::size_t>(groups)));
}
void contact_box_size_order(const float* size, std::uint32_t* indices, std::uint32_t* keys,
                            std::int32_t groups, std::uint64_t n) {
    kernel_set_box_size_order<<<grid(n, 256), 256>>>(size, indices, keys, groups, n);
}
void contact_correct_index(std::uint32_t* values, const std::uint32_t* map, std::uint64_t n,
                           GpuStream stream) {
    kernel_set_correct_index<<<grid(n, 256), 256, 0, as_stream(stream)>>>(values, map, n);
}
void contact_reorder(const std::uint32_t* indices, const Float4* sphere, const std::int32_t* flags,
                     Float4* sortedSphere, std::int32_t* sortedFlags, std::uint64_t n,
                     GpuStream stream) {
    kernel_reorder_polygons<<<grid(n, 256), 256, 0, as_stream(stream)>>>(
        indices, sphere, flags, sortedSphere, sortedFlags, n);
}

} // namespace tervane::gpu::cuda_launch
