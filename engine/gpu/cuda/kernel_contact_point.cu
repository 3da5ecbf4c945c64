// The contact points: one point per thread, one template per face code.

#include "gpu/cuda/contact_cuda.hpp"

#include <cuda_runtime.h>

namespace tervane::gpu::cuda_launch {

namespace {

template <unsigned K, unsigned N>
__global__ void kernel_point(const std::int32_t* points, const Float2* local,
                             const std::int32_t* faceStarts, const std::int32_t* faceNodes,
                             const double* x, Float4* out4, double* out8, std::uint64_t n) {
    const auto i = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (i < n) contact::contact_point<K, N>(i, points, local, faceStarts, faceNodes, x, out4, out8);
}

template <unsigned K, unsigned N>
void launch(const std::int32_t* points, const Float2* local, const std::int32_t* faceStarts,
            const std::int32_t* faceNodes, const double* x, Float4* out4, double* out8,
            std::uint64_t n, GpuStream stream) {
    constexpr unsigned block = 256;
    kernel_point<K, N><<<static_cast<unsigned>((n + block - 1) / block), block, 0,
                         static_cast<cudaStream_t>(stream)>>>(points, local, faceStarts, faceNodes,
                                                              x, out4, out8, n);
}

} // namespace

void contact_point(const std::int32_t* points, const Float2* local, const std::int32_t* faceStarts,
                   const std::int32_t* faceNodes, const double* x, Float4* out4, double* out8,
                   std::uint64_t n, std::int32_t K, GpuStream stream) {
    switch (K) {
    case 1:
        launch<1u, 3u>(points, local, faceStarts, faceNodes, x, out4, out8, n, stream);
        break;
    case 2:
        launch<2u, 4u>(points, local, faceStarts, faceNodes, x, out4, out8, n, stream);
        break;
    case 3:
        launch<3u, 6u>(points, local, faceStarts, faceNodes, x, out4, out8, n, stream);
        break;
    case 4:
        launch<4u, 9u>(points, local, faceStarts, faceNodes, x, out4, out8, n, stream);
        break;
    case 5:
        launch<5u, 10u>(points, local, faceStarts, faceNodes, x, out4, out8, n, stream);
        break;
    case 6:
        launch<6u, 16u>(points, local, faceStarts, faceNodes, x, out4, out8, n, stream);
        break;
    default:
        break;
    }
}

} // namespace tervane::gpu::cuda_launch
