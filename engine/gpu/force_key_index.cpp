/*
 * Fills the sort keys and slot numbers of a family's force slots by running key_index_point once
 * per point, on the CUDA device or in the host loop, and returns after the device has been waited
 * for.
 */
#include "gpu/force_key_index.hpp"

#include "core/gpu_errors.hpp"
#include "gpu/host_launch.hpp"
#include "platform/gpu_runtime.hpp"

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/cuda_launch.hpp"
#endif

namespace tervane::gpu {

void launch_key_index(const std::int32_t* connectivity, std::uint32_t* keys, std::uint32_t* values,
                      std::uint32_t m, std::uint64_t s, std::int32_t family, std::int32_t n,
                      std::int32_t p) {
    // key_index_point divides by p, so a p of 0 must not reach it. With nothing to key, the launch
    // check and the wait still run.
    const bool known = force_slots_per_point(family) > 0 && p > 0 && s > 0;
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (known) cuda_launch::key_index(connectivity, keys, values, m, s, family, n, p);
    } else
#endif
    {
        if (known)
            host_launch(s, [=](std::uint64_t i) {
                key_index_point(i, family, connectivity, keys, values, n, p, m);
            });
        platform::host_device_note_launch();
    }
    check_kernel_launch("kernel_key_index", __FILE__, __LINE__);
    check_cuda(platform::gpu_runtime().deviceSynchronize(), __FILE__, __LINE__);
}

} // namespace tervane::gpu
