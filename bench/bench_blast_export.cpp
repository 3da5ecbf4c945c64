// The blast-load export: one peak sample over many watched faces (per face and sample, to set
// beside BM_BareGravityLoop per node), and the writer once over a plate of faces.
#include "cfd/blast_export_file.hpp"
#include "particles/blast_export.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace tervane;

void BM_BlastExportTrackPeak(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<double> rdata(100, 0.0), rface(10 * n, 0.0), area(n, 1.0e-4);
    std::vector<std::int32_t> marks(n, 1);
    rdata[0] = 1.0e-6;
    double t = 0.0;
    for (auto _ : state) {
        t += 1.0e-6;
        // Every seventh face rises before each sample and the others stay at zero, so a call meets
        // changed and unchanged faces alike: 1429 of 10,000 rise. The values and the time carry on
        // from one iteration to the next, and this loop is part of the measured time.
        for (std::size_t f = 0; f < n; f += 7)
            rface[10 * f + 1] += 1.0e-3;
        blast_export_track_peak(rdata.data(), marks, rface.data(), area.data(), t);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_BlastExportTrackPeak)->Arg(10000)->Arg(100000);

// An m x m plate of unit faces with their four neighbours, every face loaded.
void BM_BlastExportWrite(benchmark::State& state) {
    const auto m = static_cast<std::int32_t>(state.range(0));
    const auto n = static_cast<std::size_t>(m) * static_cast<std::size_t>(m);
    std::vector<double> area(n, 1.0), norm, center, rface0(10 * n, 0.0);
    std::vector<std::int32_t> neigh, corners(4 * n, 1), owners(n, 1), marks(n, 1);
    for (std::int32_t j = 0; j < m; ++j)
        for (std::int32_t i = 0; i < m; ++i) {
            // Face numbers count from 1 along i, then j. For m = 100, i = 3, j = 2 the face is 204
            // with neighbours 203, 205, 104 and 304; a 0 marks a side on the plate's edge.
            const std::int32_t f = j * m + i + 1;
            norm.insert(norm.end(), {0.0, 0.0, 1.0});
            center.insert(center.end(), {i + 0.5, j + 0.5, 0.0});
            neigh.insert(neigh.end(), {i > 0 ? f - 1 : 0, i + 1 < m ? f + 1 : 0, j > 0 ? f - m : 0,
                                       j + 1 < m ? f + m : 0});
            double* r = &rface0[10 * static_cast<std::size_t>(f - 1)];
            // One value grows along i and the next along j, so the faces of the plate differ in
            // both directions.
            r[1] = 1.0 + 0.01 * i;
            r[2] = 1.0e-4 * (1 + j);
            r[3] = 1.0e5;
        }
    // The struct holds bare pointers into the vectors. They are taken after the last insert,
    // because a growing vector moves its storage, and the vectors must outlive the loop.
    BlastExportFaces fc;
    fc.count = static_cast<std::int32_t>(n);
    fc.area = area.data();
    fc.norm = norm.data();
    fc.center = center.data();
    fc.neigh = neigh.data();
    fc.corner_ids = corners.data();
    fc.owner_ids = owners.data();
    std::vector<double> rface;
    for (auto _ : state) {
        // Each export starts from the same face values. The copy is timed too, but after the first
        // iteration it reuses the memory rface already has.
        rface = rface0;
        benchmark::DoNotOptimize(blast_export_text(fc, marks, rface.data(), 20, 1, 1.5));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_BlastExportWrite)->Arg(100)->Arg(300);

} // namespace
