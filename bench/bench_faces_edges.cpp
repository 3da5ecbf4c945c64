// Set-up time of the face and edge tables of a block of n x n x n linear hexahedra: the build of
// the shared face and edge records and their completion (per-element indices, corner order).
// Reported per element; large models must not stall here.

#include "app/engine_reset.hpp"
#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/faces_edges.hpp"
#include "model/model_counts.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace tervane;

template <Pool P> void sized(NamedArray<P> a, std::int64_t n) {
    if (room(a) < n) db_resize(a, 0, n - room(a));
}

// The block's nodes, hexahedra and node incidence, and the face and edge arrays at the sizes
// the model build gives them before the build.
void block(std::int32_t n) {
    engine_reset();
    // A folder of its own: the pools' scratch files are locked per process.
    static const std::string folder = [] {
        std::string path = std::filesystem::temp_directory_path().string() + "/faces_bench_XXXXXX";
        return std::string(::mkdtemp(path.data())) + "/";
    }();
    output_folder = folder;
    echo_enabled = 0;
    const std::int32_t m = n + 1;
    const auto id = [m](std::int32_t i, std::int32_t j, std::int32_t k) {
        return 1 + i + m * (j + m * k);
    };
    node_total = m * m * m;
    const std::int32_t elements = n * n * n;
    element_counts = {};
    element_counts.solid[1] = elements;
    sized(solid_family(2).node, 8LL * elements);
    std::int32_t* nodes = ptr(solid_family(2).node);
    for (std::int32_t k = 0; k < n; ++k)
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int32_t i = 0; i < n; ++i) {
                const std::int32_t c[8] = {id(i, j, k),
                                           id(i + 1, j, k),
                                           id(i + 1, j + 1, k),
                                           id(i, j + 1, k),
                                           id(i, j, k + 1),
                                           id(i + 1, j, k + 1),
                                           id(i + 1, j + 1, k + 1),
                                           id(i, j + 1, k + 1)};
                for (int q = 0; q < 8; ++q)
                    *nodes++ = c[q];
            }
    // Incidence by counting sort, elements in index order at every node.
    std::vector<std::int32_t> first(static_cast<std::size_t>(node_total) + 1, 0);
    nodes = ptr(solid_family(2).node);
    for (std::int64_t q = 0; q < 8LL * elements; ++q)
        ++first[static_cast<std::size_t>(nodes[q])];
    first[0] = 1;
    for (std::size_t a = 1; a < first.size(); ++a)
        first[a] += first[a - 1];
    sized(ip_node_ccon1, node_total + 1LL);
    sized(ip_node_ccon2, 16LL * elements);
    std::int32_t* ccon1 = ptr(ip_node_ccon1);
    for (std::int32_t a = 0; a <= node_total; ++a)
        ccon1[a] = first[static_cast<std::size_t>(a)];
    std::vector<std::int32_t> next(first.begin(), first.end() - 1);
    std::int32_t* ccon2 = ptr(ip_node_ccon2);
    nodes = ptr(solid_family(2).node); // the pool moved with the incidence arrays
    for (std::int32_t e = 1; e <= elements; ++e)
        for (int q = 0; q < 8; ++q) {
            const std::int32_t j = next[static_cast<std::size_t>(nodes[8LL * (e - 1) + q] - 1)]++;
            ccon2[2LL * j - 2] = e;
            ccon2[2LL * j - 1] = 2;
        }
    const std::int64_t fmax = face_count_estimate(), emax = edge_count_estimate();
    sized(ip_face_1, 6 * fmax);
    sized(ip_face_2, fmax + 1);
    sized(ip_face_3, 4 * fmax);
    sized(ip_edge_1, 6 * emax);
    sized(ip_edge_2, emax + 1);
    sized(ip_edge_3, 4 * emax);
    sized(ip_face_4, fmax + 1);
    sized(solid_family(2).face, 6LL * elements);
    sized(solid_family(2).edge, 12LL * elements);
}

void BM_FacesEdges(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    block(n);
    std::int32_t faces = 0, edges = 0;
    for (auto _ : state) {
        std::int64_t n5 = 0;
        faces_edges_build(faces, edges, n5);
        std::int32_t nodes = node_total;
        faces_edges_complete(faces, edges, nodes);
        benchmark::DoNotOptimize(nodes);
    }
    const double elements = static_cast<double>(n) * n * n;
    state.counters["faces"] = faces;
    state.counters["edges"] = edges;
    state.counters["us_per_element"] =
        benchmark::Counter(elements * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
    pools_release();
}

BENCHMARK(BM_FacesEdges)->Arg(20)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
