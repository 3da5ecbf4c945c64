// Point-inside queries of geometries: a box, a sphere and a pipe on scattered points, and a
// part geometry on points of the surface of a block of 40 x 40 x 40 linear hexahedra (the
// grid's hardest case: every point lies on a boundary face). The counter allocs_per_query
// counts heap allocations inside the timed loops.

#include "allocation_count.hpp"
#include "app/engine_reset.hpp"
#include "build/faces_edges_phase.hpp"
#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <vector>

namespace {

using namespace tervane;

constexpr std::int32_t kN = 40; // elements along each edge of the block
// Nodes per edge, one more than elements: 40 x 40 x 40 elements stand on 41 x 41 x 41 = 68921
// nodes.
constexpr std::int32_t kM = kN + 1;
constexpr double kH = 0.01; // element edge

// Turns zero-based grid positions into a node number counted from 1, with i running fastest. A
// step in i adds 1, in j 41 and in k 1681, so (0, 0, 1) gives 1682 and the far corner (40, 40, 40)
// gives 68921.
std::int32_t node_of(std::int32_t i, std::int32_t j, std::int32_t k) {
    return 1 + i + kM * (j + kM * k);
}

// The last argument of db_resize is the growth, not the final length, so the array must be empty
// here; a second fill of the same array would leave it longer than v.
template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& v) {
    db_resize(a, 0, static_cast<std::int64_t>(v.size()));
    for (std::size_t k = 0; k < v.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = v[k];
}

// Appends one fixed-size record to each of the three keyword arrays (4 integers, 21 reals, 80
// characters). Every call must append the full widths, or the records of later geometries would
// shift.
void geometry_command(std::int32_t id, std::int32_t kind, std::vector<double> values) {
    std::vector<std::int32_t> ints{id, 0, kind, 0};
    std::vector<double> reals(21, 0.0);
    // Values start at the sixth real, which leaves room for at most 16; the longest list passed
    // here, the pipe's, has 9. The rest stay zero.
    for (std::size_t k = 0; k < values.size(); ++k)
        reals[5 + k] = values[k];
    const std::string title = text::field("", 80);
    db_append(ip_ikey, kGeometryKeyword, ints.data(), 4);
    db_append(ip_rkey, kGeometryKeyword, reals.data(), 21);
    db_append(ip_ckey, kGeometryKeyword, title.data(), 80);
    // A reference, so the increment updates the shared count and the positions come out as 10, 20,
    // 30 and 40 for the four geometries.
    std::int32_t& count = keyword_counts[kGeometryKeyword - 1];
    ++count;
    command_position_add(kGeometryKeyword, 1, 10 * count);
}

// The block as the connectivity phase leaves it, its face tables, and geometries 1 box,
// 2 sphere, 3 pipe and 4 the block's part, with their face lists and grid.
void set_up() {
    // The model is built once per process and shared by all four benchmarks. Running the body
    // again would append the geometry records a second time and grow arrays that are already full.
    static bool ready = false;
    if (ready) return;
    ready = true;
    engine_reset();
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    result_file_names();
    echo_enabled = 0;
    input_file_add("bench.k");

    const std::int32_t n = kM * kM * kM;
    std::vector<double> x;
    std::vector<std::int32_t> i2u, u2i(static_cast<std::size_t>(n), 0);
    for (std::int32_t k = 0; k < kM; ++k)
        for (std::int32_t j = 0; j < kM; ++j)
            for (std::int32_t i = 0; i < kM; ++i) {
                // The loops run in the order of node_of, so the coordinates pushed here land at
                // the node's own number and user and internal ids coincide.
                x.insert(x.end(), {kH * i, kH * j, kH * k});
                i2u.push_back(node_of(i, j, k));
                u2i[static_cast<std::size_t>(node_of(i, j, k) - 1)] = node_of(i, j, k);
            }
    fill(ip_node_coord, x);
    fill(ip_node_i2u, i2u);
    fill(ip_node_u2i, u2i);
    fill(ip_node_u2k, u2i);
    fill(ip_node_bc, std::vector<std::int32_t>(static_cast<std::size_t>(n), 0));
    node_total = n;
    node_id_max = n;

    const std::int32_t ne = kN * kN * kN;
    std::vector<std::int32_t> nodes, ids;
    // Elements around each node, indexed by the node number itself; entry 0 stays unused.
    std::vector<std::vector<std::int32_t>> around(static_cast<std::size_t>(n) + 1);
    for (std::int32_t k = 0; k < kN; ++k)
        for (std::int32_t j = 0; j < kN; ++j)
            for (std::int32_t i = 0; i < kN; ++i) {
                // Taken before the push below, so elements are numbered from 1 in loop order and
                // each node's list comes out ascending.
                const std::int32_t e = static_cast<std::int32_t>(ids.size()) + 1;
                // Corner order of the hexahedron: around the lower k layer, then around the upper
                // one in the same sense.
                for (std::int32_t c :
                     {node_of(i, j, k), node_of(i + 1, j, k), node_of(i + 1, j + 1, k),
                      node_of(i, j + 1, k), node_of(i, j, k + 1), node_of(i + 1, j, k + 1),
                      node_of(i + 1, j + 1, k + 1), node_of(i, j + 1, k + 1)}) {
                    nodes.push_back(c);
                    around[static_cast<std::size_t>(c)].push_back(e);
                }
                ids.push_back(e);
            }
    element_counts.solid[kHexLinear - 1] = ne;
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    fill(hex.node, nodes);
    fill(hex.i2u, ids);
    fill(hex.pid, std::vector<std::int32_t>(static_cast<std::size_t>(ne), 1));
    fill(hex.fail, std::vector<std::int32_t>(static_cast<std::size_t>(ne), 0));
    std::vector<std::int32_t> ccon1, ccon2;
    // Counts pairs, not words: pair p occupies words 2p - 1 and 2p of ccon2. Node 1 touches one
    // element and node 2 touches two, so ccon1 begins 1, 2, 4.
    std::int32_t next = 1;
    for (std::int32_t k = 1; k <= n; ++k) {
        ccon1.push_back(next);
        for (std::int32_t e : around[static_cast<std::size_t>(k)]) {
            ccon2.insert(ccon2.end(), {e, kHexLinear});
            ++next;
        }
    }
    // The closing entry lets the last node's range be read like the others, as the difference of
    // two neighbours.
    ccon1.push_back(next);
    fill(ip_node_ccon1, ccon1);
    fill(ip_node_ccon2, ccon2);
    fill(ip_part_i2u, std::vector<std::int32_t>{1});
    fill(ip_part_matid, std::vector<std::int32_t>{1});
    part_total = 1;
    part_id_max = 1;

    // Face tables with external flags, corner centres and sizes.
    faces_edges_tables();
    const std::int32_t nf = face_total;
    db_resize(ip_face_ext, 0, nf);
    db_resize(ip_face_center, 0, 3LL * nf);
    db_resize(ip_face_size, 0, nf);
    db_resize(ip_node_ext, 0, node_total);
    for (std::int32_t f = 1; f <= nf; ++f) {
        // Consecutive entries of ip_face_2 bound a face's list of adjoining elements. One entry
        // means a boundary face, two a face shared inside the block.
        const bool external = at(ip_face_2, f + 1LL) - at(ip_face_2, f) == 1;
        at(ip_face_ext, f) = external ? 1 : 0;
        double centre[3] = {0.0, 0.0, 0.0};
        for (int c = 0; c < 4; ++c) {
            const std::int32_t node = at(ip_face_1, 6LL * (f - 1) + c + 1);
            // One external face is enough to mark a node; internal faces never clear the mark.
            if (external) at(ip_node_ext, node) = 1;
            for (int d = 0; d < 3; ++d)
                centre[d] += 0.25 * at(ip_node_coord, 3LL * (node - 1) + d + 1);
        }
        for (int d = 0; d < 3; ++d)
            at(ip_face_center, 3LL * (f - 1) + d + 1) = centre[d];
        // The diagonal of a square face, about 0.01414 for an edge of 0.01.
        at(ip_face_size, f) = kH * std::sqrt(2.0);
    }

    const double l = kH * kN;
    geometry_command(1, geo_kind::box, {0.1 * l, 0.2 * l, 0.3 * l, 0.7 * l, 0.8 * l, 0.9 * l});
    geometry_command(2, geo_kind::sphere, {0.5 * l, 0.5 * l, 0.5 * l, 0.4 * l, 0.1 * l});
    geometry_command(
        3, geo_kind::pipe,
        {0.1 * l, 0.2 * l, 0.3 * l, 0.9 * l, 0.7 * l, 0.6 * l, 0.3 * l, 0.1 * l, 0.2 * l});
    geometry_command(4, geo_kind::part, {1});
    const std::int64_t g = geometry_count();
    db_resize(ip_geo_buk0, 0, g + 1);
    db_resize(ip_geo_list_nbuk, 0, 3 * g);
    db_resize(ip_geo_list_bbuk, 0, 6 * g);
    db_resize(ip_geo_idata, 0, 10 * g);
    db_resize(ip_geo_rdata, 0, 10 * g);
    // Two passes: the first yields the list length and the cell total that size the next two
    // arrays, the second runs once they exist. The order cannot be swapped.
    std::int32_t length = 0;
    geometry_input(1, length);
    db_resize(ip_geo_list, 0, std::int64_t{length} + 1);
    db_resize(ip_geo_list_ptr, 0, std::int64_t{geometry_cell_total()} + 1);
    geometry_input(2, length);
}

// Scattered points around the block (inside and outside every shape).
std::vector<double> scattered(std::size_t count) {
    // A fixed seed gives the same points in every run, so timings and inside_share stay
    // comparable. Coordinates span -0.04 to 0.44 around a block of 0 to 0.4.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-0.1 * kH * kN, 1.1 * kH * kN);
    std::vector<double> p(3 * count);
    for (double& c : p)
        c = u(rng);
    return p;
}

// Points on the block's six faces: face centres, edges and corners of the surface mesh.
std::vector<double> on_surface(std::size_t count) {
    std::mt19937 rng(11);
    // Half-element steps from 0 to 80: even values fall on grid lines, odd ones midway, such as 7
    // giving 0.035 between 0.03 and 0.04.
    std::uniform_int_distribution<std::int32_t> grid(0, 2 * kN);
    std::uniform_int_distribution<int> side(0, 5);
    std::vector<double> p;
    for (std::size_t k = 0; k < count; ++k) {
        double q[3] = {0.5 * kH * grid(rng), 0.5 * kH * grid(rng), 0.5 * kH * grid(rng)};
        const int s = side(rng);
        // s / 2 picks the axis and s % 2 the end, overwriting one coordinate: s = 3 puts the point
        // at y = 0.4.
        q[s / 2] = s % 2 == 0 ? 0.0 : kH * kN;
        p.insert(p.end(), q, q + 3);
    }
    return p;
}

// The shape is fetched once ahead of the loop, so only geometry_contains is timed. One iteration
// goes through the whole point set.
void contains_loop(benchmark::State& state, std::int32_t id, const std::vector<double>& points) {
    set_up();
    std::int32_t kind = 0;
    GeometryShape shape{};
    geometry_fetch(id, kind, shape, 0);
    const std::size_t count = points.size() / 3;
    std::int64_t inside = 0, queries = 0;
    // Read after the set-up and the fetch, so their allocations stay out of allocs_per_query.
    const std::int64_t before = allocations.load();
    for (auto _ : state) {
        for (std::size_t k = 0; k < count; ++k) {
            std::int32_t in = 0;
            geometry_contains(points.data() + 3 * k, shape, kind, in, 0.0);
            inside += in;
        }
        queries += static_cast<std::int64_t>(count);
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(queries);
    // Time over queries x 1e-9: nanoseconds per point.
    state.counters["ns_per_point"] =
        benchmark::Counter(static_cast<double>(queries) * 1.0e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["inside_share"] = static_cast<double>(inside) / static_cast<double>(queries);
    state.counters["allocs_per_query"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(queries);
}

void BM_BoxContains(benchmark::State& state) {
    contains_loop(state, 1, scattered(4096));
}
void BM_SphereContains(benchmark::State& state) {
    contains_loop(state, 2, scattered(4096));
}
void BM_PipeContains(benchmark::State& state) {
    contains_loop(state, 3, scattered(4096));
}
// The points are generated before contains_loop starts, hence outside the timed loop.
void BM_PartContainsOnSurface(benchmark::State& state) {
    contains_loop(state, 4, on_surface(4096));
}

BENCHMARK(BM_BoxContains);
BENCHMARK(BM_SphereContains);
BENCHMARK(BM_PipeContains);
BENCHMARK(BM_PartContainsOnSurface);

} // namespace
