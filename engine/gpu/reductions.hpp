#pragma once
// Reductions of device arrays to one value. The thrust family takes its temporary memory from
// the module's CachedAllocator and returns the result on the host; the cub family reduces
// into the module's CubStorage cell kept for the input array and returns the cell's device
// address (the to-host variants copy the result back and wait).
//
// On host devices a sum adds fixed blocks of kReduceBlock items in item order and then the
// block sums in block order, whatever the thread count, so every thread count gives the same
// bits. The device's order inside thrust and cub is the library's.

#include "core/gpu_scratch.hpp"
#include "gpu/device_code.hpp"
#include "platform/gpu_runtime.hpp"

#include <cstdint>

namespace tervane::gpu {

using platform::GpuStream;

inline constexpr std::uint64_t kReduceBlock = 4096;

float sum_float_on_device(const float* p, std::uint64_t n, CachedAllocator& alloc,
                          GpuStream stream);
double sum_double_on_device(const double* p, std::uint64_t n, CachedAllocator& alloc,
                            GpuStream stream);
// Largest element (n >= 1).
float max_float_on_device(const float* p, std::uint64_t n, CachedAllocator& alloc,
                          GpuStream stream);
int device_extremum_to_host(const int* p, std::uint64_t n, CachedAllocator& alloc,
                            GpuStream stream);
// out[0] = minimum, out[1] = maximum, copied asynchronously on the stream (n >= 1).
void minmax_float_on_device(const float* p, float* out, std::uint64_t n, CachedAllocator& alloc,
                            GpuStream stream);

Float4* reduce_sum_float4(const Float4* p, CubStorage& storage, std::int32_t n, GpuStream stream);
float* reduce_sum_float(const float* p, CubStorage& storage, std::int32_t n, GpuStream stream);
float* reduce_max_float(const float* p, CubStorage& storage, std::uint64_t n, GpuStream stream,
                        const char* file, int line);
float* reduce_min_float(const float* p, CubStorage& storage, std::int32_t n, GpuStream stream);
float min_float_to_host(const float* p, CubStorage& storage, std::int32_t n, GpuStream stream);
unsigned* reduce_sum_uint(const unsigned* p, CubStorage& storage, std::int32_t n, GpuStream stream);
unsigned max_uint_to_host(const unsigned* p, CubStorage& storage, std::uint64_t n, GpuStream stream,
                          const char* file, int line);

} // namespace tervane::gpu
