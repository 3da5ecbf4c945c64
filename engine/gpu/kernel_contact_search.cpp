#include "gpu/kernel_contact_search.hpp"

#include "core/gpu_errors.hpp"
#include "gpu/host_launch.hpp"

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/contact_search_cuda.hpp"
#endif

namespace tervane::gpu::contact {

namespace {

// The grid block of the host launches (the CUDA launches keep theirs in constant memory).
ContactGridParams host_grid{};

template <class Item> void run(std::uint64_t n, Item&& item) {
    if (n > 0) host_launch(n, item);
    platform::host_device_note_launch();
}

} // namespace

void launch_contact_calculate_hash(std::uint32_t* hash, std::uint32_t* id, const Float4* positions,
                                   const std::int32_t* flags, const ContactGridParams* grid,
                                   std::uint64_t n, GpuStream stream) {
    host_grid = *grid;
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        check_cuda(cuda_launch::contact_search_set_grid(grid, stream), __FILE__, __LINE__);
        if (n > 0) cuda_launch::contact_calculate_hash(hash, id, positions, flags, n, stream);
        check_kernel_launch("kernel_calculate_hash", __FILE__, __LINE__);
        return;
    }
#endif
    (void)stream;
    const ContactGridParams g = host_grid;
    run(n, [=](std::uint64_t i) { calculate_hash(i, hash, id, positions, flags, g); });
    check_kernel_launch("kernel_calculate_hash", __FILE__, __LINE__);
}

void launch_contact_polygon_frames(TriangleFrame* frames, const Int4* polygons,
                                   const Float4* normalArea, const Float4* nodes,
                                   std::uint64_t count, GpuStream stream) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (count > 0)
            cuda_launch::contact_polygon_frames(frames, polygons, normalArea, nodes, count, stream);
        check_kernel_launch("kernel_polygon_frames", __FILE__, __LINE__);
        return;
    }
#endif
    (void)stream;
    run(count,
        [=](std::uint64_t j) { polygon_frame(j, polygons, normalArea, nodes, frames); });
    check_kernel_launch("kernel_polygon_frames", __FILE__, __LINE__);
}

void launch_contact_collision(const CollisionArrays& arrays, GpuStream stream) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (arrays.pointCount > 0) cuda_launch::contact_collision(arrays, stream);
        check_kernel_launch("kernel_collision", __FILE__, __LINE__);
        return;
    }
#endif
    (void)stream;
    const ContactGridParams g = host_grid;
    const CollisionArrays a = arrays;
    run(a.pointCount, [&a, &g](std::uint64_t i) { collision(i, a, g); });
    check_kernel_launch("kernel_collision", __FILE__, __LINE__);
}

void launch_contact_fine_search(const FineArrays& arrays, std::uint64_t broadMax,
                                GpuStream stream) {
    if (broadMax == 0 || broadMax > kFineCapacity) return;
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (arrays.pointCount > 0)
            cuda_launch::contact_fine_search(arrays, static_cast<std::uint32_t>(broadMax), stream);
        check_kernel_launch("kernel_fine_search", __FILE__, __LINE__);
        return;
    }
#endif
    (void)stream;
    // One body of the largest capacity: the accepted lists are the same as any instance's that
    // holds the broad maximum.
    const FineArrays a = arrays;
    run(a.pointCount, [&a](std::uint64_t i) { fine_search<kFineCapacity>(i, a); });
    check_kernel_launch("kernel_fine_search", __FILE__, __LINE__);
}

} // namespace tervane::gpu::contact
