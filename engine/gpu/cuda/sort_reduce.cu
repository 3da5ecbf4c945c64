// The library calls of the sorts and reductions: thrust with the module's caching allocator
// on the caller's stream, cub device-wide reductions and radix sort in two phases (size query,
// reserve, run).

#include "core/gpu_errors.hpp"
#include "gpu/cuda/cuda_launch.hpp"

#include <cub/device/device_radix_sort.cuh>
#include <cub/device/device_reduce.cuh>
#include <thrust/execution_policy.h>
#include <thrust/extrema.h>
#include <thrust/reduce.h>
#include <thrust/sort.h>

#include <cuda_runtime.h>

namespace tervane::gpu::cuda_launch {

namespace {

cudaStream_t cs(GpuStream s) {
    return static_cast<cudaStream_t>(s);
}

auto policy(CachedAllocator& alloc, GpuStream s) {
    return thrust::cuda::par(alloc).on(cs(s));
}

struct MaxOp {
    template <class T> __device__ __forceinline__ T operator()(const T& a, const T& b) const {
        return b > a ? b : a;
    }
};
struct MinOp {
    template <class T> __device__ __forceinline__ T operator()(const T& a, const T& b) const {
        return b < a ? b : a;
    }
};

template <class T, class Op>
void two_phase(const T* p, T* out, CubStorage& storage, std::uint64_t n, Op op, T init, GpuStream s,
               const char* file, int line) {
    std::size_t bytes = 0;
    const int count = static_cast<int>(n);
    check_cuda(cub::DeviceReduce::Reduce(nullptr, bytes, p, out, count, op, init, cs(s)), file,
               line);
    storage.reserve(bytes);
    check_cuda(cub::DeviceReduce::Reduce(storage.buffer(), bytes, p, out, count, op, init, cs(s)),
               file, line);
}

} // namespace

void sort_by_key(unsigned* keys, unsigned* values, std::uint64_t n, CachedAllocator& alloc,
                 GpuStream s) {
    thrust::sort_by_key(policy(alloc, s), keys, keys + n, values);
}

int radix_sort_pairs(DeviceDoubleBuffer<unsigned>& keys, DeviceDoubleBuffer<unsigned>& values,
                     CubStorage& storage, int n, GpuStream s, const char* file, int line) {
    cub::DoubleBuffer<unsigned> k(keys.current(), keys.alternate());
    cub::DoubleBuffer<unsigned> v(values.current(), values.alternate());
    std::size_t bytes = 0;
    check_cuda(cub::DeviceRadixSort::SortPairs(nullptr, bytes, k, v, n, 0, 32, cs(s)), file, line);
    storage.reserve(bytes);
    const cudaError_t status =
        cub::DeviceRadixSort::SortPairs(storage.buffer(), bytes, k, v, n, 0, 32, cs(s));
    check_cuda(status, file, line);
    // The selectors follow cub's: the buffer that now holds the sorted pairs.
    if (k.Current() != keys.current()) keys.selector ^= 1;
    if (v.Current() != values.current()) values.selector ^= 1;
    return status;
}

float sum_float(const float* p, std::uint64_t n, CachedAllocator& alloc, GpuStream s) {
    return thrust::reduce(policy(alloc, s), p, p + n, 0.0f);
}

double sum_double(const double* p, std::uint64_t n, CachedAllocator& alloc, GpuStream s) {
    return thrust::reduce(policy(alloc, s), p, p + n, 0.0);
}

const float* max_float_position(const float* p, std::uint64_t n, CachedAllocator& alloc,
                                GpuStream s) {
    return thrust::max_element(policy(alloc, s), p, p + n);
}

const int* max_int_position(const int* p, std::uint64_t n, CachedAllocator& alloc, GpuStream s) {
    return thrust::max_element(policy(alloc, s), p, p + n);
}

void minmax_float_positions(const float* p, std::uint64_t n, CachedAllocator& alloc, GpuStream s,
                            const float*& lo, const float*& hi) {
    const auto r = thrust::minmax_element(policy(alloc, s), p, p + n);
    lo = r.first;
    hi = r.second;
}

void cub_reduce(CubOp op, const void* p, void* out, CubStorage& storage, std::uint64_t n,
                GpuStream s, const char* file, int line) {
    switch (op) {
    case CubOp::sum_float4:
        two_phase(static_cast<const Float4*>(p), static_cast<Float4*>(out), storage, n, AddType4{},
                  Float4{0, 0, 0, 0}, s, file, line);
        break;
    case CubOp::sum_float:
        two_phase(static_cast<const float*>(p), static_cast<float*>(out), storage, n,
                  cuda::std::plus<float>{}, 0.0f, s, file, line);
        break;
    case CubOp::max_float:
        two_phase(static_cast<const float*>(p), static_cast<float*>(out), storage, n, MaxOp{},
                  -HUGE_VALF, s, file, line);
        break;
    case CubOp::min_float:
        two_phase(static_cast<const float*>(p), static_cast<float*>(out), storage, n, MinOp{},
                  HUGE_VALF, s, file, line);
        break;
    case CubOp::sum_uint:
        two_phase(static_cast<const unsigned*>(p), static_cast<unsigned*>(out), storage, n,
                  cuda::std::plus<unsigned>{}, 0u, s, file, line);
        break;
    case CubOp::max_uint:
        two_phase(static_cast<const unsigned*>(p), static_cast<unsigned*>(out), storage, n, MaxOp{},
                  0u, s, file, line);
        break;
    }
}

} // namespace tervane::gpu::cuda_launch
