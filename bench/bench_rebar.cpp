// Host search of the rebar set-up: rebar_host_elements over a cube of n^3 linear hexahedra
// with a bar through the element centres of every column (n^3 rebar nodes). Doubling n
// multiplies elements and rebar nodes by 8 (the model nodes by about 8); the time per rebar
// node (seconds_per_rebar_node) should stay near constant.
//
// The cycle routines on the same block with n = 47 (101,614 trusses, 103,823 rebar nodes):
// the truss forces per truss, the coupling and host following per rebar node, and the rebar
// contact with every node at rest per rebar node. Compare with BM_SolidPasses of
// bench_solid_linear (hexahedra, pass 0) per element and cycle, run in the same session.

#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "elements/solid_phases.hpp"
#include "functions/function_eval.hpp"
#include "model/curves.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"
#include "model/solid_families.hpp"
#include "shells/rebar_run.hpp"
#include "shells/rebar_setup.hpp"

#include <benchmark/benchmark.h>

#include "allocation_count.hpp"

#include <filesystem>
#include <vector>

namespace {

using namespace tervane;

template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& v) {
    db_resize(a, 0, static_cast<std::int64_t>(v.size()) - room(a));
    for (std::size_t k = 0; k < v.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = v[k];
}

// The cube of side 1 with n elements per edge, and the bars along z through the element
// centres of every column, their nodes model nodes after the mesh nodes.
void set_up(std::int32_t n) {
    engine_reset();
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    result_file_names();
    echo_enabled = 0;
    solid_shape_tables();
    const double h = 1.0 / n;
    const auto node_of = [n](std::int32_t i, std::int32_t j, std::int32_t k) {
        return 1 + i + (n + 1) * (j + (n + 1) * k);
    };
    std::vector<double> x;
    for (std::int32_t k = 0; k <= n; ++k)
        for (std::int32_t j = 0; j <= n; ++j)
            for (std::int32_t i = 0; i <= n; ++i)
                x.insert(x.end(), {h * i, h * j, h * k});
    std::vector<std::int32_t> rebar_nodes;
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int32_t i = 0; i < n; ++i)
            for (std::int32_t k = 0; k < n; ++k) {
                x.insert(x.end(), {h * (i + 0.5), h * (j + 0.5), h * (k + 0.5)});
                rebar_nodes.push_back(static_cast<std::int32_t>(x.size() / 3));
            }
    fill(ip_node_coord, x);
    node_total = static_cast<std::int32_t>(x.size() / 3);
    node_id_max = node_total;

    const std::int32_t ne = n * n * n;
    std::vector<std::int32_t> nodes;
    for (std::int32_t k = 0; k < n; ++k)
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int32_t i = 0; i < n; ++i)
                for (std::int32_t c :
                     {node_of(i, j, k), node_of(i + 1, j, k), node_of(i + 1, j + 1, k),
                      node_of(i, j + 1, k), node_of(i, j, k + 1), node_of(i + 1, j, k + 1),
                      node_of(i + 1, j + 1, k + 1), node_of(i, j + 1, k + 1)})
                    nodes.push_back(c);
    element_counts.solid[kHexLinear - 1] = ne;
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    fill(hex.node, nodes);
    fill(hex.pid, std::vector<std::int32_t>(static_cast<std::size_t>(ne), 1));
    fill(hex.fail, std::vector<std::int32_t>(static_cast<std::size_t>(ne), 0));
    fill(ip_part_i2u, std::vector<std::int32_t>{1});
    fill(ip_part_matid, std::vector<std::int32_t>{1});
    part_total = 1;
    part_id_max = 1;
    fill(ip_mat_i2u, std::vector<std::int32_t>{1});
    fill(ip_mat_type, std::vector<std::int32_t>{1});
    material_total = 1;

    // Rebar records of the bars (the mesh nodes stay plain model nodes).
    rebar_part_count = 1;
    rebar_node_count = static_cast<std::int32_t>(rebar_nodes.size());
    element_counts.rebar = n * n * (n - 1);
    rebar_arrays_create();
    at(ip_rebar_iglob, 1) = 1;
    for (std::int32_t r = 1; r <= rebar_node_count; ++r) {
        rebar_inode(r, 2) = rebar_nodes[static_cast<std::size_t>(r - 1)];
        rebar_inode(r, 7) = 1;
    }
    std::int32_t t = 0;
    for (std::int32_t bar = 0; bar < n * n; ++bar)
        for (std::int32_t k = 0; k + 1 < n; ++k) {
            const std::int32_t r = bar * n + k + 1;
            ++t;
            rebar_itruss(t, 1) = r;
            rebar_itruss(t, 2) = r + 1;
            rebar_itruss(t, 7) = rebar_inode(r, 2);
            rebar_itruss(t, 8) = rebar_inode(r + 1, 2);
            rebar_itruss(t, 10) = 1;
        }
}

