#include "gpu/kernel_contact_setup.hpp"

#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/node_index.hpp"

#include <algorithm>

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/contact_cuda.hpp"
#define TERVANE_CONTACT_CUDA(call)                                                                 \
    if (cuda_launches()) {                                                                         \
        if (n > 0) cuda_launch::call;                                                              \
    } else
#else
#define TERVANE_CONTACT_CUDA(call)
#endif

namespace tervane::gpu::contact {

namespace {

// The width table of the host launch (the CUDA launch keeps its own in constant memory).
float host_width_table[kWidthTableSize];

template <class Item> void run(std::uint64_t n, Item&& item) {
    if (n > 0) host_launch(n, item);
    platform::host_device_note_launch();
}

void wait() {
    check_cuda(platform::gpu_runtime().deviceSynchronize(), __FILE__, __LINE__);
}

} // namespace

void launch_polygon_normal_area(const std::int32_t* flags, const Int4* polys, const double* x,
                                Float4* normalArea, float* altitude, std::uint64_t n,
                                GpuStream stream) {
    (void)stream;
    TERVANE_CONTACT_CUDA(contact_normal_area(flags, polys, x, normalArea, altitude, n, stream))
    run(n, [=](std::uint64_t i) { polygon_normal_area(i, flags, polys, x, normalArea, altitude); });
    check_kernel_launch("kernel_normal_area", __FILE__, __LINE__);
}

void launch_convert_coord_to_float(const double* x, Float4* out, std::uint64_t n,
                                   GpuStream stream) {
    (void)stream;
    TERVANE_CONTACT_CUDA(contact_convert_coord(x, out, n, stream))
    run(n, [=](std::uint64_t i) { convert_coord_to_float(i, x, out); });
    check_kernel_launch("kernel_convert_coord_to_float", __FILE__, __LINE__);
}

void launch_face_curvature(const Float4* x, const std::int32_t* faceNodes,
                           const std::int32_t* faceStart, const std::int32_t* faceSign,
                           const std::int32_t* faceType, Float2* out, std::uint64_t n,
                           GpuStream stream) {
    (void)stream;
    TERVANE_CONTACT_CUDA(
        contact_face_curvature(x, faceNodes, faceStart, faceSign, faceType, out, n, stream))
    run(n, [=](std::uint64_t i) {
        face_curvature(i, x, faceNodes, faceStart, faceSign, faceType, out);
    });
    check_kernel_launch("kernel_face_curvature", __FILE__, __LINE__);
}

void launch_polygon_curvature(const std::int32_t* polygonFace, const Float4* normalArea,
                              const Float2* faceCurvature, Float2* out, std::uint64_t n,
                              GpuStream stream) {
    (void)stream;
    TERVANE_CONTACT_CUDA(
        contact_polygon_curvature(polygonFace, normalArea, faceCurvature, out, n, stream))
    run(n, [=](std::uint64_t i) {
        polygon_curvature(i, polygonFace, normalArea, faceCurvature, out);
    });
    check_kernel_launch("kernel_polygon_curvature", __FILE__, __LINE__);
}

void launch_polygon_bounding_box(std::int32_t* flags, const float* penetrationOffset,
                                 const float* thickness, const Int4* polys, const Float4* x,
                                 Float4* sphere, float* boxSize, float* referenceSize,
                                 const Float2* curvature, float defaultSize, float halfMargin,
                                 float thicknessMax, std::uint64_t n, GpuStream stream) {
    (void)stream;
    TERVANE_CONTACT_CUDA(contact_bounding_box(flags, penetrationOffset, thickness, polys, x, sphere,
                                              boxSize, referenceSize, curvature, defaultSize,
                                              halfMargin, thicknessMax, n, stream))
    run(n, [=](std::uint64_t i) {
        polygon_bounding_box(i, flags, penetrationOffset, thickness, polys, x, sphere, boxSize,
                             referenceSize, curvature, defaultSize, halfMargin, thicknessMax);
    });
    check_kernel_launch("kernel_polygon_bounding_box", __FILE__, __LINE__);
}

void launch_set_box_size_order_even(const float* size, std::uint32_t* indices, std::uint32_t* keys,
                                    float w, std::int32_t bins, std::uint64_t n) {
    TERVANE_CONTACT_CUDA(contact_box_size_order_even(size, indices, keys, w, bins, n))
    run(n, [=](std::uint64_t i) { set_box_size_order_even(i, size, indices, keys, w, bins); });
    check_kernel_launch("kernel_set_box_size_order_even", __FILE__, __LINE__);
    wait();
}

void launch_find_start_end(std::uint32_t* start, std::uint32_t* end, const std::uint32_t* keys,
                           std::uint64_t ranges, std::uint64_t n) {
    device_memset(0, ranges, sizeof(std::uint32_t), start, __FILE__, __LINE__);
    device_memset(0, ranges, sizeof(std::uint32_t), end, __FILE__, __LINE__);
    TERVANE_CONTACT_CUDA(contact_find_start_end(start, end, keys, n))
    run(n, [=](std::uint64_t i) { find_key_range(i, start, end, keys, n); });
    check_kernel_launch("kernel_find_start_end", __FILE__, __LINE__);
    wait();
}

void launch_calc_num_per_cell(std::int32_t* count, const std::uint32_t* start,
                              const std::uint32_t* end, std::uint64_t n, GpuStream stream) {
    (void)stream;
    TERVANE_CONTACT_CUDA(contact_num_per_cell(count, start, end, n, stream))
    run(n, [=](std::uint64_t i) { calc_num_per_cell(i, count, start, end); });
    check_kernel_launch("kernel_set_polygon_list_per_boxes", __FILE__, __LINE__);
}

void launch_get_width(float* width, const std::uint32_t* keys, const std::int32_t* positions,
                      float w, std::uint64_t groups) {
    const std::uint64_t n = groups;
    TERVANE_CONTACT_CUDA(contact_get_width(width, keys, positions, w, n))
    run(n, [=](std::uint64_t i) { get_width(i, width, keys, positions, w); });
    check_kernel_launch("kernel_get_width", __FILE__, __LINE__);
    wait();
}

void launch_set_box_size_order(const float* size, std::uint32_t* indices, std::uint32_t* keys,
                               const float* hostWidths, std::int32_t groups, std::uint64_t n) {
    groups = std::clamp(groups, 1, kWidthTableSize);
#ifdef TERVANE_HAVE_CUDA
    // The copy's status shows at the launch check.
    if (cuda_launches()) (void)cuda_launch::contact_set_widths(hostWidths, groups);
#endif
    std::copy(hostWidths, hostWidths + groups, host_width_table);
    TERVANE_CONTACT_CUDA(contact_box_size_order(size, indices, keys, groups, n))
    run(n, [=](std::uint64_t i) {
        set_box_size_order(i, size, indices, keys, host_width_table, groups);
    });
    check_kernel_launch("kernel_set_box_size_order", __FILE__, __LINE__);
    wait();
}

void launch_set_correct_index(std::uint32_t* values, const std::uint32_t* map, std::uint64_t n,
                              GpuStream stream) {
    (void)stream;
    TERVANE_CONTACT_CUDA(contact_correct_index(values, map, n, stream))
    run(n, [=](std::uint64_t i) { set_correct_index(i, values, map); });
    check_kernel_launch("kernel_set_correct_index", __FILE__, __LINE__);
}

void launch_reorder_polygons(const std::uint32_t* indices, const Float4* sphere,
                             const std::int32_t* flags, Float4* sortedSphere,
                             std::int32_t* sortedFlags, std::uint64_t n, GpuStream stream) {
    (void)stream;
    TERVANE_CONTACT_CUDA(
        contact_reorder(indices, sphere, flags, sortedSphere, sortedFlags, n, stream))
    run(n, [=](std::uint64_t i) {
        reorder_polygons(i, indices, sphere, flags, sortedSphere, sortedFlags);
    });
    check_kernel_launch("kernel_reorder_polygons", __FILE__, __LINE__);
}

namespace {
template <unsigned K, unsigned N>
void host_points(const std::int32_t* points, const Float2* local, const std::int32_t* faceStarts,
                 const std::int32_t* faceNodes, const double* x, Float4* out4, double* out8,
                 std::uint64_t n) {
    run(n, [=](std::uint64_t i) {
        contact_point<K, N>(i, points, local, faceStarts, faceNodes, x, out4, out8);
    });
}
} // namespace

void launch_point(const std::int32_t* points, const Float2* local, const std::int32_t* faceStarts,
                  const std::int32_t* faceNodes, const double* x, Float4* out4, double* out8,
                  std::uint64_t n, std::int32_t K, GpuStream stream) {
    (void)stream;
    if (K < 1 || K > 6) return;
    TERVANE_CONTACT_CUDA(
        contact_point(points, local, faceStarts, faceNodes, x, out4, out8, n, K, stream))
    switch (K) {
    case 1:
        host_points<1u, 3u>(points, local, faceStarts, faceNodes, x, out4, out8, n);
        break;
    case 2:
        host_points<2u, 4u>(points, local, faceStarts, faceNodes, x, out4, out8, n);
        break;
    case 3:
        host_points<3u, 6u>(points, local, faceStarts, faceNodes, x, out4, out8, n);
        break;
    case 4:
        host_points<4u, 9u>(points, local, faceStarts, faceNodes, x, out4, out8, n);
        break;
    case 5:
        host_points<5u, 10u>(points, local, faceStarts, faceNodes, x, out4, out8, n);
        break;
    default:
        host_points<6u, 16u>(points, local, faceStarts, faceNodes, x, out4, out8, n);
        break;
    }
    check_kernel_launch("kernel_point", __FILE__, __LINE__);
}

} // namespace tervane::gpu::contact
