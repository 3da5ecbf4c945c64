// Cost of one conduction step per heat-flux element on a 50 x 50 x 50 block of conducting linear
// hexahedra whose temperature rises along x, and of a thermal step that the sub-cycling skips;
// of the radiation exchange per stored pair and of its pair search, between two n x n plates of
// 1 mm hexahedra 2 mm apart (cut-off 5 mm); of the contact heat exchange per contact point in
// contact, between two n x n x 10 blocks pressed 5 um into each other, and of the same pass
// when no contact has a thermal function; of the *MERGE tie pass per tied node, an m x m x 1
// block tied onto the top of an n x n x 10 block (the whole top, and a small patch of a larger
// one), and of the same pass in the conducting block without ties.
// Each model is built from a generated command file by the model build of a run, one thread;
// the loops report the heap allocations of their timed iterations (none expected).
//
// Limits: heat_conduction at most 0.5 us per element (about a third of BM_SolidPasses,
// bench_solid_linear, type 2, per hexahedron and cycle); a skipped thermal_step at most 10 ns;
// radiation_exchange at most 30 ns per stored pair; contact_heat_exchange at most 100 ns per
// contact point in contact, and a scan of the contact records only without a thermal function;
// the pair search growing with the pairs found, not with the cube of the face count; the tie
// pass growing with the ties, not with the model's faces.

#include "allocation_count.hpp"
#include "deck_model.hpp"

#include "contact/contact.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "thermal/thermal.hpp"
#include "scratch_folder.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace tervane;

// The model in the pools: 1 the conducting block, 2 + n the plates, 1000 + 10 n + f the pressed
// blocks (f 1 with a thermal function).
int built = 0;

void build() {
    if (built == 1) return;
    const std::filesystem::path dir =
        tervane::bench::scratch_folder("tervane_bench_thermal");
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
    built = 1;
}

void build_plates(int n) {
    if (built == 2 + n) return;
    const std::filesystem::path dir =
        tervane::bench::scratch_folder("tervane_bench_radiation");
    std::filesystem::create_directories(dir / "out");
    const double w = 0.001 * n;
    {
        std::ofstream k(dir / "plates.k");
        k << "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n"
          << "*COMPONENT_BOX\n1, 1, " << n << ", " << n << ", 1\n0, 0, 0, " << w << ", " << w
          << ", 0.001\n*COMPONENT_BOX\n2, 2, " << n << ", " << n << ", 1\n0, 0, 0.003, " << w
          << ", " << w << ", 0.004\n"
          << "*PROP_THERMAL\n1, 0.0, 1000.0, 0.0, 0.9, 0.0, 0.8, 1\n"
          << "*MAT_ELASTIC\n1, 1000, 1.0e7, 0.0, 0, 1\n*PART\n1, 1\n*PART\n2, 1\n"
          << "*INITIAL_TEMPERATURE\n6, 1, 0, 1000.0\n*INITIAL_TEMPERATURE\n6, 2, 0, 300.0\n"
          << "*LOAD_THERMAL_RADIATION\n1\n100, 0, 300.0, 0.005\n*END\n";
    }
    bench::model_from_deck(dir / "plates.k", dir / "out");
    time_data[kCurrentTime] = 1.0e-3;
    thermal_control.step_time = 1.0e-6;
    built = 2 + n;
}

void build_blocks(int n, bool thermal) {
    if (built == 1000 + 10 * n + (thermal ? 1 : 0)) return;
    const std::filesystem::path dir =
        tervane::bench::scratch_folder("tervane_bench_contact_heat");
    std::filesystem::create_directories(dir / "out");
    const double w = 0.001 * n;
    {
        std::ofstream k(dir / "blocks.k");
        k << "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n"
          << "*COMPONENT_BOX\n1, 1, " << n << ", " << n << ", 10\n0, 0, -0.01, " << w << ", " << w
          << ", 0.0\n*COMPONENT_BOX\n2, 2, " << n << ", " << n << ", 10\n0, 0, 0.0, " << w << ", "
          << w << ", 0.01\n"
          << "*PROP_THERMAL\n1, 0.0, 400.0, 1.0e2, 0.9, 0.0, 0.0, 1\n"
          << "*MAT_ELASTIC\n1, 7850.0, 2.1e11, 0.3, 0, 1\n*PART\n1, 1\n*PART\n2, 1\n"
          << "*INITIAL_TEMPERATURE\n6, 1, 0, 400.0\n*INITIAL_TEMPERATURE\n6, 2, 0, 300.0\n"
          << "*CURVE\n3\n0.0, 1.0e4\n1.0e12, 1.0e4\n"
          << "*CONTACT\n1\nP, 1, P, 2, 0.2, 1.0e14\n0, 0, 0, 0, 0, 0, 0\n0, 0, "
          << (thermal ? 3 : 0) << ", 30.0\n*END\n";
    }
    bench::model_from_deck(dir / "blocks.k", dir / "out");
    contact_task_synchronous(true);
    time_data[kTimeStep] = 1.0e-8;
    contact_setup();
    contact_pass();
    time_data[kCurrentTime] = time_start + 1.0e-8;
    ++cycle_counter;
    // Block 1 pushed 5 um into block 2: every interface point is in contact.
    double* x = ptr(ip_node_coord);
    double* x0 = ptr(ip_node_old_coord);
    const std::int64_t block1 = std::int64_t{n + 1} * (n + 1) * 11;
    if (node_total != 2 * block1) std::abort();
    for (std::int64_t k = 0; k < block1; ++k)
        x[3 * k + 2] += 5.0e-6;
    erosion_active = 1;
    contact_setup();
    contact_pass();
    std::memcpy(x0, x, sizeof(double) * 3 * static_cast<std::size_t>(node_total));
    built = 1000 + 10 * n + (thermal ? 1 : 0);
}

// An m x m x 1 block (400 K) tied by *MERGE onto the top of an n x n x 10 block (300 K) of
// 1 mm hexahedra, the patch centred.
void build_tied(int n, int m) {
    if (built == 100000 + 100 * n + m) return;
    const std::filesystem::path dir =
        tervane::bench::scratch_folder("tervane_bench_merge_heat");
    std::filesystem::create_directories(dir / "out");
    const double w = 0.001 * n, a = 0.0005 * (n - m), b = a + 0.001 * m;
    {
        std::ofstream k(dir / "tied.k");
        k << "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n"
          << "*COMPONENT_BOX\n1, 1, " << n << ", " << n << ", 10\n0, 0, -0.01, " << w << ", " << w
          << ", 0.0\n*COMPONENT_BOX\n2, 2, " << m << ", " << m << ", 1\n" << a << ", " << a
          << ", 0.0, " << b << ", " << b << ", 0.001\n"
          << "*PROP_THERMAL\n1, 0.0, 400.0, 1.0e2, 0.9, 0.0, 0.0, 1\n"
          << "*MAT_ELASTIC\n1, 7850.0, 2.1e11, 0.3, 0, 1\n*PART\n1, 1\n*PART\n2, 1\n"
          << "*MERGE\nP, 2, P, 1\n"
          << "*INITIAL_TEMPERATURE\n6, 1, 0, 300.0\n*INITIAL_TEMPERATURE\n6, 2, 0, 400.0\n*END\n";
    }
    bench::model_from_deck(dir / "tied.k", dir / "out");
    time_data[kTimeStep] = 1.0e-8;
    time_data[kCurrentTime] = time_start + 1.0e-8;
    built = 100000 + 100 * n + m;
}

std::int64_t tied_nodes() {
    std::int64_t c = 0;
    for (std::int64_t k = 1; k <= node_total && k <= room(ip_merge_n2f); ++k)
        if (at(ip_merge_n2f, k) > 0) ++c;
    return c;
}

std::int64_t stored_pairs() {
    const std::int32_t* r = ptr(ip_radiation_idata);
    return std::int64_t{r[6]} - (r[5] - 1);
}

std::int64_t points_in_contact() {
    std::int64_t c = 0;
    for (std::int64_t p = 1; p <= contact_point_count; ++p)
        if (at(ip_csup_master, p) != 0) ++c;
    return c;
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

void BM_RadiationExchange(benchmark::State& state) {
    build_plates(static_cast<int>(state.range(0)));
    const std::int64_t pairs = stored_pairs();
    const std::int64_t before = allocations;
    for (auto _ : state) {
        radiation_exchange();
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = static_cast<double>(allocations - before);
    state.counters["pairs"] = static_cast<double>(pairs);
    state.counters["per_pair"] = benchmark::Counter(static_cast<double>(pairs),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_RadiationExchange)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_RadiationPairSearch(benchmark::State& state) {
    build_plates(static_cast<int>(state.range(0)));
    const std::int32_t first = ptr(ip_radiation_idata)[5];
    const std::int64_t before = allocations;
    for (auto _ : state) {
        std::int32_t counter = first - 1;
        radiation_pair_search(1, counter, 3);
        benchmark::DoNotOptimize(counter);
    }
    state.counters["allocations"] = static_cast<double>(allocations - before);
    state.counters["pairs"] = static_cast<double>(stored_pairs());
    state.counters["faces"] = static_cast<double>(ptr(ip_radiation_idata)[2]);
    state.counters["per_pair"] = benchmark::Counter(static_cast<double>(stored_pairs()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_RadiationPairSearch)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_ContactHeatExchange(benchmark::State& state) {
    build_blocks(static_cast<int>(state.range(0)), true);
    const std::int64_t touching = points_in_contact();
    if (touching == 0) {
        state.SkipWithError("no contact point in contact");
        return;
    }
    const std::int64_t before = allocations;
    for (auto _ : state) {
        contact_heat_exchange();
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = static_cast<double>(allocations - before);
    state.counters["in_contact"] = static_cast<double>(touching);
    state.counters["per_point"] = benchmark::Counter(static_cast<double>(touching),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_ContactHeatExchange)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_ContactHeatWithoutFunction(benchmark::State& state) {
    build_blocks(20, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(contact_heat_exchange());
}
BENCHMARK(BM_ContactHeatWithoutFunction);

void BM_MergeHeatExchange(benchmark::State& state) {
    build_tied(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::int64_t tied = tied_nodes();
    if (tied == 0 || thermal_control.heat_flux_elements <= 0) {
        state.SkipWithError("no conducting tie");
        return;
    }
    const std::int64_t before = allocations;
    for (auto _ : state) {
        merge_heat_exchange(false);
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = static_cast<double>(allocations - before);
    state.counters["tied"] = static_cast<double>(tied);
    state.counters["faces"] = face_total;
    state.counters["per_tie"] = benchmark::Counter(static_cast<double>(tied),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_MergeHeatExchange)->Args({20, 20})->Args({60, 4})->Unit(benchmark::kMicrosecond);

void BM_MergeHeatWithoutTies(benchmark::State& state) {
    build();
    const std::int64_t before = allocations;
    for (auto _ : state) {
        merge_heat_exchange(false);
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = static_cast<double>(allocations - before);
    state.counters["faces"] = face_total;
}
BENCHMARK(BM_MergeHeatWithoutTies)->Unit(benchmark::kMicrosecond);

} // namespace
