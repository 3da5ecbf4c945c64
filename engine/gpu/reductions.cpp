/*
 * Reduces device arrays to a sum, a minimum, a maximum or both extremes, through the CUDA launch
 * layer when cuda_launches() holds and on host threads otherwise. The host path cuts the input
 * into blocks of kReduceBlock items, folds each into one partial value and combines the partials
 * in block order; the extremes carry positions instead of values, so that ties and the final read
 * go back to the input. Functions taking a CachedAllocator deliver the value itself, while those
 * taking a CubStorage go through cub_wrapper, which writes into a slot of the storage. The to-host
 * variants then read that slot back.
 */
#include "gpu/reductions.hpp"

#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "gpu/host_launch.hpp"

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/cuda_launch.hpp"
#endif

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace tervane::gpu {

namespace {

// With 4096 items per block, 64 blocks let up to 262144 items be reduced without asking the holder
// for memory.
constexpr std::uint64_t kStackBlocks = 64;

std::uint64_t block_count(std::uint64_t n) {
    // Rounds up, so a partly filled last block counts: 4096 items give 1 block, 4097 give 2, and 0
    // items give 0.
    return (n + kReduceBlock - 1) / kReduceBlock;
}

// Folds block b of p into one value per block with `step`, then the block values in block
// order with `combine`: the split over threads never changes which values meet.
template <class T, class Step, class Combine>
T block_fold(std::uint64_t n, T* partials, Step step, Combine combine) {
    // Requires n >= 1: partials[0] is read at the end even when there are no blocks, so callers
    // deal with an empty input first.
    const std::uint64_t blocks = block_count(n);
    auto run = [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t b = first; b < end; ++b) {
            const std::uint64_t lo = static_cast<std::uint64_t>(b) * kReduceBlock;
            // The last block is cut at n: for n = 5000 the ranges are [0, 4096) and [4096, 5000).
            // Each block writes only its own entry, so the blocks can run in any order and on any
            // thread.
            partials[b] = step(lo, std::min(n, lo + kReduceBlock));
        }
    };
    // When host_device_worker() holds, the blocks run inline on the calling thread instead of
    // through smp_for; both ways fill the same partials.
    if (host_device_worker())
        run(0, static_cast<std::int64_t>(blocks), 0);
    else
        smp_for(static_cast<std::int64_t>(blocks), 1, run);
    // Starts from the first partial rather than a zero, because for positions there is no neutral
    // value to start from.
    T total = partials[0];
    for (std::uint64_t b = 1; b < blocks; ++b)
        total = combine(total, partials[b]);
    return total;
}

// The partial values of a fold: on the stack for small counts, else from the holder.
template <class T, class Holder> struct Partials {
    T local[kStackBlocks];
    // Points into the object itself for small counts, so a Partials must stay where it was built:
    // a copy would still point at the first object's local array.
    T* p = local;
    // Set only when memory was taken from the allocator; the destructor uses it to tell that
    // memory from the local array.
    Holder* holder = nullptr;
    Partials(std::uint64_t n, CachedAllocator& alloc) {
        const std::uint64_t blocks = block_count(n);
        if (blocks > kStackBlocks) {
            p = reinterpret_cast<T*>(
                alloc.allocate(static_cast<std::ptrdiff_t>(blocks * sizeof(T))));
            holder = &alloc;
        }
    }
    // The larger buffer belongs to the storage and stays with it, so holder is left null and there
    // is nothing to give back.
    Partials(std::uint64_t n, CubStorage& storage) {
        const std::uint64_t blocks = block_count(n);
        if (blocks > kStackBlocks) {
            storage.reserve(blocks * sizeof(T));
            p = static_cast<T*>(storage.buffer());
        }
    }
    ~Partials() {
        // For CubStorage this branch is dropped at compile time, so that type needs no deallocate.
        if constexpr (std::is_same_v<Holder, CachedAllocator>)
            if (holder) holder->deallocate(reinterpret_cast<char*>(p));
    }
};

template <class T, class Holder> T host_sum(const T* p, std::uint64_t n, Holder& holder) {
    if (n == 0) return T{};
    Partials<T, Holder> part(n, holder);
    // Without memory for the partials the sum is returned as zero.
    if (!part.p) return T{};
    return block_fold<T>(
        n, part.p,
        [p](std::uint64_t lo, std::uint64_t hi) {
            T s{};
            for (std::uint64_t i = lo; i < hi; ++i)
                s = s + p[i];
            return s;
        },
        [](T a, T b) { return a + b; });
}

// The Float4 form of host_sum: AddType4 adds both the items within a block and the block sums.
Float4 host_sum4(const Float4* p, std::uint64_t n, CubStorage& storage) {
    if (n == 0) return Float4{0, 0, 0, 0};
    Partials<Float4, CubStorage> part(n, storage);
    if (!part.p) return Float4{0, 0, 0, 0};
    const AddType4 add;
    return block_fold<Float4>(
        n, part.p,
        [p, add](std::uint64_t lo, std::uint64_t hi) {
            Float4 s{0, 0, 0, 0};
            for (std::uint64_t i = lo; i < hi; ++i)
                s = add(s, p[i]);
            return s;
        },
        add);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// A GCC vector of four floats. Comparing two gives a mask per lane, and ?: with such a mask picks
// lane by lane, which lets the same `better` serve vectors and single floats.
typedef float FloatFour __attribute__((vector_size(16)));

// The position in [lo, hi) of the first float that `better` (a strict order) prefers to all
// before it, as the running search finds it, without its chain of loads: a NaN at lo is kept;
// else the preferred value v (NaNs never win) is found four lanes at a time, and the running
// search ends at the first float equal to v (the floats before it are worse, or NaN).
template <class Better>
std::uint64_t first_best_float(const float* p, std::uint64_t lo, std::uint64_t hi, Better better) {
    const float start = p[lo];
    // Only a NaN differs from itself. Every ordered comparison with it is false, so nothing later
    // could replace it and lo is the answer.
    if (!(start == start)) return lo;
    const auto four = [p](std::uint64_t i) {
        FloatFour v;
        // Copying the bytes lets the load start at any float; dereferencing a FloatFour pointer
        // would need 16-byte alignment.
        std::memcpy(&v, p + i, sizeof v);
        return v;
    };
    // Four running values of four lanes side by side, so that no step waits on the one before
    // (four-float vectors: the registers of every x86-64 CPU).
    FloatFour m[4];
    // All sixteen lanes start from p[lo], which is a number here, so a lane can never come to hold
    // a NaN.
    for (FloatFour& r : m)
        r = FloatFour{} + start;
    std::uint64_t i = lo;
    // A range of 23 floats takes one step of 16 here, one step of 4 below, and then 3 single
    // floats.
    for (; i + 16 <= hi; i += 16)
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            const FloatFour v = four(i + 4 * static_cast<std::uint64_t>(k));
            m[k] = better(v, m[k]) ? v : m[k];
        }
    for (; i + 4 <= hi; i += 4) {
        const FloatFour v = four(i);
        m[0] = better(v, m[0]) ? v : m[0];
    }
    // Brings the sixteen lanes down to one value. Lanes that never took part still hold start,
    // which cannot distort the result.
    float v = start;
    for (const FloatFour& r : m)
        for (int q = 0; q < 4; ++q)
            v = better(r[q], v) ? r[q] : v;
    for (; i < hi; ++i)
        v = better(p[i], v) ? p[i] : v;
    // The first pass gave only the value, so a second one from lo finds where it first stands.
    // Zeros of either sign compare equal, so the first zero is found, as a running search would
    // keep it.
    i = lo;
    for (; i + 4 <= hi; i += 4) {
        // A matching lane is all ones, so the OR is nonzero if one of the four matches. The break
        // leaves i at the start of the group and the loop below picks the lane: a match at 6 stops
        // here with i = 4.
        const auto equal = four(i) == v;
        if ((equal[0] | equal[1] | equal[2] | equal[3]) != 0) break;
    }
    for (; i < hi; ++i)
        if (p[i] == v) break;
    return i;
}
#pragma GCC diagnostic pop

// Position of the first element that `better` prefers to all before it.
template <class T, class Holder, class Better>
std::uint64_t host_position(const T* p, std::uint64_t n, Holder& holder, Better better) {
    // Requires n >= 1. The partials are indices into p, and the strict `better` keeps the earlier
    // of equal elements: with the largest value at 10 and at 5000, blocks 0 and 1 give those
    // positions and the combine step keeps 10.
    Partials<std::uint64_t, Holder> part(n, holder);
    if (!part.p) return 0;
    return block_fold<std::uint64_t>(
        n, part.p,
        [p, better](std::uint64_t lo, std::uint64_t hi) {
            if constexpr (std::is_same_v<T, float>) {
                return first_best_float(p, lo, hi, better);
            } else {
                std::uint64_t best = lo;
                for (std::uint64_t i = lo + 1; i < hi; ++i)
                    if (better(p[i], p[best])) best = i;
                return best;
            }
        },
        [p, better](std::uint64_t a, std::uint64_t b) { return better(p[b], p[a]) ? b : a; });
}

// Generic, so that they also take FloatFour operands, and strict, which is what makes the first of
// equal elements win.
constexpr auto larger = [](auto a, auto b) { return b < a; };
constexpr auto smaller = [](auto a, auto b) { return a < b; };

template <class T> T read_back(const T* device, GpuStream stream, const char* file, int line) {
    T value{};
    copy_device_to_host_async(1, sizeof(T), device, &value, stream, file, line);
    // The copy writes into the local `value`, so the stream must be finished before the function
    // returns it.
    check_cuda(platform::gpu_runtime().streamSynchronize(stream), file, line);
    return value;
}

} // namespace

float sum_float_on_device(const float* p, std::uint64_t n, CachedAllocator& alloc,
                          GpuStream stream) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) return cuda_launch::sum_float(p, n, alloc, stream);
#endif
    return host_sum(p, n, alloc);
}

double sum_double_on_device(const double* p, std::uint64_t n, CachedAllocator& alloc,
                            GpuStream stream) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) return cuda_launch::sum_double(p, n, alloc, stream);
#endif
    return host_sum(p, n, alloc);
}

float max_float_on_device(const float* p, std::uint64_t n, CachedAllocator& alloc,
                          GpuStream stream) {
    // An empty array gives 0 here, not the -HUGE_VALF that reduce_max_float gives on the host.
    if (n == 0) return 0;
    const float* at = nullptr;
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) at = cuda_launch::max_float_position(p, n, alloc, stream);
#endif
    if (!at) at = p + host_position(p, n, alloc, larger);
    float v = 0;
    // `at` is a device address whichever search found it, so the element is fetched with a copy
    // call.
    copy_device_to_host(1, sizeof(float), at, &v, __FILE__, __LINE__);
    return v;
}

int device_extremum_to_host(const int* p, std::uint64_t n, CachedAllocator& alloc,
                            GpuStream stream) {
    if (n == 0) return 0;
    const int* at = nullptr;
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) at = cuda_launch::max_int_position(p, n, alloc, stream);
#endif
    if (!at) at = p + host_position(p, n, alloc, larger);
    int v = 0;
    copy_device_to_host(1, sizeof(int), at, &v, __FILE__, __LINE__);
    return v;
}

