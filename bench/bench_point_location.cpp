// Point location in a linear hexahedron (a point clearly outside, a point inside) and the
// through-thickness measure of a plate of 100 x 100 x 4 linear hexahedra. The counter
// allocs_per_query counts heap allocations inside the timed point loops; seconds_per_face is
// the measure's time per boundary face.

#include "allocation_count.hpp"
#include "app/engine_reset.hpp"
#include "build/faces_edges_phase.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "elements/thickness_measure.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"
#include "model/parts.hpp"
#include "model/point_location.hpp"
#include "model/solid_families.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

namespace {

using namespace tervane;

// Gives 101 x 101 x 5 = 51,005 nodes, 40,000 elements and 2 x 10,000 + 4 x 400 = 21,600 boundary
// faces.
constexpr std::int32_t kNx = 100, kNy = 100, kNz = 4;
constexpr double kH = 0.01;

// One-based node number with i running fastest, the order in which set_up appends the coordinates;
// both must change together. For example node (1, 1, 0) is 1 + 1 + 101 = 103 and node (0, 0, 1) is
// 10,202.
std::int32_t node_of(std::int32_t i, std::int32_t j, std::int32_t k) {
    return 1 + i + (kNx + 1) * (j + (kNy + 1) * k);
}

// Sizes a named array to the vector and copies it; at() counts from 1, the vector from 0.
template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& v) {
    db_resize(a, 0, static_cast<std::int64_t>(v.size()));
    for (std::size_t k = 0; k < v.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = v[k];
}

// Zero until set_up has counted the external faces, so it may be read only after that call.
std::int32_t boundary_faces = 0;

// The plate as the model build leaves it for the measure: nodes, elements of part 1 with a
// regularised damage code, faces with external flags, areas and sizes, point volumes.
void set_up() {
    // All benchmarks here share one model. Without this guard a second call would rebuild it and
    // add the faces to boundary_faces again.
    static bool ready = false;
    if (ready) return;
    ready = true;
    engine_reset();
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    result_file_names();
    echo_enabled = 0;

    const std::int32_t n = (kNx + 1) * (kNy + 1) * (kNz + 1);
    std::vector<double> x;
    std::vector<std::int32_t> ids(static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k <= kNz; ++k)
        for (std::int32_t j = 0; j <= kNy; ++j)
            for (std::int32_t i = 0; i <= kNx; ++i)
                x.insert(x.end(), {kH * i, kH * j, kH * k});
    // Internal and user numbers are the same, so one identity list serves both directions of the
    // map.
    for (std::int32_t k = 0; k < n; ++k)
        ids[static_cast<std::size_t>(k)] = k + 1;
    fill(ip_node_coord, x);
    fill(ip_node_i2u, ids);
    fill(ip_node_u2i, ids);
    node_total = n;
    node_id_max = n;

    const std::int32_t ne = kNx * kNy * kNz;
    std::vector<std::int32_t> nodes, eids;
    // Elements around each node, indexed by the one-based node number; slot 0 stays empty.
    std::vector<std::vector<std::int32_t>> around(static_cast<std::size_t>(n) + 1);
    for (std::int32_t k = 0; k < kNz; ++k)
        for (std::int32_t j = 0; j < kNy; ++j)
            for (std::int32_t i = 0; i < kNx; ++i) {
                const std::int32_t e = static_cast<std::int32_t>(eids.size()) + 1;
                // Corners go round the lower face, then round the upper one in the same sense.
                // Element 1 gets nodes 1, 2, 103, 102, 10202, 10203, 10304, 10303.
                for (std::int32_t c :
                     {node_of(i, j, k), node_of(i + 1, j, k), node_of(i + 1, j + 1, k),
                      node_of(i, j + 1, k), node_of(i, j, k + 1), node_of(i + 1, j, k + 1),
                      node_of(i + 1, j + 1, k + 1), node_of(i, j + 1, k + 1)}) {
                    nodes.push_back(c);
                    around[static_cast<std::size_t>(c)].push_back(e);
                }
                eids.push_back(e);
            }
    element_counts.solid[kHexLinear - 1] = ne;
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    fill(hex.node, nodes);
    fill(hex.i2u, eids);
    fill(hex.pid, std::vector<std::int32_t>(static_cast<std::size_t>(ne), 1));
    fill(hex.fail, std::vector<std::int32_t>(static_cast<std::size_t>(ne), 0));
    // Eight point volumes per element, each an eighth of the cube: 1.25e-7.
    fill(hex.volume, std::vector<double>(8 * static_cast<std::size_t>(ne), kH * kH * kH / 8));
    db_resize(hex.thick, 0, ne);
    // ccon1 holds the first entry of each node and ccon2 the entries, pairs of element and element
    // type. next counts pairs, not words: node 1 touches one element and node 2 touches two, so
    // ccon1 begins 1, 2, 4.
    std::vector<std::int32_t> ccon1, ccon2;
    std::int32_t next = 1;
    for (std::int32_t k = 1; k <= n; ++k) {
        ccon1.push_back(next);
        for (std::int32_t e : around[static_cast<std::size_t>(k)]) {
            ccon2.insert(ccon2.end(), {e, kHexLinear});
            ++next;
        }
    }
    // The closing entry, 320,001, lets the last node's range be read as the difference of two
    // neighbours, like the others.
    ccon1.push_back(next);
    fill(ip_node_ccon1, ccon1);
    fill(ip_node_ccon2, ccon2);
    fill(ip_part_i2u, std::vector<std::int32_t>{1});
    fill(ip_part_matid, std::vector<std::int32_t>{1});
    part_total = 1;
    part_id_max = 1;
    fill(ip_mat_i2u, std::vector<std::int32_t>{1});
    fill(ip_mat_type, std::vector<std::int32_t>{1});
    material_total = 1;
    db_resize(ip_mat_parm, 0, kMatParmWords);
    at(ip_mat_parm, 79) = 14.0;

    // Runs once the node and element tables are filled; the face arrays below are sized from the
    // face_total read after it.
    faces_edges_tables();
    const std::int32_t nf = face_total;
    db_resize(ip_face_ext, 0, nf);
    db_resize(ip_face_size, 0, nf);
    db_resize(ip_face_area, 0, nf);
    db_resize(ip_face_thickness, 0, nf);
    for (std::int32_t f = 1; f <= nf; ++f) {
        // Neighbouring entries of ip_face_2 differ by the number of elements on the face; a
        // difference of 1 marks the boundary.
        const bool external = at(ip_face_2, f + 1LL) - at(ip_face_2, f) == 1;
        at(ip_face_ext, f) = external ? 1 : 0;
        boundary_faces += external ? 1 : 0;
        // Every face is the same square, so its size is set directly to the diagonal, about
        // 0.01414, and its area to 1e-4.
        at(ip_face_size, f) = kH * std::sqrt(2.0);
        at(ip_face_area, f) = kH * kH;
    }
    thickness_switches.regularised_damage = 1;
}

const double kNoDirection[3] = {0.0, 0.0, 0.0};

// Queries element 1, the cube from 0 to 0.01 on each axis, over and over with one point.
void point_queries(benchmark::State& state, const double* point) {
    set_up();
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    std::int32_t inside = 0, found = 0;
    // Reset after set_up, so that building the model is not counted.
    allocations = 0;
    for (auto _ : state) {
        element_contains_point(1, kHexLinear, point, 0.0, kNoDirection, 0, s, inside);
        found += inside;
        benchmark::DoNotOptimize(s);
    }
    // The right side of an assignment is evaluated first from C++17 on, so the count is read
    // before the counter map allocates its entry.
    state.counters["allocs_per_query"] = benchmark::Counter(static_cast<double>(allocations.load()),
                                                            benchmark::Counter::kAvgIterations);
    // Share of queries that reported a hit, a check that the point is on the intended side.
    state.counters["inside"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_ContainsPointOutside(benchmark::State& state) {
    // x = 0.05 lies four element widths beyond element 1, yet still within the plate.
    const double far[3] = {5.0 * kH, 0.5 * kH, 0.5 * kH};
    point_queries(state, far);
}
BENCHMARK(BM_ContainsPointOutside);

void BM_ContainsPointInside(benchmark::State& state) {
    // Off centre on all axes: -0.4, 0.2 and -0.1 in the element's -1 to 1 coordinates.
    const double within[3] = {0.3 * kH, 0.6 * kH, 0.45 * kH};
    point_queries(state, within);
}
BENCHMARK(BM_ContainsPointInside);

void BM_ThicknessPlate(benchmark::State& state) {
    set_up();
    for (auto _ : state)
        solid_thickness_compute();
    // Divides by the boundary faces, not by all faces: 21.6 ms per pass would read as 1e-6 s.
    state.counters["seconds_per_face"] = benchmark::Counter(
        static_cast<double>(boundary_faces),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The plate is 4 x 0.01 = 0.04 thick, the figure to set this counter against.
    state.counters["thickness"] = element_thick(1, kHexLinear);
}
BENCHMARK(BM_ThicknessPlate)->Unit(benchmark::kMillisecond);

} // namespace
