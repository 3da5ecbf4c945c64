// Detonation lighting times of a 30 x 30 x 30 block of linear hexahedra of explosive JWL
// (0.3 m cube, 29,791 corner nodes) lit at a corner: the whole set-up computation of the
// command (grid, obstacle set, direct pass, point times) and the path test alone, from the
// detonation point to every node in turn. The model is built from a generated command file
// by the model build of a run, one thread. allocs_per_test counts heap allocations inside the
// timed path-test loop.
//
// Limit: a path test at most 20 times BM_ContainsPointInside (bench_point_location).

#include "allocation_count.hpp"
#include "deck_model.hpp"

#include "cfd/detonation.hpp"
#include "core/named_arrays.hpp"
#include "scratch_folder.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using namespace tervane;

bool built = false;

void build() {
    if (built) return;
    const std::filesystem::path dir =
        tervane::bench::scratch_folder("tervane_bench_detonation");
    std::filesystem::create_directories(dir / "out");
    {
        std::ofstream k(dir / "detonation.k");
        k << "*GPU\n0, 1\n*UNIT_SYSTEM\nSI\n*TIME\n1.0e-6\n*OUTPUT\n1.0, 1.0, 1.0\n"
          << "*COMPONENT_BOX\n1, 1, 30, 30, 30\n0.0, 0.0, 0.0, 0.3, 0.3, 0.3\n"
          << "*MAT_EXPLOSIVE_JWL\n1, 1630, 8.0e9, 0.3, 0, 0, 0\n5.0e6, 5.0e6, 20, 0, 0, 0, 0, 0\n"
          << "3.712e11, 3.231e9, 4.15, 0.95, 0.30, 7.0e9, 8000, 0\n*PART\n1, 1\n"
          << "*DETONATION\n1\n6, 1, 0, 0, 0, 0, 0, 0\n0\n*END\n";
    }
    bench::model_from_deck(dir / "detonation.k", dir / "out");
    built = true;
}

void BM_DetonationSetup(benchmark::State& state) {
    build();
    for (auto _ : state) {
        detonation_lighting_times(0, 0);
        benchmark::ClobberMemory();
    }
    state.counters["nodes"] = 29791;
}
BENCHMARK(BM_DetonationSetup)->Unit(benchmark::kMillisecond);

void BM_DetonationPathTest(benchmark::State& state) {
    build();
    std::vector<std::int32_t> nodes;
    DetonationGrid g;
    detonation_region_grid(1, nodes, g);
    const double p[3] = {0.0, 0.0, 0.0};
    const double* x = ptr(ip_node_coord);
    std::vector<double> dirs(3 * nodes.size());
    for (std::size_t j = 0; j < nodes.size(); ++j) {
        const double* xn = x + 3 * (nodes[j] - 1);
        const double d = std::sqrt(xn[0] * xn[0] + xn[1] * xn[1] + xn[2] * xn[2]);
        for (int k = 0; k < 3; ++k)
            dirs[3 * j + k] = d > 0.0 ? xn[k] / d : 0.0;
    }
    std::size_t j = 0;
    std::int64_t blocked = 0;
    allocations = 0;
    for (auto _ : state) {
        blocked += detonation_path_blocked(nodes[j], 0, p, &dirs[3 * j], g) ? 1 : 0;
        if (++j == nodes.size()) j = 0;
    }
    state.counters["allocs_per_test"] = benchmark::Counter(static_cast<double>(allocations.load()),
                                                           benchmark::Counter::kAvgIterations);
    state.counters["blocked"] = static_cast<double>(blocked);
}
BENCHMARK(BM_DetonationPathTest);

} // namespace