void minmax_float_on_device(const float* p, float* out, std::uint64_t n, CachedAllocator& alloc,
                            GpuStream stream) {
    // With no elements nothing is queued and out keeps its old contents.
    if (n == 0) return;
    const float *lo = nullptr, *hi = nullptr;
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) cuda_launch::minmax_float_positions(p, n, alloc, stream, lo, hi);
#endif
    // The CUDA call sets both positions through its reference arguments, so testing lo is enough
    // to decide for the pair.
    if (!lo) {
        lo = p + host_position(p, n, alloc, smaller);
        hi = p + host_position(p, n, alloc, larger);
    }
    // The copies are only queued: out must stay valid, and be read only after the stream has
    // reached this point.
    copy_device_to_host_async(1, sizeof(float), lo, out, stream, __FILE__, __LINE__);
    copy_device_to_host_async(1, sizeof(float), hi, out + 1, stream, __FILE__, __LINE__);
}

namespace {

// The steps every cub wrapper shares: the cell kept for p, then the reduction into it.
template <class T, class Host>
T* cub_wrapper([[maybe_unused]] int op, const T* p, CubStorage& storage, std::uint64_t n,
               GpuStream stream, const char* file, int line, Host host) {
    T* slot = static_cast<T*>(storage.resultSlot(p, static_cast<std::int32_t>(sizeof(T))));
    // Callers see a null slot as a null result; the two to-host variants turn it into zero.
    if (!slot) return nullptr;
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        cuda_launch::cub_reduce(static_cast<cuda_launch::CubOp>(op), p, slot, storage, n, stream,
                                file, line);
        return slot;
    }
#endif
    *slot = host();
    return slot;
}

