#pragma once
// Clears and copies that leave an array alone when it already holds the bits they would write.
// Some per-cycle clears hit arrays that stay clear in most runs; reading a line is cheaper than
// writing it, as a write takes the line away from the threads that read it in the last loop.
// Bits are compared, not values: -0.0 is not 0.0 here, and a NaN is rewritten only if its bits
// differ, so the array ends with exactly the bits a plain fill or copy leaves.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tervane {

// Sets target[0 .. n) to value unless each element already holds value's bits.
template <class T> void fill_unless_same(T* target, std::int64_t n, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    constexpr std::int64_t kBlock = 64;
    T block[kBlock];
    std::fill_n(block, kBlock, value);
    for (std::int64_t from = 0; from < n; from += kBlock) {
        const std::int64_t m = std::min(kBlock, n - from);
        if (std::memcmp(target + from, block, static_cast<std::size_t>(m) * sizeof(T)) != 0) {
            // The rest is written: a block that differs tells the array is not clear.
            std::fill(target + from, target + n, value);
            return;
        }
    }
}

// Copies source[0 .. n) to target unless target already holds source's bits.
template <class T> void copy_unless_same(const T* source, T* target, std::int64_t n) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (n <= 0 || std::memcmp(source, target, static_cast<std::size_t>(n) * sizeof(T)) == 0) return;
    std::copy_n(source, n, target);
}

} // namespace tervane
