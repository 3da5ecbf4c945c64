// One evaluation of the empirical air-blast model in its positive and negative phases.
//
// Limit: 0.3 us per call.

#include "core/run_phase.hpp"
#include "core/units.hpp"
#include "loads/air_blast.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace tervane;

void blast(benchmark::State& state, double t) {
    units_reset();
    time_data[kCurrentTime] = t;
    double b = 0.0, r = 2.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(air_blast_empirical(1.0, 0.0, r, b, 0.3, 0));
    }
}

void BM_AirBlastPositivePhase(benchmark::State& s) {
    blast(s, 2.5e-3);
}
void BM_AirBlastNegativePhase(benchmark::State& s) {
    blast(s, 5.0e-3);
}
BENCHMARK(BM_AirBlastPositivePhase);
BENCHMARK(BM_AirBlastNegativePhase);

} // namespace
