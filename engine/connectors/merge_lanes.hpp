#pragma once
// Lane helpers of the merge tie passes, which run ties side by side (core/lanes.hpp).

#include "core/lanes.hpp"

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

} // namespace tervane::merge
