#pragma once
// Sorting keys with values on a device. smart_sort runs the library's sort by key with its
// temporary storage from the module's CachedAllocator and waits for the stream; a failure ends
// the process. radix_sort_pairs sorts double buffers by all 32 key bits with the module's
// CubStorage and does not wait; the selectors name the arrays that hold the result. Both are
// stable; host devices sort by least-significant-digit radix passes.

#include "core/gpu_scratch.hpp"
#include "gpu/device_code.hpp"
#include "platform/gpu_runtime.hpp"

#include <cstdint>

namespace tervane::gpu {

using platform::GpuStream;

void smart_sort(unsigned* keys, unsigned* values, std::uint64_t n, CachedAllocator& alloc,
                GpuStream stream);
void radix_sort_pairs(DeviceDoubleBuffer<unsigned>& keys, DeviceDoubleBuffer<unsigned>& values,
                      CubStorage& storage, std::int32_t n, GpuStream stream);

} // namespace tervane::gpu
