// The per-cycle cost of element activation on a block of 20 x 20 x 20 linear hexahedra, every
// element in one activation record: the end-of-cycle update plus the cycle's brackets (five
// hide/show pairs and the two stress factors of the stress update). Soft records that are held
// inactive are the dear case (flags toggled, stresses scaled twice); hard records whose
// elements are present only test their conditions. The model is built by the model build of a
// run from a generated command file, one thread; the loops report their heap allocations (none
// expected).
//
// Limit: per record at most 0.05 x BM_SolidPasses (bench_solid_linear, type 2, pass 0) per
// hexahedron and cycle, measured in the same session.

#include "allocation_count.hpp"
#include "deck_model.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "fracture/element_activation.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace tervane;

std::string built;

void build(const std::string& activation) {
    if (built == activation) return;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "tervane_bench_fracture";
    std::filesystem::create_directories(dir / "out");
    {
        std::ofstream k(dir / "activation.k");
        k << "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n"
          << "*COMPONENT_BOX\n1, 1, 20, 20, 20\n0, 0, 0, 0.2, 0.2, 0.2\n"
          << "*MAT_ELASTIC\n1, 7850.0, 2.1e11, 0.3\n*PART\n1, 1\n"
          << "*ACTIVATE_ELEMENT\n"
          << activation << "\n0, 0\n*END\n";
    }
    bench::model_from_deck(dir / "activation.k", dir / "out");
    // Before the first cycle: soft records become inactive, hard ones stay present.
    time_data[kCurrentTime] = time_start;
    element_activation_update();
    time_data[kCurrentTime] = time_start + 1.0e-6;
    built = activation;
}

void activation_cycle() {
    element_activation_set_status(1);
    element_activation_set_status(2);
    element_activation_factor(2);
    element_activation_factor(1);
    for (int k = 0; k < 4; ++k) {
        element_activation_set_status(1);
        element_activation_set_status(2);
    }
    element_activation_update();
}

void run(benchmark::State& state, const std::string& activation) {
    build(activation);
    const std::int64_t before = allocations;
    for (auto _ : state) {
        activation_cycle();
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = static_cast<double>(allocations - before);
    state.counters["per_record"] = benchmark::Counter(
        static_cast<double>(activation_record_count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Held inactive until t = 1e10, stresses at 1 %.
void BM_ActivationSoftInactive(benchmark::State& state) {
    run(state, "1, P, 1, 1.0e10, 0, 0.01");
}
BENCHMARK(BM_ActivationSoftInactive)->Unit(benchmark::kMicrosecond);

// Present from the start, never deactivated.
void BM_ActivationHardPresent(benchmark::State& state) {
    run(state, "1, P, 1, 0, 0, 0");
}
BENCHMARK(BM_ActivationHardPresent)->Unit(benchmark::kMicrosecond);

} // namespace
