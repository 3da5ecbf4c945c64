#pragma once
// Two or more ways of doing the same work, timed in turn within each iteration on this
// thread's CPU clock, each over its own copy of the data: a loaded machine then slows them
// alike, and the ratios of the first side to the others come out steadier than those of
// separate benchmark runs. Counters, for each later side k: <name>_min, the first side's
// fastest iteration over side k's fastest, and <name>_median, the median of the per-iteration
// ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace tervane {

struct TimedSide {
    std::string name;           // of the ratio's counters (unused for the first side)
    std::function<void()> work; // one iteration's work
};

inline double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

inline void interleaved_sides(benchmark::State& state, std::vector<TimedSide>& sides,
                              std::int64_t items_per_iteration) {
    const std::size_t n = sides.size();
    std::vector<std::vector<double>> seconds(n);
    for (auto _ : state) {
        for (std::size_t k = 0; k < n; ++k) {
            const double t0 = thread_seconds();
            sides[k].work();
            seconds[k].push_back(thread_seconds() - t0);
        }
        benchmark::ClobberMemory();
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const std::size_t m = v.size() / 2;
        return v.size() % 2 != 0 ? v[m] : 0.5 * (v[m - 1] + v[m]);
    };
    if (seconds[0].empty()) return;
    const double first = *std::min_element(seconds[0].begin(), seconds[0].end());
    for (std::size_t k = 1; k < n; ++k) {
        std::vector<double> ratio(seconds[k].size());
        for (std::size_t i = 0; i < ratio.size(); ++i)
            ratio[i] = seconds[0][i] / seconds[k][i];
        state.counters[sides[k].name + "_min"] =
            first / *std::min_element(seconds[k].begin(), seconds[k].end());
        state.counters[sides[k].name + "_median"] = median(ratio);
    }
    state.SetItemsProcessed(state.iterations() * items_per_iteration *
                            static_cast<std::int64_t>(n));
}

} // namespace tervane
