#pragma once
// Per-item kernel bodies are written once, in headers that g++ and nvcc both compile (C++17):
// the CUDA launch layer runs one item per device thread, a host device runs the items on the
// *SMP threads.

#if defined(__CUDACC__)
#define TERVANE_HD __host__ __device__
#define TERVANE_HD_INLINE __host__ __device__ __forceinline__
#else
#define TERVANE_HD
#define TERVANE_HD_INLINE inline
#endif

#include <cmath>
#include <cstdint>

namespace tervane::gpu {

// Four floats reduced component by component.
struct alignas(16) Float4 {
    float x, y, z, w;
};

struct AddType4 {
    TERVANE_HD_INLINE Float4 operator()(const Float4& a, const Float4& b) const {
        return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
    }
};

// Two device arrays and which of them holds the current data (a radix sort flips it).
template <class T> struct DeviceDoubleBuffer {
    T* buffers[2] = {nullptr, nullptr};
    int selector = 0;
    DeviceDoubleBuffer() = default;
    DeviceDoubleBuffer(T* current, T* alternate) : buffers{current, alternate} {}
    T* current() const { return buffers[selector]; }
    T* alternate() const { return buffers[selector ^ 1]; }
};

} // namespace tervane::gpu
