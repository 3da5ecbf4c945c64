// output_section_write on one sampling section holding every integration point of a 10 x 10 x
// 10 block of linear hexahedra (8,000 points, outside a text-output step), and
// damage_mapping_apply with one mapping pending far ahead (the cost of every cycle).
// seconds_per_point is the time per sampling point and pass; allocs_per_pass counts heap
// allocations inside the timed loop.

#include "allocation_count.hpp"
#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "elements/hexl.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/solid_families.hpp"
#include "output/damage_maps.hpp"
#include "output/output_sections.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

namespace {

using namespace tervane;

constexpr std::int32_t kN = 10;
constexpr std::int32_t kElements = kN * kN * kN;
constexpr std::int32_t kPoints = 8 * kElements;
constexpr double kH = 0.01;

template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& v) {
    db_resize(a, 0, static_cast<std::int64_t>(v.size()) - room(a));
    for (std::size_t k = 0; k < v.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = v[k];
}

std::int32_t node_of(std::int32_t i, std::int32_t j, std::int32_t k) {
    return 1 + i + (kN + 1) * (j + (kN + 1) * k);
}

void set_up() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    engine_reset();
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    result_file_names();

    const std::int32_t n = (kN + 1) * (kN + 1) * (kN + 1);
    std::vector<double> x, v;
    for (std::int32_t k = 0; k <= kN; ++k)
        for (std::int32_t j = 0; j <= kN; ++j)
            for (std::int32_t i = 0; i <= kN; ++i) {
                x.insert(x.end(), {kH * i, kH * j, kH * k});
                v.insert(v.end(), {10.0, 0.1 * j, -0.2 * k});
            }
    fill(ip_node_coord, x);
    fill(ip_node_ini_coord, x);
    fill(ip_node_velo, v);
    fill(ip_node_acc, v);
    node_total = n;

    std::vector<std::int32_t> nodes;
    for (std::int32_t k = 0; k < kN; ++k)
        for (std::int32_t j = 0; j < kN; ++j)
            for (std::int32_t i = 0; i < kN; ++i)
                for (std::int32_t c :
                     {node_of(i, j, k), node_of(i + 1, j, k), node_of(i + 1, j + 1, k),
                      node_of(i, j + 1, k), node_of(i, j, k + 1), node_of(i + 1, j, k + 1),
                      node_of(i + 1, j + 1, k + 1), node_of(i, j + 1, k + 1)})
                    nodes.push_back(c);
    const auto ne = static_cast<std::size_t>(kElements);
    element_counts.solid[kHexLinear - 1] = kElements;
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    fill(hex.node, nodes);
    fill(hex.pid, std::vector<std::int32_t>(ne, 1));
    fill(hex.fail, std::vector<std::int32_t>(ne, 0));
    std::vector<double> stress(48 * ne), rmat(72 * ne, 0.0);
    for (std::size_t k = 0; k < stress.size(); ++k)
        stress[k] = 1.0e6 * std::sin(0.01 * static_cast<double>(k));
    for (std::size_t q = 0; q < 8 * ne; ++q)
        rmat[9 * q] = rmat[9 * q + 4] = rmat[9 * q + 8] = 1.0;
    fill(hex.stress, stress);
    fill(hex.strain, stress);
    fill(hex.rmat, rmat);
    std::vector<std::int64_t> lochis(ne);
    for (std::size_t e = 0; e < ne; ++e)
        lochis[e] = static_cast<std::int64_t>(32 * e + 1);
    fill(hex.lochis, lochis);
    fill(hex.history, std::vector<double>(32 * ne, 0.25));
    fill(ip_part_i2u, std::vector<std::int32_t>{1});
    fill(ip_part_matid, std::vector<std::int32_t>{1});
    part_total = 1;
    fill(ip_mat_i2u, std::vector<std::int32_t>{1});
    fill(ip_mat_type, std::vector<std::int32_t>{1});
    material_total = 1;
    db_resize(ip_mat_parm, 0, kMatParmWords);
    MaterialTypeTable& t = material_type_table;
    t.history_count[1] = 4;
    t.plastic_strain[1] = 1;
    t.temperature[1] = 2;
    t.flow_stress[1] = 3;
    t.damage[1] = 4;

    // Identity deformation gradients.
    std::vector<double> fmat(72 * ne, 0.0);
    for (std::size_t q = 0; q < 8 * ne; ++q)
        fmat[9 * q] = fmat[9 * q + 4] = fmat[9 * q + 8] = 1.0;
    fill(hex.fmat, fmat);
    hexl_shape_tables();

    section_count = 1;
    fill(ip_section_idata, std::vector<std::int32_t>(kSectionIntWords, 0));
    fill(ip_section_rdata, std::vector<double>(kSectionRealWords, 0.0));
    at(ip_section_idata, 1) = 1;
    at(ip_section_idata, 8) = 1;
    at(ip_section_idata, 9) = kPoints;
    const double axes[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    for (int k = 0; k < 9; ++k)
        at(ip_section_rdata, 1 + k) = axes[k];
    at(ip_section_rdata, 10) = 1.0e-6;
    std::vector<std::int32_t> slots;
    for (std::int32_t e = 1; e <= kElements; ++e)
        for (std::int32_t q = 1; q <= 8; ++q)
            slots.insert(slots.end(), {e, kHexLinear, q, 1 + q % 2});
    fill(ip_section_ip, slots);

    fill(ip_inidmap_idata, std::vector<std::int32_t>(100, 0));
    fill(ip_inidmap_rdata, std::vector<double>(100, 0.0));
    at(ip_inidmap_rdata, 1) = 1.0;

    time_data[kCurrentTime] = 1.0e-4;
    time_data[kEndTime] = 1.0;
    time_data[kTextInterval] = 1.0e-5;
    time_data[kSinceText] = 0.0;
}

void BM_SectionWrite(benchmark::State& state) {
    set_up();
    output_section_write();
    allocations = 0;
    for (auto _ : state) {
        output_section_write();
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_pass"] = benchmark::Counter(static_cast<double>(allocations.load()),
                                                           benchmark::Counter::kAvgIterations);
    state.counters["seconds_per_point"] = benchmark::Counter(
        static_cast<double>(kPoints),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SectionWrite)->Unit(benchmark::kMicrosecond);

void BM_DamageMappingPending(benchmark::State& state) {
    set_up();
    damage_mapping_pending_reset();
    damage_mapping_apply(0);
    allocations = 0;
    for (auto _ : state) {
        damage_mapping_apply(0);
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_pass"] = benchmark::Counter(static_cast<double>(allocations.load()),
                                                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DamageMappingPending);

} // namespace