void BM_RebarHostElements(benchmark::State& state) {
    const std::int32_t n = static_cast<std::int32_t>(state.range(0));
    set_up(n);
    for (auto _ : state)
        rebar_host_elements();
    std::int32_t hosted = 0;
    for (std::int32_t r = 1; r <= rebar_node_count; ++r)
        hosted += rebar_inode(r, 3) != 0;
    const RebarHostGrid grid(true);
    state.counters["buckets"] = static_cast<double>(grid.bucket_count());
    state.counters["entries_per_element"] =
        static_cast<double>(grid.entry_count()) / (static_cast<double>(n) * n * n);
    state.counters["rebar_nodes"] = rebar_node_count;
    state.counters["hosted"] = hosted;
    state.counters["seconds_per_rebar_node"] = benchmark::Counter(
        static_cast<double>(rebar_node_count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RebarHostElements)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

// The block of set_up with hosts found, a flat hardening curve at 1e9, steel bars of 1 mm, the
// nodal arrays of the cycle and the block's outer faces.
void cycle_set_up(std::int32_t n) {
    set_up(n);
    rebar_host_elements();
    // Curve 1: two pairs, flat.
    curve_entry_count = 1;
    eval_record_reserve(1);
    fill(ip_lc_val, std::vector<double>{0.0, 1.0e9, 1.0, 1.0e9});
    eval_record_int(1, 1) = 1;
    eval_record_int(1, 2) = 1;
    eval_record_int(1, 3) = 2;
    eval_record_int(1, 4) = kCurvePairs;
    curve_count = 1;
    fill(ip_part_rdata, std::vector<double>(kPartRealWords, 0.0));
    const std::int64_t nodes = node_total;
    fill(ip_node_mass, std::vector<double>(static_cast<std::size_t>(nodes), 1.0e-3));
    fill(ip_node_addmass, std::vector<double>(static_cast<std::size_t>(nodes), 0.0));
    for (auto a : {ip_node_force, ip_node_velo})
        fill(a, std::vector<double>(static_cast<std::size_t>(3 * nodes), 0.0));
    fill(ip_node_old_coord,
         std::vector<double>(ptr(ip_node_coord), ptr(ip_node_coord) + 3 * nodes));
    for (auto a : {ip_node_ext, ip_node_free, ip_node_type2})
        fill(a, std::vector<std::int32_t>(static_cast<std::size_t>(nodes), 0));
    for (std::int32_t t = 1; t <= element_counts.rebar; ++t) {
        const double* a = ptr(ip_node_coord) + 3 * std::int64_t{rebar_itruss(t, 7) - 1};
        const double* b = ptr(ip_node_coord) + 3 * std::int64_t{rebar_itruss(t, 8) - 1};
        const double length = b[2] - a[2];
        rebar_itruss(t, 3) = 1;
        rebar_itruss(t, 6) = 1;
        rebar_rtruss(t, 1) = 7800.0 * 0.785398e-6 * length;
        rebar_rtruss(t, 2) = 2.0e11;
        rebar_rtruss(t, 3) = 0.785398e-6;
        rebar_rtruss(t, 4) = rebar_rtruss(t, 13) = 1.0e-3;
        rebar_rtruss(t, 5) = rebar_rtruss(t, 6) = length;
        rebar_rtruss(t, 10) = rebar_rtruss(t, 17) = rebar_rtruss(t, 19) = 1.0e20;
    }
    // The outer faces of the block, each owned by its one hexahedron.
    std::vector<std::int32_t> f1, f2, f3, ext;
    const std::int32_t* hn = ptr(solid_family(kHexLinear).node);
    static constexpr int kQuad[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                        {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    for (std::int32_t k = 0; k < n; ++k)
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int32_t i = 0; i < n; ++i) {
                const bool outer[6] = {k == 0, k == n - 1, j == 0, j == n - 1, i == n - 1, i == 0};
                const std::int32_t e = 1 + i + n * (j + n * k);
                for (int q = 0; q < 6; ++q) {
                    if (!outer[q]) continue;
                    for (int c = 0; c < 4; ++c)
                        f1.push_back(hn[8 * std::int64_t{e - 1} + kQuad[q][c]]);
                    f1.insert(f1.end(), {2, 0});
                    f2.push_back(static_cast<std::int32_t>(f3.size() / 2) + 1);
                    f3.insert(f3.end(), {e, kHexLinear});
                    ext.push_back(1);
                }
            }
    f2.push_back(static_cast<std::int32_t>(f3.size() / 2) + 1);
    face_total = static_cast<std::int32_t>(ext.size());
    fill(ip_face_1, f1);
    fill(ip_face_2, f2);
    fill(ip_face_3, f3);
    fill(ip_face_ext, ext);
    time_data[kTimeStep] = time_data[kPreviousStep] = 1.0e-7;
    rebar_forces(); // bar directions, bond surfaces and radii for the coupling and the contact
}

constexpr std::int32_t kCycleSide = 47;

void per(benchmark::State& state, double count, const char* name) {
    state.counters[name] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_RebarForces(benchmark::State& state) {
    cycle_set_up(kCycleSide);
    double* x = ptr(ip_node_coord);
    std::int64_t allocated = 0;
    double sign = 1.0;
    for (auto _ : state) {
        // Every truss stretches or shortens a little each cycle: the stress update runs.
        state.PauseTiming();
        for (std::int32_t r = 1; r <= rebar_node_count; r += 2)
            x[3 * std::int64_t{rebar_inode(r, 2) - 1} + 2] += sign * 1.0e-9;
        sign = -sign;
        state.ResumeTiming();
        const std::int64_t before = allocations.load();
        rebar_forces();
        allocated += allocations.load() - before;
    }
    state.counters["allocations"] = static_cast<double>(allocated);
    per(state, element_counts.rebar, "per_truss");
}
BENCHMARK(BM_RebarForces)->Unit(benchmark::kMillisecond);

void BM_RebarCouplingFollowing(benchmark::State& state) {
    cycle_set_up(kCycleSide);
    std::int64_t allocated = 0;
    for (auto _ : state) {
        const std::int64_t before = allocations.load();
        rebar_coupling_forces();
        rebar_time_integration();
        allocated += allocations.load() - before;
    }
    std::int32_t hosted = 0;
    for (std::int32_t r = 1; r <= rebar_node_count; ++r)
        hosted += rebar_inode(r, 3) != 0;
    state.counters["hosted"] = hosted;
    state.counters["allocations"] = static_cast<double>(allocated);
    per(state, rebar_node_count, "per_rebar_node");
}
BENCHMARK(BM_RebarCouplingFollowing)->Unit(benchmark::kMillisecond);

void BM_RebarContactAtRest(benchmark::State& state) {
    cycle_set_up(kCycleSide);
    rebar_contact_switch = 1;
    cycle_counter = 0;
    rebar_contact(); // the first look at every node and the grid
    std::int64_t allocated = 0;
    for (auto _ : state) {
        ++cycle_counter; // the grid is rebuilt every third cycle
        const std::int64_t before = allocations.load();
        rebar_contact();
        allocated += allocations.load() - before;
    }
    state.counters["faces"] = face_total;
    state.counters["allocations"] = static_cast<double>(allocated);
    per(state, rebar_node_count, "per_rebar_node");
    rebar_contact_switch = 0;
}
BENCHMARK(BM_RebarContactAtRest)->Unit(benchmark::kMillisecond);

} // namespace
