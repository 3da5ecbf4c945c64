// The contact search kernels: one polygon per thread for the hash, one contact point per thread
// for the collision test and the fine search, over the shared item bodies.

#include "gpu/cuda/contact_search_cuda.hpp"

#include <cuda_runtime.h>

namespace tervane::gpu::cuda_launch {

namespace {

__constant__ ContactGridParams cparams;

__device__ __forceinline__ std::uint64_t item() {
    return static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
}
unsigned grid(std::uint64_t n, unsigned block) {
    return static_cast<unsigned>((n + block - 1) / block);
}
cudaStream_t as_stream(GpuStream s) {
    return static_cast<cudaStream_t>(s);
}

__global__ void kernel_calculate_hash(std::uint32_t* hash, std::uint32_t* id,
                                      const Float4* positions, const std::int32_t* flags,
                                      std::uint64_t n) {
    const auto i = item();
    if (i < n) contact::calculate_hash(i, hash, id, positions, flags, cparams);
}
__global__ void kernel_polygon_frames(contact::TriangleFrame* frames, const Int4* polygons,
                                      const Float4* normalArea, const Float4* nodes,
                                      std::uint64_t n) {
    const auto j = item();
    if (j < n) contact::polygon_frame(j, polygons, normalArea, nodes, frames);
}
__global__ void kernel_collision(contact::CollisionArrays a) {
    const auto i = item();
    if (i < a.pointCount) contact::collision(i, a, cparams);
}
template <unsigned N, unsigned Pairs> __global__ void kernel_fine_search(contact::FineArrays a) {
    static_assert(Pairs == 3, "three penetrating pairs per point");
    const auto i = item();
    if (i < a.pointCount) contact::fine_search<N>(i, a);
}

template <unsigned N> void fine(const contact::FineArrays& a, GpuStream stream) {
    kernel_fine_search<N, 3u><<<grid(a.pointCount, 256), 256, 0, as_stream(stream)>>>(a);
}

} // namespace

int contact_search_set_grid(const ContactGridParams* g, GpuStream stream) {
    return static_cast<int>(cudaMemcpyToSymbolAsync(cparams, g, sizeof(ContactGridParams), 0,
                                                    cudaMemcpyHostToDevice, as_stream(stream)));
}

void contact_calculate_hash(std::uint32_t* hash, std::uint32_t* id, const Float4* positions,
                            const std::int32_t* flags, std::uint64_t n, GpuStream stream) {
    kernel_calculate_hash<<<grid(n, 256), 256, 0, as_stream(stream)>>>(hash, id, positions, flags,
                                                                       n);
}

void contact_polygon_frames(contact::TriangleFrame* frames, const Int4* polygons,
                            const Float4* normalArea, const Float4* nodes, std::uint64_t count,
                            GpuStream stream) {
    kernel_polygon_frames<<<grid(count, 256), 256, 0, as_stream(stream)>>>(frames, polygons,
                                                                          normalArea, nodes, count);
}

void contact_collision(const contact::CollisionArrays& a, GpuStream stream) {
    cudaFuncSetCacheConfig(kernel_collision, cudaFuncCachePreferL1);
    kernel_collision<<<grid(a.pointCount, 256), 256, 0, as_stream(stream)>>>(a);
}

void contact_fine_search(const contact::FineArrays& a, std::uint32_t broadMax, GpuStream stream) {
    switch ((broadMax + 4) / 5) {
    case 1:
        fine<5u>(a, stream);
        break;
    case 2:
        fine<10u>(a, stream);
        break;
    case 3:
        fine<15u>(a, stream);
        break;
    case 4:
        fine<20u>(a, stream);
        break;
    case 5:
        fine<25u>(a, stream);
        break;
    case 6:
        fine<30u>(a, stream);
        break;
    case 7:
        fine<35u>(a, stream);
        break;
    case 8:
        fine<40u>(a, stream);
        break;
    case 9:
        fine<45u>(a, stream);
        break;
    default:
        break;
    }
}

} // namespace tervane::gpu::cuda_launch
