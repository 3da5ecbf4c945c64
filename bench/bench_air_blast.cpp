// One evaluation of the empirical air-blast model in its positive and negative phases; the
// shadowing of a point source over two parallel layers of square faces, the far layer hidden
// by the near one, for 2 x 32^2 to 2 x 128^2 faces.
//
// Limits: 0.3 us per call; the shadowing near linear in the faces.

#include "core/run_phase.hpp"
#include "core/units.hpp"
#include "loads/air_blast.hpp"
#include "loads/load_face_geometry.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace tervane;

void blast(benchmark::State& state, double t) {
    units_reset();
    time_data[kCurrentTime] = t;
    double b = 0.0, r = 2.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(air_blast_empirical(1.0, 0.0, r, b, 0.3, 0));
    }
}

void BM_AirBlastPositivePhase(benchmark::State& s) {
    blast(s, 2.5e-3);
}
void BM_AirBlastNegativePhase(benchmark::State& s) {
    blast(s, 5.0e-3);
}
BENCHMARK(BM_AirBlastPositivePhase);
BENCHMARK(BM_AirBlastNegativePhase);

// n x n unit squares (normal +z) at z = 0 and the same at z = -1, a source n above the middle.
void BM_LoadFaceShadowing(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    std::vector<double> coord, center, normal, area;
    std::vector<std::int32_t> corners;
    for (const double z : {0.0, -1.0})
        for (std::int32_t i = 0; i < n; ++i)
            for (std::int32_t j = 0; j < n; ++j) {
                const auto first = static_cast<std::int32_t>(coord.size() / 3) + 1;
                const double x = i, y = j;
                coord.insert(coord.end(), {x, y, z, x + 1, y, z, x + 1, y + 1, z, x, y + 1, z});
                for (std::int32_t k = 0; k < 4; ++k)
                    corners.push_back(first + k);
                center.insert(center.end(), {x + 0.5, y + 0.5, z});
                normal.insert(normal.end(), {0.0, 0.0, 1.0});
                area.push_back(1.0);
            }
    const ShadowFaces data{center.data(), normal.data(), area.data(), corners.data(), 4,
                           coord.data()};
    const auto count = static_cast<std::int32_t>(area.size());
    std::vector<std::int32_t> faces(static_cast<std::size_t>(count));
    for (auto _ : state) {
        for (std::int32_t f = 0; f < count; ++f)
            faces[static_cast<std::size_t>(f)] = f + 1;
        double source[3] = {0.5 * n, 0.5 * n, static_cast<double>(n)};
        double axis[3] = {0.0, 0.0, 0.0};
        double distance = 0.0;
        load_face_shadowing(data, source, faces, distance, 0, source, axis, 0.0, 0.0);
        benchmark::DoNotOptimize(faces.data());
    }
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LoadFaceShadowing)
    ->RangeMultiplier(2)
    ->Range(32, 128)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace
