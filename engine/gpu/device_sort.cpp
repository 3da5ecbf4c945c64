#include "gpu/device_sort.hpp"

#include "core/gpu_errors.hpp"

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/cuda_launch.hpp"
#include "gpu/host_launch.hpp"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace tervane::gpu {

namespace {

// One stable pass per byte of the key, least significant first: keys and values go from
// (k, v) to (k2, v2) and back. The four bytes' counts come from one read; a byte that all keys
// share leaves the order as it is, so its pass is skipped. The result ends in (k, v).
void radix_passes(unsigned* k, unsigned* v, unsigned* k2, unsigned* v2, std::uint64_t n) {
    std::uint64_t count[4][257] = {};
    for (std::uint64_t i = 0; i < n; ++i) {
        const unsigned key = k[i];
        ++count[0][(key & 0xffu) + 1];
        ++count[1][((key >> 8) & 0xffu) + 1];
        ++count[2][((key >> 16) & 0xffu) + 1];
        ++count[3][(key >> 24) + 1];
    }
    unsigned* const home = k;
    for (int pass = 0; pass < 4; ++pass) {
        std::uint64_t* c = count[pass];
        bool shared = false;
        for (int b = 1; b <= 256; ++b)
            shared = shared || c[b] == n;
        if (shared) continue;
        for (int b = 0; b < 256; ++b)
            c[b + 1] += c[b];
        const int shift = 8 * pass;
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint64_t at = c[(k[i] >> shift) & 0xffu]++;
            k2[at] = k[i];
            v2[at] = v[i];
        }
        std::swap(k, k2);
        std::swap(v, v2);
    }
    if (k != home) {
        std::memcpy(k2, k, n * sizeof(unsigned));
        std::memcpy(v2, v, n * sizeof(unsigned));
    }
}

struct SortFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace

void smart_sort(unsigned* keys, unsigned* values, std::uint64_t n, CachedAllocator& alloc,
                GpuStream stream) {
    platform::GpuRuntime& rt = platform::gpu_runtime();
    try {
        if (n > 0) {
#ifdef TERVANE_HAVE_CUDA
            if (cuda_launches()) {
                cuda_launch::sort_by_key(keys, values, n, alloc, stream);
            } else
#endif
            {
                char* scratch =
                    alloc.allocate(static_cast<std::ptrdiff_t>(2 * n * sizeof(unsigned)));
                unsigned* k2 = reinterpret_cast<unsigned*>(scratch);
                radix_passes(keys, values, k2, k2 + n, n);
                alloc.deallocate(scratch);
            }
        }
        int status = rt.streamSynchronize(stream);
        const int last = rt.getLastError();
        if (status == 0 && last != 0) status = last;
        rt.getLastError();
        if (status != 0)
            throw SortFailure("smart_sort: failed to synchronize: " + rt.errorString(status));
    } catch (const std::bad_alloc& e) {
        std::fprintf(stderr, "Ran out of memory while sorting: %s\n", e.what());
        std::fflush(stderr);
        std::exit(1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Some other error happened during sort: %s\n", e.what());
        std::fflush(stderr);
        std::exit(1);
    }
}

void radix_sort_pairs(DeviceDoubleBuffer<unsigned>& keys, DeviceDoubleBuffer<unsigned>& values,
                      CubStorage& storage, std::int32_t n, GpuStream stream) {
    if (n <= 0) return;
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        cuda_launch::radix_sort_pairs(keys, values, storage, n, stream, __FILE__, __LINE__);
        return;
    }
#endif
    // The passes alternate between the two arrays of each buffer and end where they began.
    radix_passes(keys.current(), values.current(), keys.alternate(), values.alternate(),
                 static_cast<std::uint64_t>(n));
}

} // namespace tervane::gpu
