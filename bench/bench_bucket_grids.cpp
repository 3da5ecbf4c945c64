// The shared bucket grids: the face bucket fill (count, place) over a wavy sheet of n
// quadrilaterals sorted into about n cells, and the counting sort of n SPH particles into
// their grid. Counters: nanoseconds per face or particle and heap allocations per call.

#include "allocation_count.hpp"
#include "app/engine_reset.hpp"
#include "core/lane_width.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "model/bucket_grids.hpp"
#include "model/faces.hpp"
#include "particles/particle_domain.hpp"
#include "particles/pdomain_start.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

namespace {

using namespace tervane;

// Clears the whole room and not just the first n values, so nothing left by an earlier benchmark
// with a larger argument remains behind the part in use.
template <Pool P> void sized(NamedArray<P> a, std::int64_t n) {
    db_room_at_least(a, n);
    std::fill_n(ptr(a), room(a), pool_elem_t<P>{});
}

// Each set-up calls this first, before it sizes any array. Only the first call resets the engine;
// later ones leave the pools as they are, and sized then fits them to the new argument.
void engine_start() {
    static bool started = false;
    if (started) return;
    started = true;
    engine_reset();
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    result_file_names();
}

// m x m quadrilaterals over the unit square, lifted by a gentle wave so that the box has
// volume.
void sheet(std::int32_t m) {
    engine_start();
    // A row of m faces has m + 1 nodes, and node numbers advance by k from one row to the next.
    const std::int32_t k = m + 1;
    sized(ip_node_coord, 3 * std::int64_t{k} * k);
    double* x = ptr(ip_node_coord);
    for (std::int32_t j = 0; j < k; ++j)
        for (std::int32_t i = 0; i < k; ++i) {
            double* p = x + 3 * (std::int64_t{j} * k + i);
            p[0] = double(i) / m;
            p[1] = double(j) / m;
            p[2] = 0.05 * std::sin(6.0 * p[0]) * std::cos(5.0 * p[1]);
        }
    const std::int64_t n = std::int64_t{m} * m;
    sized(ip_face_1, 6 * n);
    sized(ip_face_4, n + 1);
    sized(ip_face_5, 1);
    std::int32_t* f1 = ptr(ip_face_1);
    for (std::int32_t j = 0; j < m; ++j)
        for (std::int32_t i = 0; i < m; ++i) {
            std::int32_t* r = f1 + 6 * (std::int64_t{j} * m + i);
            // The corners go round the face. For m = 100, so k = 101, the first face of the second
            // row has a = 102 and the corners 102, 103, 204 and 203. The sixth word keeps the zero
            // from sized.
            const std::int32_t a = j * k + i + 1;
            r[0] = a;
            r[1] = a + 1;
            r[2] = a + k + 1;
            r[3] = a + k;
            r[4] = 2;
        }
    std::fill_n(ptr(ip_face_4), n + 1, 1);
    face_total = static_cast<std::int32_t>(n);
}

void face_bucket_fill_run(benchmark::State& state) {
    const auto m = static_cast<std::int32_t>(state.range(0));
    sheet(m);
    const std::int32_t n = m * m;
    std::vector<std::int32_t> faces(static_cast<std::size_t>(n)), active(faces.size(), 1);
    for (std::int32_t f = 0; f < n; ++f)
        faces[static_cast<std::size_t>(f)] = f + 1;
    // The buffers are allocated once, out here, so that the timed loop reuses them and the
    // allocation counter shows only what the fill itself takes from the heap.
    std::vector<std::int32_t> pointers(faces.size() + 1), entries(40 * faces.size()),
        ranges(6 * faces.size()), scratch(kBucketScratchPerFace * faces.size());
    std::vector<std::int32_t> nodes(static_cast<std::size_t>(m + 1) * (m + 1));
    for (std::size_t j = 0; j < nodes.size(); ++j)
        nodes[j] = static_cast<std::int32_t>(j + 1);
    BucketGrid grid;
    node_list_bbox(ptr(ip_node_coord), nodes.data(), static_cast<std::int32_t>(nodes.size()),
                   nullptr, nullptr, grid.box);
    // Replaces the z limits that node_list_bbox has just found, so it must come after that call.
    // The wave reaches at most 0.05 up or down, which leaves a margin of at least 0.01 on both
    // sides.
    grid.box[2] = -0.06;
    grid.box[5] = 0.06;
    // Starting at 1 makes the loop run at least once. A fill that leaves retry at 1 asks for
    // another grid, and its scale corrects the number of cells wanted: a target of 10,000 and a
    // scale of 0.5 would give 5,000. The target never falls below one cell. The grid that ends the
    // loop is the one timed below.
    std::int32_t retry = 1;
    float scale = 1.0f, target = static_cast<float>(n);
    while (retry == 1) {
        target = std::max(1.0f, std::trunc(target * scale));
        bucket_grid_dims(static_cast<std::int32_t>(target), grid);
        face_bucket_fill(faces.data(), n, active.data(), ptr(ip_node_coord), nullptr, 0.0, grid, 1,
                         pointers.data(), entries.data(), ranges.data(), scratch.data(), retry,
                         scale);
    }
    // Read after the untimed fills, so the difference taken at the end covers the timed loop
    // alone.
    const std::int64_t before = allocations.load();
    std::int64_t calls = 0;
    for (auto _ : state) {
        // The same faces go into the accepted grid each time. Retry and scale are handed over
        // because the call needs them, but the loop does not act on them.
        face_bucket_fill(faces.data(), n, active.data(), ptr(ip_node_coord), nullptr, 0.0, grid, 1,
                         pointers.data(), entries.data(), ranges.data(), scratch.data(), retry,
                         scale);
        benchmark::DoNotOptimize(entries.data());
        ++calls;
    }
    // A rate divides the value by the elapsed seconds, and the inversion turns that into seconds
    // per unit; the factor 1e-9 makes the unit a nanosecond. 100 calls on 10,000 faces in 0.05 s
    // give 0.001 / 0.05 = 0.02, inverted 50 ns per face.
    state.counters["ns_per_face"] = benchmark::Counter(
        double(calls) * n * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The lower bound of 1 keeps the division defined if the loop never ran.
    state.counters["allocs_per_fill"] =
        double(allocations.load() - before) / double(std::max<std::int64_t>(calls, 1));
    state.counters["cells"] = grid.cells();
}

// At the run's width (the widest the CPU offers), and forced to width 1, where the ranges
// are taken pair by pair.
void BM_FaceBucketFill(benchmark::State& state) {
    face_bucket_fill_run(state);
}
void BM_FaceBucketFillWidth1(benchmark::State& state) {
    lane_width_select(1);
    face_bucket_fill_run(state);
    // The width is a setting of the whole process, so it is put back before the next benchmark
    // starts.
    lane_width_select(0);
}

// n SPH particles in the unit cube: on a jittered lattice in lattice order, as set-up places
// them (shuffled = 0), or in random order (shuffled = 1).
void sph_grid_sort(benchmark::State& state, bool shuffled) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    engine_start();
    sized(ip_pdomain_idata, kPdomainWords);
    sized(ip_pdomain_rdata, kPdomainWords);
    at(ip_pdomain_idata, 4) = n;
    // Words 1 to 3 are the lower corner of the domain and 4 to 6 the upper one. The box from -1 to
    // 2 leaves a free margin of 1 around the unit cube on every side.
    for (int k = 0; k < 3; ++k) {
        at(ip_pdomain_rdata, k + 1) = -1.0f;
        at(ip_pdomain_rdata, k + 4) = 2.0f;
    }
    sized(ip_pdomain_coord, 8 * std::int64_t{n});
    sized(ip_pdomain_leak, n);
    sized(ip_pdomain_cmat_sph, 3 * std::int64_t{n});
    // The fixed seed gives the same particles in every run, so timings of different runs can be
    // compared.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // Rounded up so that the lattice has room for all particles: n = 10,000 gives side 22 and
    // 10,648 places, the last layer being only partly filled.
    const auto side = static_cast<std::int32_t>(std::ceil(std::cbrt(double(n))));
    const float spacing = 1.0f / static_cast<float>(side);
    std::vector<std::int64_t> order(static_cast<std::size_t>(n));
    for (std::int64_t l = 0; l < n; ++l)
        order[static_cast<std::size_t>(l)] = l;
    if (shuffled) std::shuffle(order.begin(), order.end(), rng);
    // q is the place in the lattice and l the particle stored there; they are equal unless
    // shuffled. With side 22, q = 500 is the place (16, 0, 1).
    for (std::int64_t q = 0; q < n; ++q) {
        const std::int64_t l = order[static_cast<std::size_t>(q)];
        const std::int64_t lattice[3] = {q % side, (q / side) % side,
                                         q / (std::int64_t{side} * side)};
        // The jitter puts a particle between 0.3 and 0.7 of its lattice cell, so it never leaves
        // the cell, and neighbours along an axis stay about 0.6 spacings or more apart. Only the
        // first three of a particle's eight words are set.
        for (int k = 0; k < 3; ++k)
            ptr(ip_pdomain_coord)[8 * l + k] =
                spacing * (static_cast<float>(lattice[k]) + 0.3f + 0.4f * u(rng));
        // The array is three blocks of n values, one block after the other; index n + l is
        // particle l in the second block.
        ptr(ip_pdomain_cmat_sph)[n + l] = 1.5f * spacing;
    }
    std::vector<std::int32_t> pointers(5 * static_cast<std::size_t>(n) + 1),
        list(static_cast<std::size_t>(n));
    const std::int64_t before = allocations.load();
    std::int64_t calls = 0;
    for (auto _ : state) {
        // A fresh copy for each call, so that a count changed by the build cannot carry over into
        // the next iteration.
        std::int32_t count = n;
        sph_bucket_grid_build(pointers.data(), list.data(), count);
        benchmark::DoNotOptimize(list.data());
        ++calls;
    }
    state.counters["ns_per_particle"] = benchmark::Counter(
        double(calls) * n * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_sort"] =
        double(allocations.load() - before) / double(std::max<std::int64_t>(calls, 1));
}

// The argument is the side m, not the number of faces: 100 and 1000 mean 10^4 and 10^6 faces, the
// same sizes as the particle counts given to the sorts below.
BENCHMARK(BM_FaceBucketFill)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceBucketFillWidth1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
void BM_SphGridSort(benchmark::State& state) {
    sph_grid_sort(state, false);
}
// In random order, particles close in space lie far apart in memory. Set against the ordered run,
// this shows what the sort pays for scattered access.
void BM_SphGridSortShuffled(benchmark::State& state) {
    sph_grid_sort(state, true);
}

BENCHMARK(BM_SphGridSort)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SphGridSortShuffled)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace
