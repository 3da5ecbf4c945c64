#pragma once
// Lane helpers of the merge tie passes, which run ties side by side (core/lanes.hpp).

#include "connectors/merge_failure.hpp"
#include "core/lane_records.hpp"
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

// Whether a four-lane body runs in the AVX2 set (not in sanitizer builds, as kFullWidthSqrt).
inline constexpr bool kFourLaneRows = kFullWidthSqrt;

// The three values in rows[0 .. N - 1] (a node's entries of an array of three per node), one
// vector each. At four lanes each row is read in one load, its fourth word masked off (so that
// the last node of an array reads nothing beyond it), and the rows are turned over in
// registers: only data moves, every lane holds the bits a load of its own gives it.
template <int N>
[[gnu::always_inline]] inline void rows_triples(const double* const* rows, V<N>* out) {
    if constexpr (N == 4 && kFourLaneRows) {
        typedef std::int64_t Mask __attribute__((vector_size(32)));
        const Mask first3 = {-1, -1, -1, 0};
        V<4> r[4], cols[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            const auto* three = reinterpret_cast<const double(*)[3]>(rows[q]);
            // "x" as in lanes_sqrt; the memory operand is the three words read.
            asm("vmaskmovpd %1, %2, %0" : "=x"(r[q]) : "m"(*three), "x"(first3));
        }
        detail::transpose_4x4(r, cols);
        out[0] = cols[0];
        out[1] = cols[1];
        out[2] = cols[2];
    } else {
#pragma GCC unroll 4
        for (int d = 0; d < 3; ++d)
            out[d] = lanes_from<N>([&](int q) { return rows[q][d]; });
    }
}

// Words w and w + 1 (from 1) of the records of the N ties from b, as group_word gives them.
template <int N, class Group>
[[gnu::always_inline]] inline void group_words2(const Group& g, int b, int w, V<N>* out) {
    rows_load2<N>(g.rw + b, w - 1, out);
}

// Words w to w + 3 (from 1) of the records of the N ties from b, as group_word gives them.
template <int N, class Group>
[[gnu::always_inline]] inline void group_words4(const Group& g, int b, int w, V<N>* out) {
    rows_load4<N>(g.rw + b, w - 1, out);
}

// An array of W values per node, seen only to ask the cache for node n's entry (n from 1) or to
// say where that entry lies (row, for a node that exists). The address is formed as a number
// with the n - 1 folded into the base once: n may be 0 (a missing corner), which names the
// entry before the array, and a prefetch never faults.
template <int W, class T> class NodeLines {
  public:
    explicit NodeLines(const T* base)
        : before_(reinterpret_cast<std::uintptr_t>(base) - W * sizeof(T)) {}
    [[gnu::always_inline]] void read(std::int32_t n) const { __builtin_prefetch(at(n)); }
    [[gnu::always_inline]] void write(std::int32_t n) const { __builtin_prefetch(at(n), 1); }
    // The address of the entry before the array: node n's lies n entries on.
    [[gnu::always_inline]] std::uintptr_t before() const { return before_; }
    // Node n's entry (n from 1), formed in the same way.
    [[gnu::always_inline]] const T* row(std::int32_t n) const {
        return static_cast<const T*>(at(n));
    }

  private:
    [[gnu::always_inline]] const void* at(std::int32_t n) const {
        return reinterpret_cast<const void*>(before_ + static_cast<std::uintptr_t>(std::int64_t{n}) *
                                                           (W * sizeof(T)));
    }
    std::uintptr_t before_;
};

// Visits ties 1 .. count in record order, passing over each run of four (from tie 1) whose
// integer words iw all give skip(iw): in a model where most ties end at one test (intact, or
// of another failure type) the walk is then a compare and a branch per tie. Visit(j) sees
// every tie that is not passed over, and makes its own test again.
template <class Skip, class Visit>
[[gnu::always_inline]] inline void each_tie(const std::int32_t* ifail, std::int32_t count,
                                            Skip skip, Visit visit) {
    constexpr int w = kMergeFailInts;
    std::int32_t j = 1;
    for (const std::int32_t* iw = ifail; j + 3 <= count; j += 4, iw += 4 * w) {
        if (skip(iw) && skip(iw + w) && skip(iw + 2 * w) && skip(iw + 3 * w)) continue;
        for (int q = 0; q < 4; ++q)
            visit(j + q);
    }
    for (; j <= count; ++j)
        visit(j);
}

} // namespace tervane::merge
