#pragma once
// The launch of the assessment's line kernels (kernel_vaa_frame.cu), built where nvcc is found:
// one slice's lines after the grid kernels of the same slice, on the same stream.

#include "gpu/vaa_line_records.hpp"
#include "platform/gpu_runtime.hpp"

namespace tervane::gpu::cuda_launch {

// Every line of the slice (extent N x rows of the block) through the line body, then every
// volume's records of the slice in line order.
void launch_vaa_compute(const vaa::GridRecords& r, const vaa::LineArrays& a,
                        const vaa::dp_params& host, const vaa_line::Shape& shape,
                        platform::GpuStream stream);

} // namespace tervane::gpu::cuda_launch
