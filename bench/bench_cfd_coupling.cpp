// The gas loading the structure: a plate of 70 x 70 linear hexahedra (10,080 external faces)
// across a 64^3 grid of gas, built from a generated command file by the model build of a run,
// one thread. BM_CouplingNodalForces is a cycle without a CFD advance (nodal forces and part
// sums from the kept face pressures), BM_CouplingFacePass one with it (face pressures from 4
// sample points per face, and the nodal forces), BM_Blocking a rebuild of the cell blocking
// (8 sample points per element). allocs_per_call counts heap allocations in the timed loop.
//
// Limits: nodal forces per face at most 0.5 x BM_FaceLoad4Tabulated (bench_face_load), the
// face pass per sample point at most 3 x it, blocking per sample point at most 0.5 x
// BM_ContainsPointInside (bench_point_location).

#include "allocation_count.hpp"
#include "deck_model.hpp"

#include "cfd/cfd_coupling.hpp"
#include "core/named_arrays.hpp"
#include "elements/external_faces.hpp"
#include "scratch_folder.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace tervane;

// The two large faces of each element take 2 x 2 sample points, the 280 rim faces one.
constexpr double kFaces = 10080, kFaceSamples = 4 * 9800 + 280, kBlockSamples = 8 * 4900;
bool built = false;

void build() {
    if (built) return;
    const std::filesystem::path dir =
        tervane::bench::scratch_folder("tervane_bench_cfd_coupling");
    std::filesystem::create_directories(dir / "out");
    {
        std::ofstream k(dir / "plate.k");
        k << "*GPU\n0, 0, 0, 0, 1\n*UNIT_SYSTEM\nSI\n*TIME\n1.0e-6\n*OUTPUT\n1.0, 1.0, 1.0\n"
          << "*CFD_DOMAIN\n1, 1\n0, 0, 0.015625, 0, 1, 0, 0, 1\n0, 0, 0, 1.0, 1.0, 1.0, 0\n"
          << "1, 1, 1, 1, 1, 1\n0, 0, 0\n*GEOMETRY_BOX\n1\n0, 0, 0, 1.0, 1.0, 1.0\n"
          << "*CFD_GAS\n1\n-1, 1, 0\n2.4, 1.4, 5.0e5, 0, 0, 0, 0, 0\n0, 0, 0, 0, 0, 0, 0, 0\n"
          << "0, 0, 0, 0, 0, 0, 0, 0\n*COMPONENT_BOX\n1, 1, 70, 70, 1\n"
          << "0.1, 0.1, 0.5, 0.9, 0.9, 0.51\n*MAT_ELASTIC\n1, 7850, 2.1e11, 0.3\n*PART\n1, 1\n"
          << "*CFD_STRUCTURE_INTERACTION\n1, 0, 0\n6, 1, 0, 0, 0, 0, 0, 0\n0\n*END\n";
    }
    bench::model_from_deck(dir / "plate.k", dir / "out");
    external_faces_compute(0);
    built = true;
}

void coupling_calls(benchmark::State& state, std::int32_t advanced) {
    build();
    at(ip_cfd_idata, 29) = 1;
    cfd_structure_coupling(); // pressures on the faces
    allocations = 0;
    for (auto _ : state) {
        at(ip_cfd_idata, 29) = advanced;
        cfd_structure_coupling();
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(allocations.load()),
                                                           benchmark::Counter::kAvgIterations);
    state.counters["faces"] = static_cast<double>(at(ip_cfd_idata, 6));
}

void BM_CouplingNodalForces(benchmark::State& state) {
    coupling_calls(state, 0);
    state.counters["ns_per_face"] = benchmark::Counter(
        kFaces, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CouplingNodalForces)->Unit(benchmark::kMicrosecond);

void BM_CouplingFacePass(benchmark::State& state) {
    coupling_calls(state, 1);
    state.counters["ns_per_sample"] = benchmark::Counter(
        kFaceSamples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CouplingFacePass)->Unit(benchmark::kMicrosecond);

void BM_Blocking(benchmark::State& state) {
    build();
    allocations = 0;
    for (auto _ : state) {
        cfd_blocking_update();
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(allocations.load()),
                                                           benchmark::Counter::kAvgIterations);
    state.counters["ns_per_sample"] = benchmark::Counter(
        kBlockSamples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Blocking)->Unit(benchmark::kMicrosecond);

} // namespace
