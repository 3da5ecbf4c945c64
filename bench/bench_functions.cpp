// Evaluations per second of compiled functions as material models call them: once per
// integration point and cycle, with the point's values in the evaluator's context; functions
// that read the running model (a node's position, the largest plastic strain of a part of
// 40 x 40 x 40 hexahedra); and the look-up in a discretised function's table.

#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "elements/solid_phases.hpp"
#include "functions/function_compiler.hpp"
#include "functions/function_eval.hpp"
#include "functions/function_table.hpp"
#include "functions/parameters.hpp"
#include "model/curves.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/function_discretize.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"
#include "model/sets.hpp"
#include "model/solid_families.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace tervane;

constexpr std::int32_t kSlot = 2;

// Empty pools, the parameter store and one compiled function in slot 2.
void set_up(const std::string& expression, std::int32_t kind) {
    static bool ready = false;
    if (!ready) {
        engine_reset();
        output_folder = std::filesystem::temp_directory_path().string() + "/";
        echo_enabled = 0;
        parm_count = 0;
        parm_arrays_create();
        parm_set("seed", 1.0);
        function_table_reserve(4);
        eval_record_reserve(4);
        ready = true;
    }
    run_phase_reset();
    // The evaluator afresh, with the services the engine start installed.
    const EvalServices services = eval_services;
    function_eval_reset();
    eval_services = services;
    function_compile(kSlot, expression);
    eval_record_int(kSlot, 4) = kind;
    // After the start time, so that a scalar function may be cached.
    time_data[kCurrentTime] = 1.0e-3;
}

