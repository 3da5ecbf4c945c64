#pragma once
// The lane width a CPU bench runs at, from its argument `index` (core/lane_width.hpp; 0: each
// kernel at the width its kind takes unforced). A width this CPU does not run skips the bench.

#include "core/lane_width.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace tervane {

inline bool lane_width_arg(benchmark::State& state, int index) {
    const auto lanes = static_cast<std::int32_t>(state.range(index));
    if (lanes != 0 && !lane_width_runs(lanes)) {
        state.SkipWithError("this CPU does not run the lane width");
        return false;
    }
    lane_width_select(lanes);
    return true;
}

} // namespace tervane
