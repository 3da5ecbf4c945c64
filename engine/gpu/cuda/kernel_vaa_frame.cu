// The assessment's line kernels: one thread per shot line of a slice over the frame run's own
// line body (gpu/vaa_line_records.hpp), then one thread per volume laying its records out in
// line order. The block travels by value: the grid unit keeps its own constant copy.

#include "core/gpu_errors.hpp"
#include "gpu/cuda/vaa_frame_cuda.hpp"

#include <cuda_runtime.h>

#include <cstdint>

namespace tervane::gpu::vaa {

__global__ void kernel_vaa_compute(GridRecords r, LineArrays a, dp_params c, vaa_line::Shape sh,
                                   uint2 extent) {
    const std::uint32_t x = blockIdx.x * blockDim.x + threadIdx.x;
    const std::uint32_t y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= extent.x || y >= extent.y) return;
    const RecordLine src = record_line(r, c, a);
    compute_line(src, sh, a, static_cast<std::int64_t>(y) * extent.x + x);
}

__global__ void kernel_vaa_compact_layers(LineArrays a, vaa_line::Shape sh, std::uint32_t lines) {
    const std::uint32_t k = blockIdx.x * blockDim.x + threadIdx.x;
    if (k >= sh.volumes) return;
    compact_volume(a, sh, lines, k);
}

} // namespace tervane::gpu::vaa

namespace tervane::gpu::cuda_launch {

void launch_vaa_compute(const vaa::GridRecords& r, const vaa::LineArrays& a,
                        const vaa::dp_params& host, const vaa_line::Shape& shape,
                        platform::GpuStream stream) {
    const auto s = static_cast<cudaStream_t>(stream);
    const uint2 extent{host.lines, host.rows};
    const dim3 block(128, 2, 1);
    if (extent.x > 0 && extent.y > 0)
        vaa::kernel_vaa_compute<<<dim3((extent.x + block.x - 1) / block.x,
                                       (extent.y + block.y - 1) / block.y, 1),
                                  block, 0, s>>>(r, a, host, shape, extent);
    check_kernel_launch("kernel_vaa_compute", __FILE__, __LINE__);
    const std::uint32_t volumes = static_cast<std::uint32_t>(shape.volumes);
    if (volumes > 0 && extent.x > 0 && extent.y > 0)
        vaa::kernel_vaa_compact_layers<<<(volumes + 255) / 256, 256, 0, s>>>(a, shape,
                                                                             extent.x * extent.y);
    check_kernel_launch("kernel_vaa_compact_layers", __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
