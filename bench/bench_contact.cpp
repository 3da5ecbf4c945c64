// The contact work of a cycle on two blocks of linear hexahedra (n x n x 10 elements of 1 mm
// each, n = 10, 20, 40) pressed together over their n x n faces: the set-up without and with
// the candidate search, the pass, and the element phases of the same model for comparison.
// The model is built from a generated command file by the model build of a run.

#include "allocation_count.hpp"
#include "deck_model.hpp"

#include "contact/contact.hpp"
#include "contact/rigid_shapes.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "loads/force_interaction.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "solver/element_phases.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
          << "*COMPONENT_BOX\n1, 1, " << n << ", " << n << ", 10\n0, 0, -0.01, " << w << ", " << w
          << ", 0.0\n"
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
    for (auto _ : state)
        contact_setup();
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
    for (auto _ : state)
        contact_pass();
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
    for (auto _ : state)
        contact_pass();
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
    for (auto _ : state)
        pairs = contact_held_pairs_evaluate();
    state.SetItemsProcessed(state.iterations() * pairs);
    state.counters["pairs"] = static_cast<double>(pairs);
    state.counters["per_pair"] = benchmark::Counter(static_cast<double>(pairs),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_ContactPointForce)->Arg(40)->Unit(benchmark::kMicrosecond);

// Every point far from any target: what the traversal costs a point out of contact.
void BM_PassApart(benchmark::State& state) {
    build(static_cast<int>(state.range(0)), Meet::apart);
    contact_setup();
    for (auto _ : state)
        contact_pass();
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
        static_cast<double>(elements),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ElementPhases)->Arg(40)->Unit(benchmark::kMicrosecond);

// Rigid-shape contact on n^3 external nodes (a lattice of 1 mm pitch), with one cylinder of
// radius 2 mm along x through the middle of the lattice: the grid, the box walk and the
// pushes. Reported per external node and per node in the shape's box.
void BM_RigidShapeContact(benchmark::State& state) {
    const std::int32_t m = static_cast<std::int32_t>(state.range(0));
    const std::int32_t n = m * m * m;
    std::vector<double> x(3 * static_cast<std::size_t>(n)), mass(static_cast<std::size_t>(n), 1e-3);
    std::vector<std::int32_t> ext(static_cast<std::size_t>(n), 1);
    for (std::int32_t k = 0; k < m; ++k)
        for (std::int32_t j = 0; j < m; ++j)
            for (std::int32_t i = 0; i < m; ++i) {
                double* p = x.data() + 3 * (std::int64_t{i} + m * (j + std::int64_t{m} * k));
                p[0] = 0.001 * i, p[1] = 0.001 * j + 0.0003, p[2] = 0.001 * k + 0.0007;
            }
    std::vector<std::int32_t> idata(100, 0), ptr_cells(1001), buk(static_cast<std::size_t>(n));
    std::vector<double> rdata(100, 0.0);
    idata[0] = 5;
    const double c = 0.0005 * (m - 1);
    rdata[0] = -0.001, rdata[1] = c, rdata[2] = c;
    rdata[3] = 0.001 * m, rdata[4] = c, rdata[5] = c;
    rdata[6] = rdata[7] = 0.002, rdata[8] = 0.5;
    std::vector<float> force(3 * static_cast<std::size_t>(n), 0.0f);
    std::int64_t pushed = 0;
    const std::int64_t before = allocations.load();
    for (auto _ : state) {
        pushed = rigid_shape_forces(n, x.data(), mass.data(), ext.data(), nullptr, 1, idata.data(),
                                    rdata.data(), 1e-7, force.data(), ptr_cells.data(), buk.data());
        benchmark::DoNotOptimize(force.data());
    }
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
    // Nodes in the shape's box: x over the whole lattice, y and z within 2 mm of the axis.
    std::int64_t boxed = 0;
    for (std::int32_t k = 0; k < n; ++k)
        boxed += std::fabs(x[3 * k + 1] - c) <= 0.002 && std::fabs(x[3 * k + 2] - c) <= 0.002;
    state.counters["pushed"] = static_cast<double>(pushed);
    state.counters["in_box"] = static_cast<double>(boxed);
    state.counters["per_node"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_RigidShapeContact)->Arg(20)->Arg(50)->Unit(benchmark::kMicrosecond);

// Force interaction between two blocks of n x n x 10 elements, every element of block 1 paired
// with the nearest of block 2: the forces of a cycle, per pair.
void BM_ForceInteract(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tervane_bench_interact_" + std::to_string(n));
    std::filesystem::create_directories(dir / "out");
    const double w = 0.001 * n;
    {
        std::ofstream k(dir / "interact.k");
        k << "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n"
          << "*COMPONENT_BOX\n1, 1, " << n << ", " << n << ", 10\n0, 0, -0.01, " << w << ", " << w
          << ", 0.0\n*COMPONENT_BOX\n2, 2, " << n << ", " << n << ", 10\n0, 0, 0.005, " << w << ", "
          << w << ", 0.015\n*MAT_ELASTIC\n1, 7850.0, 2.1e11, 0.3\n*PART\n1, 1\n"
          << "*PART\n2, 1\n*CURVE\n1\n0, 1\n1, 1\n*LOAD_FORCE_INTERACT\n1\nP, 1, P, 2, 1, 0, 0, 1\n"
          << "*END\n";
    }
    bench::model_from_deck(dir / "interact.k", dir / "out");
    built = 0;
    echo_enabled = 0;
    const std::int64_t pairs = 10 * std::int64_t{n} * n;
    const std::int64_t before = allocations.load();
    for (auto _ : state) {
        force_interact_apply();
        benchmark::DoNotOptimize(ptr(ip_node_eforce));
    }
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
    state.counters["per_pair"] = benchmark::Counter(static_cast<double>(pairs),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_ForceInteract)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

} // namespace
