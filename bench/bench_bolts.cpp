// The cycle's bolt forces of *BOLT_FAILURE per bolt surface node: 16 bolts of 4 x 4 x 20 linear
// hexahedra (1 mm each) in one part, every surface node carrying a contact force, limits that
// never fail a bolt. The model is built from a generated command file by the model build of a
// run, one thread.
//
// Limit: bolt_failure_output per bolt node at most 0.05 x BM_SolidPasses (bench_solid_linear,
// type 2, pass 0) per hexahedron and cycle, measured in the same session.

#include "deck_model.hpp"

#include "connectors/bolts.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "scratch_folder.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using namespace tervane;

bool built = false;

void build() {
    if (built) return;
    const std::filesystem::path dir =
        tervane::bench::scratch_folder("tervane_bench_bolts");
    std::filesystem::create_directories(dir / "out");
    {
        std::ofstream k(dir / "bolts.k");
        k << "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n";
        for (int b = 0; b < 16; ++b) {
            const double x = 0.01 * (b % 4), y = 0.01 * (b / 4);
            k << "*COMPONENT_BOX\n"
              << b + 1 << ", 1, 4, 4, 20\n"
              << x << ", " << y << ", 0.0, " << x + 0.004 << ", " << y + 0.004 << ", 0.02\n";
        }
        k << "*MAT_ELASTIC\n1, 7850.0, 2.1e11, 0.3\n*PART\n1, 1\n*TABLE\n1, 4\n";
        for (int b = 0; b < 16; ++b)
            k << b + 1 << ", " << 0.01 * (b % 4) + 0.002 << ", " << 0.01 * (b / 4) + 0.002
              << ", 0.01\n";
        k << "*BOLT_FAILURE\n1\n1, 1, 1.0e20, 1.0e20, 1.0e20\n*END\n";
    }
    bench::model_from_deck(dir / "bolts.k", dir / "out");
    const std::int64_t n = node_total;
    if (room(ip_csup_force) < 3 * n) db_resize(ip_csup_force, 0, 3 * n - room(ip_csup_force));
    float* f = ptr(ip_csup_force);
    const double* x = ptr(ip_node_coord);
    // Pulled apart along the axis and sheared across the middle.
    for (std::int64_t j = 0; j < n; ++j) {
        const double z = x[3 * j + 2];
        f[3 * j] = static_cast<float>(z < 0.01 ? 1.0 : -1.0);
        f[3 * j + 1] = static_cast<float>(0.1 * std::sin(1000.0 * z));
        f[3 * j + 2] = static_cast<float>(z < 0.01 ? -2.0 : 2.0);
    }
    // No text rows: only the cycle's work.
    time_data[kTextInterval] = 1.0e20;
    time_data[kEndTime] = 1.0e20;
    built = true;
}

void BM_BoltFailureOutput(benchmark::State& state) {
    build();
    const std::int64_t nodes = at(ip_bforce_nptr, failing_bolt_count + 1) - 1;
    if (nodes <= 0) {
        state.SkipWithError("no bolt nodes");
        return;
    }
    for (auto _ : state) {
        bolt_failure_output();
        benchmark::ClobberMemory();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["per_node"] = benchmark::Counter(static_cast<double>(nodes),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_BoltFailureOutput)->Unit(benchmark::kMicrosecond);

} // namespace
