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

} // namespace tervane::merge
