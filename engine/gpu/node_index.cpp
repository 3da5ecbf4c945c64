/*
 * Runs the range search over sorted force slots on the backend in use, as a CUDA kernel or as host
 * items, then checks the launch and waits for the device, so the index arrays are ready on return.
 */
#include "gpu/node_index.hpp"

#include "core/gpu_errors.hpp"
#include "gpu/host_launch.hpp"
#include "platform/gpu_runtime.hpp"

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/cuda_launch.hpp"
#endif

namespace tervane::gpu {

void launch_find_node_start(std::int32_t* start, std::int32_t* end, const std::int32_t* keys,
                            const std::int32_t* values, std::int32_t* positions,
                            std::uint64_t count) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (count > 0) cuda_launch::find_node_start(start, end, keys, values, positions, count);
    } else
#endif
    {
        // With no slots nothing is launched, yet the check and the wait below still run.
        if (count > 0)
            host_launch(count, [=](std::uint64_t i) {
                find_node_start(i, start, end, keys, values, positions, count);
            });
        platform::host_device_note_launch();
    }
    check_kernel_launch("kernel_find_node_start", __FILE__, __LINE__);
    check_cuda(platform::gpu_runtime().deviceSynchronize(), __FILE__, __LINE__);
}

} // namespace tervane::gpu