// These numbers are cast straight to cuda_launch::CubOp, so they must stay in step with that
// enumeration.
constexpr int kOpSum4 = 0, kOpSum = 1, kOpMax = 2, kOpMin = 3, kOpSumUint = 4, kOpMaxUint = 5;

} // namespace

Float4* reduce_sum_float4(const Float4* p, CubStorage& storage, std::int32_t n, GpuStream stream) {
    // A negative count is taken as empty; converted directly, -1 would become a huge unsigned
    // length.
    const std::uint64_t count = n > 0 ? static_cast<std::uint64_t>(n) : 0;
    return cub_wrapper(kOpSum4, p, storage, count, stream, __FILE__, __LINE__,
                       [&] { return host_sum4(p, count, storage); });
}

float* reduce_sum_float(const float* p, CubStorage& storage, std::int32_t n, GpuStream stream) {
    const std::uint64_t count = n > 0 ? static_cast<std::uint64_t>(n) : 0;
    return cub_wrapper(kOpSum, p, storage, count, stream, __FILE__, __LINE__,
                       [&] { return host_sum(p, count, storage); });
}

float* reduce_max_float(const float* p, CubStorage& storage, std::uint64_t n, GpuStream stream,
                        const char* file, int line) {
    // An empty range reduces to the operation's identity, as the device library gives it.
    return cub_wrapper(kOpMax, p, storage, n, stream, file, line, [&] {
        return n == 0 ? -HUGE_VALF : p[host_position(p, n, storage, larger)];
    });
}

float* reduce_min_float(const float* p, CubStorage& storage, std::int32_t n, GpuStream stream) {
    const std::uint64_t count = n > 0 ? static_cast<std::uint64_t>(n) : 0;
    return cub_wrapper(kOpMin, p, storage, count, stream, __FILE__, __LINE__, [&] {
        // The test for an empty range also keeps host_position from reading p[0].
        return count == 0 ? HUGE_VALF : p[host_position(p, count, storage, smaller)];
    });
}

float min_float_to_host(const float* p, CubStorage& storage, std::int32_t n, GpuStream stream) {
    const float* slot = reduce_min_float(p, storage, n, stream);
    // Zero here means that no slot was available; an empty range on the host gives HUGE_VALF
    // instead.
    return slot ? read_back(slot, stream, __FILE__, __LINE__) : 0.0f;
}

unsigned* reduce_sum_uint(const unsigned* p, CubStorage& storage, std::int32_t n,
                          GpuStream stream) {
    // The sum is kept in unsigned and wraps on overflow: with 32 bits, 4294967295 plus 2 gives 1.
    const std::uint64_t count = n > 0 ? static_cast<std::uint64_t>(n) : 0;
    return cub_wrapper(kOpSumUint, p, storage, count, stream, __FILE__, __LINE__,
                       [&] { return host_sum(p, count, storage); });
}

unsigned max_uint_to_host(const unsigned* p, CubStorage& storage, std::uint64_t n, GpuStream stream,
                          const char* file, int line) {
    const unsigned* slot = cub_wrapper(kOpMaxUint, p, storage, n, stream, file, line, [&] {
        // Zero is the smallest unsigned value, so it serves as the maximum of an empty range.
        return n == 0 ? 0u : p[host_position(p, n, storage, larger)];
    });
    return slot ? read_back(slot, stream, __FILE__, __LINE__) : 0u;
}

} // namespace tervane::gpu
