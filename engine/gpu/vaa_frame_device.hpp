#pragma once
// The frame run on a device's buffers: per slice the grid kernels, then the line kernels, then
// the slice's results copied back and handed over by the shared frame loop (gpu/vaa_frame.hpp).
// The launches come as a table, so that a host can drive the same sequence over a host
// device's buffers with the kernels' own per-thread bodies.

#include "gpu/vaa_frame.hpp"
#include "gpu/vaa_line_records.hpp"
#include "platform/gpu_runtime.hpp"

#include <string>
#include <vector>

namespace tervane::gpu {

class VaaModule;

struct VaaDeviceLaunches {
    void (*findElement)(const vaa::GridRecords& r, const vaa::dp_params& block,
                        platform::GpuStream stream) = nullptr;
    void (*findEdges)(const vaa::GridRecords& r, std::int32_t mask, std::int32_t exact,
                      const vaa::dp_params& block, platform::GpuStream stream) = nullptr;
    void (*findAngles)(const vaa::GridRecords& r, std::int32_t mask, std::int32_t highOrder,
                       const vaa::dp_params& block, platform::GpuStream stream) = nullptr;
    void (*compute)(const vaa::GridRecords& r, const vaa::LineArrays& a,
                    const vaa::dp_params& block, const vaa_line::Shape& shape,
                    platform::GpuStream stream) = nullptr;
};

// The CUDA launch layer's kernels; every entry null where nvcc was not found.
VaaDeviceLaunches vaaCudaLaunches();

// The frames of a prepared, uploaded run (entry checks done) on the module's buffers. The cones
// have no device body, so a run with fragments is refused here (status 1); the module sends such
// runs to the host bodies. trace, when given, receives each slice's steps in order.
std::int32_t vaaDeviceFrameRun(const VaaModule& module, const VaaFrameInputs& in,
                               const VaaDeviceLaunches& launch,
                               std::vector<std::string>* trace = nullptr);

} // namespace tervane::gpu
