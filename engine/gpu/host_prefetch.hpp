#pragma once
// Cache requests of the host launchers: a launcher whose group's records do not stay in a
// core's caches from one launch to the next asks for the next element's records while the
// current element runs. Hints only: no value read or written depends on them.

#include <cstdint>

namespace tervane::gpu {

// Records of a group at least this large are asked for ahead; below it the requests would
// only add work.
inline constexpr std::uint64_t kPrefetchBytes = std::uint64_t{1} << 20;

// Asks for the cache lines of doubles [first, first + n) of x (write: they will be stored
// to). Always inlined: as a function of its own the compiler finds it has no effect on memory
// and drops its calls, and with them the requests.
[[gnu::always_inline]] inline void prefetch_doubles(const double* x, std::uint64_t first,
                                                    std::uint64_t n, bool write) {
    if (x == nullptr) return;
    const char* c = reinterpret_cast<const char*>(x + first);
    const char* const end = reinterpret_cast<const char*>(x + first + n);
    for (; c < end; c += 64) {
        if (write)
            __builtin_prefetch(c, 1, 3);
        else
            __builtin_prefetch(c, 0, 3);
    }
}

} // namespace tervane::gpu
