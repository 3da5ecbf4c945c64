// The contact work of a cycle on two blocks of linear hexahedra (n x n x 10 elements of 1 mm
// each, n = 10, 20, 40) pressed together over their n x n faces: the set-up without and with
// the candidate search, the pass, and the element phases of the same model for comparison.
// The model is built from a generated command file by the model build of a run.

#include "deck_model.hpp"

#include "contact/contact.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "solver/element_phases.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace tervane;

// How the blocks meet: block 1 pressed 5 um into block 2 (every interface point in contact),
// the two only touching (block 2's first layer squeezed by the same 5 um instead, so that the
// interface points touch without penetrating and test their candidates every cycle), or block 2
// 5 mm above block 1, so that no point is near a target.
enum class Meet { pressed, touching, apart };

int built = 0; // 3 n + the Meet of the model in the pools

void build(int n, Meet meet = Meet::pressed) {
    const bool apart = meet == Meet::apart;
    if (built == 3 * n + static_cast<int>(meet)) return;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tervane_bench_contact_" + std::to_string(n));
    std::filesystem::create_directories(dir / "out");
    const double w = 0.001 * n;
    {
        std::ofstream k(dir / "blocks.k");
        k << "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n"
          << "*COMPONENT_BOX\n1, 1, " << n << ", " << n << ", 10\n0, 0, -0.01, " << w << ", "
          << w << ", 0.0\n"
          << "*COMPONENT_BOX\n2, 2, " << n << ", " << n << ", 10\n0, 0, " << (apart ? 0.005 : 0.0)
          << ", " << w << ", " << w << ", " << (apart ? 0.015 : 0.01) << "\n"
          << "*MAT_ELASTIC\n1, 7850.0, 2.1e11, 0.3\n*PART\n1, 1\n*PART\n2, 1\n"
          << "*CONTACT\n1\nP, 1, P, 2, 0.2, 1.0e14\n*END\n";
    }
    bench::model_from_deck(dir / "blocks.k", dir / "out");
    contact_task_synchronous(true);
    time_data[kTimeStep] = 1.0e-8;

    // First cycle: the offsets of the untouched faces. Then block 1 is pushed 5 um into
    // block 2 and the cycles after it find every interface point in contact.
    contact_setup();
    contact_pass();
    time_data[kCurrentTime] = time_start + 1.0e-8;
    ++cycle_counter;
    double* x = ptr(ip_node_coord);
    double* x0 = ptr(ip_node_old_coord);
    // Block 1's nodes come first; block 2's bottom nodes lie at the height of block 1's top.
    const std::int64_t block1 = std::int64_t{n + 1} * (n + 1) * 11;
    if (node_total != 2 * block1) std::abort();
    for (std::int64_t k = 0; k < node_total; ++k)
        if (meet == Meet::touching ? x[3 * k + 2] <= 1.0e-9 : k < block1) x[3 * k + 2] += 5.0e-6;
    erosion_active = 1;
    contact_setup();
    contact_pass();
    // No motion from here on: no cycle uses up the search margin.
    std::memcpy(x0, x, sizeof(double) * 3 * static_cast<std::size_t>(node_total));
    built = 3 * n + static_cast<int>(meet);
}

std::int64_t in_contact() {
    std::int64_t c = 0;
    for (std::int64_t p = 1; p <= contact_point_count; ++p)
        if (at(ip_csup_pene, p) > 0.0f) ++c;
    return c;
}

void BM_SetupWithoutSearch(benchmark::State& state) {
    build(static_cast<int>(state.range(0)));
    for (auto _ : state) contact_setup();
    state.SetItemsProcessed(state.iterations() * contact_point_count);
    state.counters["points"] = static_cast<double>(contact_point_count);
}
BENCHMARK(BM_SetupWithoutSearch)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_SetupWithSearch(benchmark::State& state) {
    build(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        erosion_active = 1;
        contact_setup();
    }
    state.SetItemsProcessed(state.iterations() * contact_point_count);
    state.counters["points"] = static_cast<double>(contact_point_count);
}
BENCHMARK(BM_SetupWithSearch)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_Pass(benchmark::State& state) {
    build(static_cast<int>(state.range(0)));
    contact_setup();
    for (auto _ : state) contact_pass();
    state.SetItemsProcessed(state.iterations() * contact_point_count);
    state.counters["points"] = static_cast<double>(contact_point_count);
    state.counters["in_contact"] = static_cast<double>(in_contact());
}
BENCHMARK(BM_Pass)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

// The blocks only touching: most interface points are not in contact but at distance 0, so they
// test their candidates every cycle.
void BM_PassTouching(benchmark::State& state) {
    build(static_cast<int>(state.range(0)), Meet::touching);
    contact_setup();
    for (auto _ : state) contact_pass();
    state.SetItemsProcessed(state.iterations() * contact_point_count);
    state.counters["points"] = static_cast<double>(contact_point_count);
    state.counters["in_contact"] = static_cast<double>(in_contact());
}
BENCHMARK(BM_PassTouching)->Arg(40)->Unit(benchmark::kMicrosecond);

// The pair kernel alone on every pair in steady contact; per pair, to set beside the element
// phases' time per element (one integration point each).
void BM_ContactPointForce(benchmark::State& state) {
    build(static_cast<int>(state.range(0)));
    contact_setup();
    contact_pass();
    std::int64_t pairs = 0;
    for (auto _ : state) pairs = contact_held_pairs_evaluate();
    state.SetItemsProcessed(state.iterations() * pairs);
    state.counters["pairs"] = static_cast<double>(pairs);
    state.counters["per_pair"] = benchmark::Counter(
        static_cast<double>(pairs), benchmark::Counter::kIsIterationInvariantRate |
                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_ContactPointForce)->Arg(40)->Unit(benchmark::kMicrosecond);

// Every point far from any target: what the traversal costs a point out of contact.
void BM_PassApart(benchmark::State& state) {
    build(static_cast<int>(state.range(0)), Meet::apart);
    contact_setup();
    for (auto _ : state) contact_pass();
    state.SetItemsProcessed(state.iterations() * contact_point_count);
    state.counters["points"] = static_cast<double>(contact_point_count);
    state.counters["in_contact"] = static_cast<double>(in_contact());
}
BENCHMARK(BM_PassApart)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_ElementPhases(benchmark::State& state) {
    build(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        solid_strains_rotations();
        solid_strains_post();
        stress_update();
        solid_forces();
    }
    const std::int64_t elements = 2 * state.range(0) * state.range(0) * 10;
    state.SetItemsProcessed(state.iterations() * elements);
    state.counters["per_element"] = benchmark::Counter(
        static_cast<double>(elements), benchmark::Counter::kIsIterationInvariantRate |
                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_ElementPhases)->Arg(40)->Unit(benchmark::kMicrosecond);

} // namespace
