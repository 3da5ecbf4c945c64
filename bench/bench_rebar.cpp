// Host search of the rebar set-up: rebar_host_elements over a cube of n^3 linear hexahedra
// with a bar through the element centres of every column (n^3 rebar nodes). Doubling n
// multiplies elements and rebar nodes by 8 (the model nodes by about 8); the time per rebar
// node (seconds_per_rebar_node) should stay near constant.

#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "elements/solid_phases.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/solid_families.hpp"
#include "shells/rebar_setup.hpp"

#include <benchmark/benchmark.h>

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

} // namespace
