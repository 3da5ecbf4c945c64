#pragma once
// The launches of the assessment's grid kernels (kernel_vaa_grid.cu), built where nvcc is
// found: one slice of shot-grid rows, on the device's stream, element finding first.

#include "gpu/vaa_grid_records.hpp"
#include "platform/gpu_runtime.hpp"

#include <cstdint>

namespace tervane::gpu::cuda_launch {

// Copies the host's constant block to the device, then finds the elements of every sample of
// the slice (extent: steps, rows, N of the block).
void launch_find_element(const vaa::GridArrays& g, const vaa::PointerArrays& p,
                         const vaa::ElementArrays& e, const vaa::VitalVolumeArrays& v,
                         const vaa::dp_params& host, const vaa::VitalVolumeParams& vp,
                         platform::GpuStream stream);
// The edge factors of the slice for polygon mask 0..3 (another mask launches nothing) and the
// exact-distance switch 0 or 1.
void launch_find_edges(const vaa::GridArrays& g, const vaa::PointerArrays& p,
                       const vaa::ElementArrays& e, const vaa::FaceArrays& f, std::int32_t mask,
                       std::int32_t exact, std::uint32_t lines, std::uint32_t rows,
                       std::uint32_t steps, platform::GpuStream stream);
// The face cosines of the slice for polygon mask 0..3 (another mask launches nothing), curved
// faces when the high-order switch is set; the launch check runs once per mask tested.
void launch_find_angles(const vaa::GridArrays& g, const vaa::ElementArrays& e,
                        const vaa::FaceArrays& f, std::int32_t mask, std::int32_t highOrder,
                        std::uint32_t lines, std::uint32_t rows, std::uint32_t steps,
                        platform::GpuStream stream);

} // namespace tervane::gpu::cuda_launch