// A hardening law evaluated at every integration point (a field function: no cache).
void BM_HardeningLaw(benchmark::State& state) {
    set_up("220.0e6 + 150.0e6*epsp^0.2", 3);
    double epsp = 0.0, sum = 0.0;
    for (auto _ : state) {
        epsp += 1.0e-7;
        eval_context[kContextPlasticStrain] = epsp;
        sum += function_eval_value(kSlot);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HardeningLaw);

// A Johnson-Cook style flow stress of strain, strain rate and temperature.
void BM_JohnsonCookLaw(benchmark::State& state) {
    set_up("(792e6 + 510e6*epsp^0.26)*(1 + 0.014*log(max(rate, 1)))*"
           "(1 - ((T - 293)/(1793 - 293))^1.03)",
           3);
    double epsp = 0.0, sum = 0.0;
    eval_context[kContextStrainRate] = 1.0e3;
    eval_context[kContextTemperature] = 400.0;
    for (auto _ : state) {
        epsp += 1.0e-7;
        eval_context[kContextPlasticStrain] = epsp;
        sum += function_eval_value(kSlot);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JohnsonCookLaw);

// The same hardening law as a scalar function asked for again within one cycle: the stored
// value answers.
void BM_HardeningLawCached(benchmark::State& state) {
    set_up("220.0e6 + 150.0e6*epsp^0.2", 2);
    eval_context[kContextPlasticStrain] = 0.01;
    double sum = 0.0;
    for (auto _ : state)
        sum += function_eval_value(kSlot);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HardeningLawCached);

// ---- Functions of the running model ------------------------------------------------------

constexpr std::int32_t kSide = 40;
constexpr std::int32_t kElements = kSide * kSide * kSide;
constexpr std::int32_t kPoints = 8 * kElements;
constexpr std::int32_t kHistory = 4; // variables per point; the plastic strain is the second

template <Pool P> void sized(NamedArray<P> a, std::int64_t n) {
    if (room(a) < n) db_resize(a, 0, n - room(a));
}

// One part of 40 x 40 x 40 linear hexahedra of unit size on a grid of nodes with ids 1, 2, ...,
// the plastic strain of each point set from its position, the faces taken as built.
void model_set_up() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    set_up("0.0", 3);
    const std::int32_t n1 = kSide + 1;
    node_total = node_id_max = n1 * n1 * n1;
    sized(ip_node_coord, 3 * std::int64_t{node_total});
    std::vector<std::int32_t> ids(static_cast<std::size_t>(node_total));
    for (std::int32_t k = 0; k < node_total; ++k) {
        ids[static_cast<std::size_t>(k)] = k + 1;
        at(ip_node_coord, 3 * std::int64_t{k} + 1) = k % n1;
        at(ip_node_coord, 3 * std::int64_t{k} + 2) = (k / n1) % n1;
        at(ip_node_coord, 3 * std::int64_t{k} + 3) = k / (n1 * n1);
    }
    node_u2i_map.build(ids);
    for (std::int32_t k = 1; k <= node_total; ++k)
        node_u2i_map.word(node_u2i_map.slot(k), 1) = k;

    part_total = material_total = 1;
    sized(ip_part_i2u, 1);
    at(ip_part_i2u, 1) = 1;
    sized(ip_part_matid, 1);
    at(ip_part_matid, 1) = 1;
    sized(ip_mat_type, 1);
    at(ip_mat_type, 1) = 3;
    sized(ip_mat_parm, kMatParmWords);
    sized(ip_part_rdata, kPartRealWords);
    material_type_table.history_count[3] = kHistory;
    material_type_table.plastic_strain[3] = 2;
    element_counts = ElementCountTable{};
    element_counts.solid[kHexLinear - 1] = kElements;
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    sized(hex.fail, kElements);
    sized(hex.pid, kElements);
    sized(hex.lochis, kElements);
    sized(hex.node, 8 * std::int64_t{kElements});
    sized(hex.history, std::int64_t{kHistory} * kPoints);
    const std::int32_t corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                       {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (std::int32_t e = 1; e <= kElements; ++e) {
        const std::int32_t i = (e - 1) % kSide, j = (e - 1) / kSide % kSide;
        const std::int32_t k = (e - 1) / (kSide * kSide);
        at(hex.pid, e) = 1;
        at(hex.lochis, e) = 1 + kHistory * 8 * (e - 1);
        for (int c = 0; c < 8; ++c)
            at(hex.node, 8 * std::int64_t{e - 1} + c + 1) =
                1 + (i + corner[c][0]) + n1 * ((j + corner[c][1]) + n1 * (k + corner[c][2]));
        for (int q = 0; q < 8; ++q)
            at(hex.history, std::int64_t{at(hex.lochis, e)} + kHistory * q + 1) =
                std::sin(0.001 * e + q);
    }
    solid_shape_tables();
    part_element_list_build();
    face_data_flag = 0;
    data_phase = 0;
    cycle_counter = 1;
}

// A node's position read at every integration point (a field function: no cache), against
// BM_HardeningLaw.
void BM_NodePosition(benchmark::State& state) {
    model_set_up();
    set_up("xn(5)", 3);
    data_phase = 0;
    double sum = 0.0;
    for (auto _ : state)
        sum += function_eval_value(kSlot);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NodePosition);

// The largest plastic strain of the part at the first call of a cycle: every point visited.
// Items are points.
void BM_PartLargestPlasticStrain(benchmark::State& state) {
    model_set_up();
    set_up("epsp_part(1)", 3);
    face_data_flag = 0;
    data_phase = 0;
    double sum = 0.0;
    for (auto _ : state) {
        part_accumulators_reset();
        sum += function_eval_value(kSlot);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * std::int64_t{kPoints});
}
BENCHMARK(BM_PartLargestPlasticStrain)->Unit(benchmark::kMillisecond);

// ---- Discretised functions -----------------------------------------------------------------

// Record 1 of entry 1: axes of (points, grid flag, context element) over 0..1, values 1, 2, ...
void table_set_up(const std::vector<std::array<std::int32_t, 3>>& axes) {
    set_up("0.0", 2);
    sized(ip_function_idisc, kDiscIntWords);
    sized(ip_function_rdisc, kDiscRealWords);
    sized(ip_function_disc_i2l, kSlot);
    std::int64_t values = 1;
    for (std::size_t k = 0; k < 4; ++k) {
        const auto a = k < axes.size() ? axes[k] : std::array<std::int32_t, 3>{0, 0, 0};
        at(ip_function_idisc, 4 + static_cast<std::int64_t>(k)) = a[0];
        at(ip_function_idisc, 8 + static_cast<std::int64_t>(k)) = a[1];
        at(ip_function_idisc, 12 + static_cast<std::int64_t>(k)) = a[2];
        at(ip_function_rdisc, 5 + static_cast<std::int64_t>(k)) = 1.0;
        values *= std::max(a[0], 1);
    }
    at(ip_function_idisc, 16) = 1;
    sized(ip_function_vdisc, values);
    for (std::int64_t i = 1; i <= values; ++i)
        at(ip_function_vdisc, i) = static_cast<double>(i);
    at(ip_function_disc_i2l, kSlot) = 1;
    gpu_element_switch = 1;
}

void disc_lookups(benchmark::State& state, const std::vector<std::int32_t>& elements) {
    double x = 0.0, sum = 0.0;
    for (auto _ : state) {
        x += 0.000123;
        if (x > 1.0) x -= 1.0;
        for (std::int32_t e : elements)
            eval_context[static_cast<std::size_t>(e)] = x;
        sum += function_value_disc(kSlot);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_FunctionValueDiscTwoUniform(benchmark::State& state) {
    table_set_up({{50, 0, kContextPlasticStrain}, {20, 0, kContextStrainRate}});
    disc_lookups(state, {kContextPlasticStrain, kContextStrainRate});
}
BENCHMARK(BM_FunctionValueDiscTwoUniform);

void BM_FunctionValueDiscFourDoubling(benchmark::State& state) {
    table_set_up({{12, 1, kContextPlasticStrain},
                  {10, 1, kContextStrainRate},
                  {8, 1, kContextTemperature},
                  {6, 1, kContextDamage}});
    disc_lookups(state,
                 {kContextPlasticStrain, kContextStrainRate, kContextTemperature, kContextDamage});
}
BENCHMARK(BM_FunctionValueDiscFourDoubling);

} // namespace
