// The regression of propellant grains without a CFD domain: one grain of 40 x 40 x 40 linear
// hexahedra (9,602 surface nodes), built from a generated command file by the model build of
// a run, one thread. BM_PowderShapeStep is one cycle of the regression: the grain's volume and
// burning area over its 64,000 elements and the move of every surface node. allocs_per_call
// counts heap allocations in the timed loop.
//
// BM_PowderCfdGrains is one coupled update of the same grain, lit by an ignition sphere, inside
// a closed air box of 1 cm cells: mass balance and element pass, global burn, every surface
// node's regression direction and move, the gas spread over its 9,600 burning faces.
//
// Limits: the regression per grain surface node at most 1 x BM_FaceLoad4Tabulated
// (bench_face_load) per face; the coupled update per burning face at most 2 x it.

#include "allocation_count.hpp"
#include "deck_model.hpp"

#include "cfd/powder_burn.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "elements/external_faces.hpp"
#include "scratch_folder.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace tervane;

constexpr double kSurfaceNodes = 41.0 * 41.0 * 41.0 - 39.0 * 39.0 * 39.0;
constexpr double kSurfaceFaces = 6.0 * 40.0 * 40.0;
int built = 0; // 1 the grain alone, 2 the grain in air

void build(int which) {
    if (built == which) return;
    const std::filesystem::path dir =
        tervane::bench::scratch_folder("tervane_bench_powder");
    std::filesystem::create_directories(dir / "out");
    {
        std::ofstream k(dir / "grain.k");
        k << "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-6, 0.9, 0, 1.0e-6\n*OUTPUT\n1.0, 1.0, 1.0\n"
          << "*COMPONENT_BOX\n1, 1, 40, 40, 40\n0, 0, 0, 0.04, 0.04, 0.04\n";
        if (which == 2)
            k << "*CFD_DOMAIN\n1, 1\n0, 0, 0.01, 0, 0, 0, 0, 1\n"
              << "-0.02, -0.02, -0.02, 0.06, 0.06, 0.06, 0\n1, 1, 1, 1, 1, 1\n0, 0, 0\n"
              << "*GEOMETRY_BOX\n1\n-0.02, -0.02, -0.02, 0.06, 0.06, 0.06\n"
              << "*CFD_GAS\n1\n-1, 1, 0\n1.2, 1.4, 1.0e5, 0, 0, 0, 0, 0\n"
              << "0, 0, 0, 0, 0, 0, 0, 0\n0, 0, 0, 0, 0, 0, 0, 0\n"
              << "*CURVE\n3\n0, 1.0\n1.0, 1.0\n"
              << "*POWDER_BURN_IGNITE\n1\n0, 0, 0, 0, 0.001, 600, 1.0, 0\n"
              << "*MAT_POWDER_BURN\n1, 1600, 0, 0.3\n"
              << "800, 1.25, 4.0e6, 1.0e-3, 3, 1.0e20, 1.0e20, 0\n*GPU\n0, 0, 0, 0, 1\n";
        else
            k << "*MAT_POWDER_BURN\n1, 1600, 0, 0.3\n";
        k << "*PART\n1, 1\n*END\n";
    }
    bench::model_from_deck(dir / "grain.k", dir / "out");
    external_faces_compute(0);
    built = which;
}

void BM_PowderShapeStep(benchmark::State& state) {
    build(1);
    time_data[kTimeStep] = 1.0e-9; // tiny moves: the geometry stays the grain's
    time_data[kSinceText] = 0.0;
    time_data[kTextInterval] = 1.0;
    powder_burn_shape_step(); // the first step sizes the element volume list
    allocations = 0;
    for (auto _ : state) {
        powder_burn_shape_step();
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(allocations) /
                                                           static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSurfaceNodes));
}

void BM_PowderCfdGrains(benchmark::State& state) {
    build(2);
    time_data[kTimeStep] = 1.0e-9;
    time_data[kSinceText] = 0.0;
    time_data[kTextInterval] = 1.0;
    powder_burn_cfd_grains(); // the first update sizes the face list
    allocations = 0;
    for (auto _ : state) {
        powder_burn_cfd_grains();
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(allocations) /
                                                           static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSurfaceFaces));
}

} // namespace

BENCHMARK(BM_PowderShapeStep);
BENCHMARK(BM_PowderCfdGrains);
