// The regression of propellant grains without a CFD domain: one grain of 40 x 40 x 40 linear
// hexahedra (9,602 surface nodes), built from a generated command file by the model build of
// a run, one thread. BM_PowderShapeStep is one cycle of the regression: the grain's volume and
// burning area over its 64,000 elements and the move of every surface node. allocs_per_call
// counts heap allocations in the timed loop.
//
// Limit: the step per grain surface node at most 1 x BM_FaceLoad4Tabulated (bench_face_load)
// per face. The coupled update is not built, so its bench is not here.

#include "allocation_count.hpp"
#include "deck_model.hpp"

#include "cfd/powder_burn.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "elements/external_faces.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace tervane;

constexpr double kSurfaceNodes = 41.0 * 41.0 * 41.0 - 39.0 * 39.0 * 39.0;
bool built = false;

void build() {
    if (built) return;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "tervane_bench_powder";
    std::filesystem::create_directories(dir / "out");
    {
        std::ofstream k(dir / "grain.k");
        k << "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-6, 0.9, 0, 1.0e-6\n*OUTPUT\n1.0, 1.0, 1.0\n"
          << "*COMPONENT_BOX\n1, 1, 40, 40, 40\n0, 0, 0, 0.04, 0.04, 0.04\n"
          << "*MAT_POWDER_BURN\n1, 1600, 0, 0.3\n*PART\n1, 1\n*END\n";
    }
    bench::model_from_deck(dir / "grain.k", dir / "out");
    external_faces_compute(0);
    built = true;
}

void BM_PowderShapeStep(benchmark::State& state) {
    build();
    time_data[kTimeStep] = 1.0e-9; // tiny moves: the geometry stays the grain's
    time_data[kSinceText] = 0.0;
    time_data[kTextInterval] = 1.0;
    allocations = 0;
    for (auto _ : state) {
        powder_burn_shape_step();
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(allocations) /
                                                           static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSurfaceNodes));
}

} // namespace

BENCHMARK(BM_PowderShapeStep);
