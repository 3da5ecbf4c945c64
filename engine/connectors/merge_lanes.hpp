#pragma once
// Lane helpers of the merge tie passes, which run ties side by side (core/lanes.hpp).

#include "core/lanes.hpp"

#include <cstdint>
#include <cstring>

namespace tervane::merge {

template <int N> using V = Lanes<N>;

// a where m holds, b elsewhere, lane by lane.
template <int N, class M>
[[gnu::always_inline]] inline V<N> pick(const M& m, const V<N>& a, const V<N>& b) {
    return m ? a : b;
}

// N lanes into N consecutive doubles.
template <int N> [[gnu::always_inline]] inline void lanes_store(double* to, const V<N>& v) {
    std::memcpy(to, &v, sizeof v);
}

// Word w (from 1) of the records of the N ties from b of a tie group, one tie per lane.
template <int N, class Group>
[[gnu::always_inline]] inline V<N> group_word(const Group& g, int b, int w) {
    return lanes_from<N>([&](int q) { return g.rw[b + q][w - 1]; });
}

// Coordinate d of node c (a corner, or the slave after them) of the N ties from b.
template <int N, class Group>
[[gnu::always_inline]] inline V<N> group_coord(const Group& g, const double* x, int b, int c,
                                               int d) {
    return lanes_from<N>([&](int q) { return x[3 * std::int64_t{g.node[c][b + q] - 1} + d]; });
}

// An array of W values per node, seen only to ask the cache for node n's entry (n from 1). The
// address is formed as a number with the n - 1 folded into the base once: n may be 0 (a missing
// corner), which names the entry before the array, and a prefetch never faults.
template <int W, class T> class NodeLines {
  public:
    explicit NodeLines(const T* base)
        : before_(reinterpret_cast<std::uintptr_t>(base) - W * sizeof(T)) {}
    [[gnu::always_inline]] void read(std::int32_t n) const { __builtin_prefetch(at(n)); }
    [[gnu::always_inline]] void write(std::int32_t n) const { __builtin_prefetch(at(n), 1); }

  private:
    [[gnu::always_inline]] const void* at(std::int32_t n) const {
        return reinterpret_cast<const void*>(before_ + static_cast<std::uintptr_t>(std::int64_t{n}) *
                                                           (W * sizeof(T)));
    }
    std::uintptr_t before_;
};

} // namespace tervane::merge
