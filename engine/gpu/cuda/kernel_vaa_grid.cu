// The assessment's grid kernels: one thread per sample point of a slice, over the frame run's
// own per-sample bodies (gpu/vaa_grid_records.hpp). The constant block is copied by the element
// launch; the edge launch of the same slice follows it on the same stream and reads that copy.

#include "core/gpu_errors.hpp"
#include "gpu/cuda/vaa_grid_cuda.hpp"

#include <cuda_runtime.h>

#include <cstdint>

namespace tervane::gpu::vaa {

__constant__ dp_params dp_params_block;

namespace {

__device__ __forceinline__ void thread_sample(std::uint32_t& x, std::uint32_t& y,
                                              std::uint32_t& z) {
    x = blockIdx.x * blockDim.x + threadIdx.x;
    y = blockIdx.y * blockDim.y + threadIdx.y;
    z = blockIdx.z * blockDim.z + threadIdx.z;
}

} // namespace

__global__ void kernel_find_element(GridArrays g, PointerArrays p, ElementArrays e,
                                    VitalVolumeArrays v, VitalVolumeParams vp, uint3 extent) {
    std::uint32_t x = 0, y = 0, z = 0;
    thread_sample(x, y, z);
    if (x >= extent.x || y >= extent.y || z >= extent.z) return;
    std::int32_t flags[kVaaMostVolumes];
    find_element_sample(g, p, e, v, vp, dp_params_block, x, y, z, flags);
}

// Exact is the exact-distance switch: the shared edge body measures every face exactly, so both
// values run the same body.
template <std::uint32_t Mask, std::uint32_t Exact>
__global__ void kernel_find_edges(GridArrays g, PointerArrays p, ElementArrays e, FaceArrays f,
                                  uint3 extent) {
    std::uint32_t x = 0, y = 0, z = 0;
    thread_sample(x, y, z);
    if (x >= extent.x || y >= extent.y || z >= extent.z) return;
    find_edges_sample<Mask>(g, p, e, f, dp_params_block, x, y, z);
}

// Order 4 (linear solids) or 8 (quadratic or cubic solids): the shared projection handles every
// face kind, so both run the same body.
template <std::uint32_t Mask, std::uint32_t Order>
__global__ void kernel_find_angles(GridArrays g, ElementArrays e, FaceArrays f, uint3 extent) {
    std::uint32_t x = 0, y = 0, z = 0;
    thread_sample(x, y, z);
    if (x >= extent.x || y >= extent.y || z >= extent.z) return;
    find_angles_sample<Mask, Order>(g, e, f, dp_params_block, x, y, z);
}

namespace {

const dim3 kBlock(8, 2, 16);

dim3 grid_of(uint3 extent) {
    return dim3((extent.x + kBlock.x - 1) / kBlock.x, (extent.y + kBlock.y - 1) / kBlock.y,
                (extent.z + kBlock.z - 1) / kBlock.z);
}

template <std::uint32_t Mask>
void edges(std::int32_t exact, const GridArrays& g, const PointerArrays& p, const ElementArrays& e,
           const FaceArrays& f, uint3 extent, cudaStream_t s) {
    if (exact != 0)
        kernel_find_edges<Mask, 1><<<grid_of(extent), kBlock, 0, s>>>(g, p, e, f, extent);
    else
        kernel_find_edges<Mask, 0><<<grid_of(extent), kBlock, 0, s>>>(g, p, e, f, extent);
}

template <std::uint32_t Mask>
void angles(std::int32_t highOrder, const GridArrays& g, const ElementArrays& e,
            const FaceArrays& f, uint3 extent, cudaStream_t s) {
    if (highOrder != 0)
        kernel_find_angles<Mask, 8><<<grid_of(extent), kBlock, 0, s>>>(g, e, f, extent);
    else
        kernel_find_angles<Mask, 4><<<grid_of(extent), kBlock, 0, s>>>(g, e, f, extent);
}

} // namespace

} // namespace tervane::gpu::vaa

namespace tervane::gpu::cuda_launch {

void launch_find_element(const vaa::GridArrays& g, const vaa::PointerArrays& p,
                         const vaa::ElementArrays& e, const vaa::VitalVolumeArrays& v,
                         const vaa::dp_params& host, const vaa::VitalVolumeParams& vp,
                         platform::GpuStream stream) {
    const auto s = static_cast<cudaStream_t>(stream);
    check_cuda(cudaMemcpyToSymbolAsync(vaa::dp_params_block, &host, sizeof(vaa::dp_params), 0,
                                       cudaMemcpyHostToDevice, s),
               __FILE__, __LINE__);
    const uint3 extent{host.steps, host.rows, host.lines};
    if (extent.x > 0 && extent.y > 0 && extent.z > 0)
        vaa::kernel_find_element<<<vaa::grid_of(extent), vaa::kBlock, 0, s>>>(g, p, e, v, vp,
                                                                              extent);
    check_kernel_launch("kernel_find_element", __FILE__, __LINE__);
}

void launch_find_edges(const vaa::GridArrays& g, const vaa::PointerArrays& p,
                       const vaa::ElementArrays& e, const vaa::FaceArrays& f, std::int32_t mask,
                       std::int32_t exact, std::uint32_t lines, std::uint32_t rows,
                       std::uint32_t steps, platform::GpuStream stream) {
    const auto s = static_cast<cudaStream_t>(stream);
    const uint3 extent{steps, rows, lines};
    if (extent.x > 0 && extent.y > 0 && extent.z > 0) {
        switch (mask) {
        case 0:
            vaa::edges<0>(exact, g, p, e, f, extent, s);
            break;
        case 1:
            vaa::edges<1>(exact, g, p, e, f, extent, s);
            break;
        case 2:
            vaa::edges<2>(exact, g, p, e, f, extent, s);
            break;
        case 3:
            vaa::edges<3>(exact, g, p, e, f, extent, s);
            break;
        default:
            break;
        }
    }
    check_kernel_launch("kernel_find_edges", __FILE__, __LINE__);
}

void launch_find_angles(const vaa::GridArrays& g, const vaa::ElementArrays& e,
                        const vaa::FaceArrays& f, std::int32_t mask, std::int32_t highOrder,
                        std::uint32_t lines, std::uint32_t rows, std::uint32_t steps,
                        platform::GpuStream stream) {
    const auto s = static_cast<cudaStream_t>(stream);
    const uint3 extent{steps, rows, lines};
    const bool any = extent.x > 0 && extent.y > 0 && extent.z > 0;
    // One test per mask value, each followed by its launch check, launched or not.
    if (any && mask == 0) vaa::angles<0>(highOrder, g, e, f, extent, s);
    check_kernel_launch("kernel_find_angles", __FILE__, __LINE__);
    if (any && mask == 1) vaa::angles<1>(highOrder, g, e, f, extent, s);
    check_kernel_launch("kernel_find_angles", __FILE__, __LINE__);
    if (any && mask == 2) vaa::angles<2>(highOrder, g, e, f, extent, s);
    check_kernel_launch("kernel_find_angles", __FILE__, __LINE__);
    if (any && mask == 3) vaa::angles<3>(highOrder, g, e, f, extent, s);
    check_kernel_launch("kernel_find_angles", __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
