// The cycle's glue line, glue surface and spot weld forces per point, on two blocks of linear
// hexahedra (40 x 40 x 2 elements of 1 mm each) 0.1 mm apart, the upper one lifted by 1 um so
// that every point carries an elastic force: a glue surface over the whole interface (one point
// per node), a glue line running to and fro across it (one point per 0.5 mm), and a spot weld at
// the centre of every element face of the interface. The model is built from a generated
// command file by the model build of a run, one thread.
//
// Limit: each kernel per point at most 0.2 x BM_SolidPasses (bench_solid_linear, type 2, pass 0)
// per hexahedron and cycle, measured in the same session.

#include "deck_model.hpp"

#include "connectors/bonds.hpp"
#include "core/named_arrays.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "scratch_folder.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace tervane;

constexpr int kCells = 40;

bool built = false;

void build() {
    if (built) return;
    const std::filesystem::path dir =
        tervane::bench::scratch_folder("tervane_bench_glue_weld");
    std::filesystem::create_directories(dir / "out");
    const double w = 0.001 * kCells;
    {
        std::ofstream k(dir / "blocks.k");
        k << "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n"
          << "*COMPONENT_BOX\n1, 1, " << kCells << ", " << kCells << ", 2\n0, 0, -0.002, " << w
          << ", " << w << ", 0.0\n"
          << "*COMPONENT_BOX\n2, 2, " << kCells << ", " << kCells << ", 2\n0, 0, 0.0001, " << w
          << ", " << w << ", 0.0021\n"
          << "*MAT_ELASTIC\n1, 7850.0, 2.1e11, 0.3\n*PART\n1, 1\n*PART\n2, 1\n";
        const char* glue = "0.0002, 1200.0, 1.0e9, 0.3, 2.0e7, 2.0e7, 1000.0, 1000.0\n";
        k << "*CONNECTOR_GLUE_SURFACE\n1\n6, 1, 6, 2, 0.0005\n" << glue;
        // To and fro across the interface, 0.5 mm between the runs.
        k << "*PATH\n1\n";
        for (int j = 0; j < 2 * kCells; ++j) {
            const double y = 0.00025 + 0.0005 * j;
            const double a = j % 2 == 0 ? 0.00025 : w - 0.00025;
            k << a << ", " << y << ", 0.00005\n" << w - a << ", " << y << ", 0.00005\n";
        }
        k << "*CONNECTOR_GLUE_LINE\n1\n6, 1, 6, 2, 1, 0.0005, 0.0005, 0.0005\n" << glue << "0\n";
        k << "*TABLE\n1, 4\n";
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i)
                k << 1 + i + kCells * j << ", " << 0.0005 + 0.001 * i << ", " << 0.0005 + 0.001 * j
                  << ", 0.00005\n";
        k << "*CONNECTOR_SPOT_WELD\n1, 2\n0, 0, 1, 0.0005, 0, 0, 0, 0\n"
          << "0.0005, 0.0005, 1.0e-6, 1.0e6, 1000.0, 1000.0, 1.0, 1.0\n*END\n";
    }
    bench::model_from_deck(dir / "blocks.k", dir / "out");
    // Lift the upper block: every glue and weld point opens by 1 um.
    double* x = ptr(ip_node_coord);
    for (std::int64_t n = 0; n < node_total; ++n)
        if (x[3 * n + 2] > 0.00005) x[3 * n + 2] += 1.0e-6;
    built = true;
}

std::int64_t last_minus_first(NamedArray<Pool::i> records, std::int32_t count) {
    std::int64_t n = 0;
    for (std::int32_t r = 0; r < count; ++r)
        n += std::int64_t{at(records, 100 * std::int64_t{r} + 3)} -
             at(records, 100 * std::int64_t{r} + 2) + 1;
    return n;
}

template <class Kernel>
void run_points(benchmark::State& state, Kernel kernel, std::int64_t points) {
    if (points <= 0) {
        state.SkipWithError("no points");
        return;
    }
    for (auto _ : state) {
        kernel();
        benchmark::ClobberMemory();
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["per_point"] = benchmark::Counter(static_cast<double>(points),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_GlueLineForces(benchmark::State& state) {
    build();
    run_points(state, glue_line_forces, last_minus_first(ip_glue_line_idata, 1));
}
BENCHMARK(BM_GlueLineForces)->Unit(benchmark::kMicrosecond);

void BM_GlueSurfaceForces(benchmark::State& state) {
    build();
    run_points(state, glue_surface_forces, last_minus_first(ip_glue_surf_idata, 1));
}
BENCHMARK(BM_GlueSurfaceForces)->Unit(benchmark::kMicrosecond);

void BM_SpotWeldForces(benchmark::State& state) {
    build();
    run_points(state, spot_weld_forces, last_minus_first(ip_sw_idata, spot_weld_count));
}
BENCHMARK(BM_SpotWeldForces)->Unit(benchmark::kMicrosecond);

} // namespace
