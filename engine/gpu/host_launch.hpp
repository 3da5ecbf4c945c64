#pragma once
// How a host device runs the items of a launch: on the *SMP threads from the main thread, on
// the calling thread alone from a device worker (each host device's work runs on its own
// worker). Items write only their own entries, so the split changes no result.

#include "core/smp.hpp"

#include <cstdint>

namespace tervane::gpu {

// Fewest items of one range of a host launch.
inline constexpr std::int64_t kHostLaunchGrain = 4096;

// Set on a device worker thread for as long as it runs that device's work.
void set_host_device_worker(bool on);
bool host_device_worker();

template <class Item> void host_launch(std::uint64_t n, Item&& item) {
    const std::int64_t count = static_cast<std::int64_t>(n);
    if (host_device_worker()) {
        for (std::int64_t i = 0; i < count; ++i)
            item(static_cast<std::uint64_t>(i));
        return;
    }
    smp_for(count, kHostLaunchGrain, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t i = first; i < end; ++i)
            item(static_cast<std::uint64_t>(i));
    });
}

// The same split handed out as ranges (range(first, end)), for bodies that loop over a block.
template <class Range> void host_launch_ranges(std::uint64_t n, Range&& range) {
    const std::int64_t count = static_cast<std::int64_t>(n);
    if (count <= 0) return;
    if (host_device_worker()) {
        range(std::int64_t{0}, count);
        return;
    }
    smp_for(count, kHostLaunchGrain,
            [&](std::int64_t first, std::int64_t end, std::int32_t) { range(first, end); });
}

// True when launches go to the CUDA launch layer (the CUDA backend is in use).
bool cuda_launches();

} // namespace tervane::gpu
