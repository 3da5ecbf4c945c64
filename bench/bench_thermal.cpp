// Cost of one conduction step per heat-flux element on a 50 x 50 x 50 block of conducting linear
// hexahedra whose temperature rises along x, and of a thermal step that the sub-cycling skips.
// The model is built from a generated command file by the model build of a run, one thread;
// the loops report the heap allocations of their timed iterations (none expected).
//
// Limits: heat_conduction at most 0.5 us per element (about a third of BM_SolidPasses,
// bench_solid_linear, type 2, per hexahedron and cycle); a skipped thermal_step at most 10 ns.

#include "allocation_count.hpp"
#include "deck_model.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "thermal/thermal.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace tervane;

bool built = false;

void build() {
    if (built) return;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "tervane_bench_thermal";
    std::filesystem::create_directories(dir / "out");
    {
        std::ofstream k(dir / "thermal.k");
        k << "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n"
          << "*COMPONENT_BOX\n1, 1, 50, 50, 50\n0, 0, 0, 0.5, 0.5, 0.5\n"
          << "*PROP_THERMAL\n1, 0.0, 1000.0, 1.0e4, 0.9, 0.0, 0.0, 1\n"
          << "*MAT_ELASTIC\n1, 1000, 1.0e7, 0.0, 0, 1\n*PART\n1, 1\n"
          << "*FUNCTION\n1\n100*x + 10*y*y\n*INITIAL_TEMPERATURE\n6, 1, 1, 0\n*END\n";
    }
    bench::model_from_deck(dir / "thermal.k", dir / "out");
    time_data[kTextInterval] = 1.0e20;
    time_data[kEndTime] = 1.0e20;
    time_data[kTimeStep] = 1.0e-4;
    thermal_control.critical_step = 3.0e-3;
    built = true;
}

void BM_HeatConduction(benchmark::State& state) {
    build();
    const std::int32_t n = thermal_control.heat_flux_elements;
    if (n == 0) {
        state.SkipWithError("no heat-flux elements");
        return;
    }
    const std::int64_t before = allocations;
    for (auto _ : state) {
        thermal_control.step_time = 1.0e-3;
        heat_conduction();
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = static_cast<double>(allocations - before);
    state.counters["elements"] = n;
    state.counters["per_element"] = benchmark::Counter(
        n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HeatConduction)->Unit(benchmark::kMillisecond);

void BM_ThermalStepSkipped(benchmark::State& state) {
    build();
    // Later than the start and far below the critical step: every call is skipped, and the
    // skipped-cycle count is put back so that the eleventh-cycle rule never fires.
    time_data[kCurrentTime] = time_start + 1.0;
    time_data[kTimeStep] = 1.0e-12;
    const std::int64_t before = allocations;
    for (auto _ : state) {
        thermal_control.skipped = 0;
        thermal_control.step_time = 0.0;
        thermal_step();
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = static_cast<double>(allocations - before);
}
BENCHMARK(BM_ThermalStepSkipped);

} // namespace
