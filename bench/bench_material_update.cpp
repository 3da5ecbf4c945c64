// The stress update of one family of 100 000 elastic linear-hexahedron points (12 500
// elements in one part) against a bare loop over the elastic point update on the same
// arrays. The item rate is points per second; the update books the stress work twice and
// checks the strain increments, the bare loop does neither.

#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/material_type_facts.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "materials/damage.hpp"
#include "materials/mat_elastic.hpp"
#include "materials/mat_hss.hpp"
#include "materials/mat_jc.hpp"
#include "materials/mat_metal.hpp"
#include "materials/material_registry.hpp"
#include "materials/stress_update.hpp"
#include "model/element_tables.hpp"
#include "model/curves.hpp"
#include "model/element_types.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"
#include "solver/element_phases.hpp"
#include "functions/function_eval.hpp"

#include "core/lane_width.hpp"
#include "lane_width_arg.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "materials/material_update_loop.hpp"

#include "allocation_count.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace {

using namespace tervane;

constexpr std::int32_t kElements = 12500;
constexpr std::int32_t kPointsPerElement = 8;
constexpr std::int64_t kPoints = std::int64_t{kElements} * kPointsPerElement;

void build_family() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    engine_reset();
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    echo_enabled = 0;
    time_data[kTimeStep] = 1.0e-7;
    material_type_tables();

    material_total = part_total = 1;
    db_resize(ip_mat_i2u, 0, 1);
    db_resize(ip_mat_type, 0, 2);
    db_resize(ip_mat_parm, 0, 2 * kMatParmWords);
    db_resize(ip_part_i2u, 0, 1);
    db_resize(ip_part_matid, 0, 1);
    db_resize(ip_part_eosid, 0, 1);
    db_resize(ip_part_rdata, 0, kPartRealWords);
    at(ip_mat_type, 1) = 1;
    at(ip_part_matid, 1) = 1;
    at(ip_mat_parm, 197) = 80.0e9;
    at(ip_mat_parm, 198) = 160.0e9;
    part_real(1, PartReal::strain_increment_limit) = 100.0;

    const SolidFamilyArrays& a = solid_family(kHexLinear);
    element_counts.solid[kHexLinear - 1] = kElements;
    const std::int32_t nh = material_type_table.history_count[1];
    db_resize(a.pid, 0, kElements);
    db_resize(a.fail, 0, kElements);
    db_resize(a.lochis, 0, kElements);
    db_resize(a.stiffness, 0, 6 * std::int64_t{kElements});
    db_resize(a.history, 0, kPoints * nh);
    for (auto arr : {a.strain, a.stress, a.umat})
        db_resize(arr, 0, 6 * kPoints);
    db_resize(ip_hexl_deps, 0, 6 * kPoints);
    db_resize(a.fmat, 0, 9 * kPoints);
    db_resize(a.volume, 0, kPoints);
    db_resize(a.inivol, 0, kPoints);
    db_resize(a.eint, 0, kPoints);
    db_resize(a.eosdata, 0, 2 * kPoints);
    db_resize(ip_solid_group, 0, 20);
    for (std::int32_t f = 1; f <= 10; ++f) {
        at(ip_solid_group, f) = 1;
        at(ip_solid_group, 10 + f) = 1;
    }
    at(ip_solid_group, 10 + kHexLinear) = kElements + 1;
    solid_group_counts[kHexLinear - 1] = 1;
    for (std::int32_t e = 1; e <= kElements; ++e) {
        at(a.pid, e) = 1;
        at(a.lochis, e) = std::int64_t{e - 1} * kPointsPerElement * nh + 1;
    }
    double* strain = ptr(a.strain);
    double* deps = ptr(ip_hexl_deps);
    double* volume = ptr(a.volume);
    double* history = ptr(a.history);
    for (std::int64_t i = 0; i < kPoints; ++i) {
        for (int c = 0; c < 6; ++c) {
            strain[6 * i + c] = 1.0e-4 * static_cast<double>((i * 7 + c * 3) % 11 - 5);
            deps[6 * i + c] = 1.0e-3 * strain[6 * i + c];
        }
        volume[i] = 1.25e-10;
        history[i * nh + 6] = 293.0;
    }
}

void history_layout(std::int32_t nh, std::int32_t temperature);

// The family's material as type `type` (1 elastic, 2 Johnson-Cook); for Johnson-Cook, yield
// stress A (the points yield every sweep when it is small), B, n, C = 0.01 and eps0 = 1, every
// point at a plastic strain of 0.01 and 293 K without stress. The Johnson-Cook history is laid
// out at that model's own stride: at the elastic type's the update would read its words at
// other offsets than these are written to.
void material_set(std::int32_t type, double A) {
    build_family();
    at(ip_mat_type, 1) = type;
    if (type != 2) return;
    namespace jh = jc_history;
    const SolidFamilyArrays& a = solid_family(kHexLinear);
    const std::int32_t nh = material_type_table.history_count[2];
    history_layout(nh, jh::kTemperature);
    at(ip_mat_parm, 7) = A;
    at(ip_mat_parm, 8) = 1.0e8;
    at(ip_mat_parm, 9) = 0.3;
    at(ip_mat_parm, 10) = 0.01;
    at(ip_mat_parm, 14) = 1.0;
    double* history = ptr(a.history);
    double* stress = ptr(a.stress);
    for (std::int64_t i = 0; i < kPoints; ++i) {
        history[i * nh + jh::kA - 1] = A;
        history[i * nh + jh::kPlasticStrain - 1] = 0.01;
        for (int c = 0; c < 6; ++c)
            stress[6 * i + c] = 0.0;
    }
}

// Arguments: lane width (core/lane_width.hpp; 0: the width the update's kind takes unforced).
void BM_MaterialUpdateElasticHex8(benchmark::State& state) {
    if (!lane_width_arg(state, 0)) return;
    material_set(1, 0.0);
    for (auto _ : state) {
        material_update(kHexLinear, kPointsPerElement);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_MaterialUpdateElasticHex8)
    ->ArgNames({"lanes"})
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);

// The same family as Johnson-Cook points, elastic (A = 1e9) or yielding (A = 1e3) in every
// sweep. Arguments: A, lane width (0 as for the elastic update).
void BM_MaterialUpdateJcHex8(benchmark::State& state) {
    if (!lane_width_arg(state, 1)) return;
    material_set(2, static_cast<double>(state.range(0)));
    for (auto _ : state) {
        material_update(kHexLinear, kPointsPerElement);
        benchmark::ClobberMemory();
    }
    material_set(1, 0.0);
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_MaterialUpdateJcHex8)
    ->ArgNames({"A", "lanes"})
    ->ArgsProduct({{1000, 1000000000}, {1, 2, 4, 8, 0}})
    ->Unit(benchmark::kMicrosecond);

// The first `elements` elements of the family as the family (12 500: the arrays go through
// memory at every sweep; 1 250: they stay in the last-level cache).
void family_cut(std::int32_t elements);

// The cached Johnson-Cook family of the two benches below: the lane width of argument `arg`
// selected and the material set with A (argument 0); false, the bench skipped, where this CPU
// does not run the width.
bool jc_cached_start(benchmark::State& state, int arg) {
    if (!lane_width_arg(state, arg)) return false;
    material_set(2, static_cast<double>(state.range(0)));
    return true;
}

// BM_MaterialUpdateJcHex8 on the first 1 250 elements, whose arrays stay in the last-level
// cache: what the update itself costs, apart from the memory traffic of the whole family.
// Arguments: A, lane width.
void BM_MaterialUpdateJcHex8Cached(benchmark::State& state) {
    if (!jc_cached_start(state, 1)) return;
    constexpr std::int32_t kCut = kElements / 10;
    family_cut(kCut);
    for (auto _ : state) {
        material_update(kHexLinear, kPointsPerElement);
        benchmark::ClobberMemory();
    }
    family_cut(kElements);
    material_set(1, 0.0);
    state.SetItemsProcessed(state.iterations() * kCut * kPointsPerElement);
}
BENCHMARK(BM_MaterialUpdateJcHex8Cached)
    ->ArgNames({"A", "lanes"})
    ->ArgsProduct({{1000, 1000000000}, {1, 2, 4, 8, 0}})
    ->Unit(benchmark::kMicrosecond);

// BM_MaterialUpdateJcHex8Cached after `warm` untimed sweeps, so that the timed sweeps run in
// the state the points reach under the steady pull (from a fresh start the points yield only
// after some hundred sweeps, and the rate factor needs some sweeps of rate history), the same
// state at every width whatever the number of timed sweeps. The counter `yielding` is the
// share of points that yield in the last untimed sweep. Arguments: A, warm, lane width.
void BM_MaterialUpdateJcHex8CachedWarm(benchmark::State& state) {
    if (!jc_cached_start(state, 2)) return;
    constexpr std::int32_t kCut = kElements / 10;
    constexpr std::int64_t kCutPoints = std::int64_t{kCut} * kPointsPerElement;
    family_cut(kCut);
    for (std::int64_t k = 1; k < state.range(1); ++k)
        material_update(kHexLinear, kPointsPerElement);
    const std::int32_t nh = material_type_table.history_count[2];
    const double* history = ptr(solid_family(kHexLinear).history);
    std::vector<double> ep(kCutPoints);
    for (std::int64_t i = 0; i < kCutPoints; ++i)
        ep[i] = history[i * nh + jc_history::kPlasticStrain - 1];
    material_update(kHexLinear, kPointsPerElement);
    std::int64_t yielding = 0;
    for (std::int64_t i = 0; i < kCutPoints; ++i)
        yielding += history[i * nh + jc_history::kPlasticStrain - 1] != ep[i];
    for (auto _ : state) {
        material_update(kHexLinear, kPointsPerElement);
        benchmark::ClobberMemory();
    }
    family_cut(kElements);
    material_set(1, 0.0);
    state.counters["yielding"] = static_cast<double>(yielding) / static_cast<double>(kCutPoints);
    state.SetItemsProcessed(state.iterations() * kCutPoints);
}
BENCHMARK(BM_MaterialUpdateJcHex8CachedWarm)
    ->ArgNames({"A", "warm", "lanes"})
    ->ArgsProduct({{1000, 1000000000}, {1000}, {1, 2, 4, 8, 0}})
    ->Unit(benchmark::kMicrosecond);

// The family's history laid out for nh values per point, every point at 293 K in history
// slot `temperature` (from 1).
void history_layout(std::int32_t nh, std::int32_t temperature) {
    const SolidFamilyArrays& a = solid_family(kHexLinear);
    db_resize(a.history, 0, kPoints * nh);
    double* history = ptr(a.history);
    std::fill(history, history + kPoints * nh, 0.0);
    for (std::int32_t e = 1; e <= kElements; ++e)
        at(a.lochis, e) = std::int64_t{e - 1} * kPointsPerElement * nh + 1;
    for (std::int64_t i = 0; i < kPoints; ++i)
        history[i * nh + temperature - 1] = 293.0;
}

// Curve entry 1 of the curve table: a flow stress that starts at `yield` and doubles by a
// plastic strain of 1, through three segments (the lookup searches them).
void metal_curve(double yield) {
    eval_record_reserve(1);
    db_resize(ip_lc_val, 0, 16);
    db_resize(ip_lc_u2i, 0, 2);
    const double pairs[4][2] = {{0.0, 1.0}, {0.05, 1.1}, {0.2, 1.4}, {1.0, 2.0}};
    for (int k = 0; k < 4; ++k) {
        at(ip_lc_val, 2 * k + 1) = pairs[k][0];
        at(ip_lc_val, 2 * k + 2) = yield * pairs[k][1];
    }
    eval_record_int(1, 1) = 1;
    eval_record_int(1, 2) = 1;
    eval_record_int(1, 3) = 4;
    eval_record_int(1, 4) = kCurvePairs;
    at(ip_lc_u2i, 1) = 1;
    curve_entry_count = curve_count = curve_id_max = 1;
}

// The family as metal points (type 3) on that curve, rate free, from a fresh start.
void metal_set(double yield) {
    build_family();
    metal_curve(yield);
    at(ip_mat_type, 1) = 3;
    double* P = ptr(ip_mat_parm);
    // Slots 7 to 22 mean other things to the Johnson-Cook runs before.
    std::fill(P + 6, P + 22, 0.0);
    const std::pair<int, double> slots[] = {{1, 7850.0}, {7, 1.0},     {11, 1.0},
                                            {14, 1.0e20}, {15, 1.0e20}, {22, 1.0e20}};
    for (const auto& [k, x] : slots)
        P[k - 1] = x;
    const std::int32_t nh = material_type_table.history_count[3];
    history_layout(nh, metal_history::kTemperature);
    const SolidFamilyArrays& a = solid_family(kHexLinear);
    double* stress = ptr(a.stress);
    std::fill(stress, stress + 6 * kPoints, 0.0);
    // What the model's init leaves at a fresh point: the curve's start as yield radius.
    namespace mh = metal_history;
    for (std::int64_t i = 0; i < kPoints; ++i) {
        double* h = ptr(a.history) + i * nh;
        h[mh::kRadius - 1] = h[mh::kInitialYield - 1] = h[mh::kFlowStress - 1] = yield;
        h[mh::kDirection - 1] = h[mh::kDirection + 3] = h[mh::kDirection + 7] = 1.0;
    }
}

void family_cut(std::int32_t elements) {
    element_counts.solid[kHexLinear - 1] = elements;
    at(ip_solid_group, 10 + kHexLinear) = elements + 1;
}

// The same family as metal points on a tabulated curve, elastic (yield 1e9) or yielding
// (yield 1e3) in every sweep. With a rate law the return's bisection calls the library's
// power lane after lane, and its passes grow as the sweeps go on: that variant is left out.
// Arguments: yield, elements, lane width (0 as for the elastic update).
void BM_MaterialUpdateMetalHex8(benchmark::State& state) {
    if (!lane_width_arg(state, 2)) return;
    metal_set(static_cast<double>(state.range(0)));
    const auto elements = static_cast<std::int32_t>(state.range(1));
    family_cut(elements);
    for (auto _ : state) {
        material_update(kHexLinear, kPointsPerElement);
        benchmark::ClobberMemory();
    }
    // Back to the elastic family the other benchmarks run.
    family_cut(kElements);
    history_layout(material_type_table.history_count[1], 7);
    at(ip_mat_type, 1) = 1;
    state.SetItemsProcessed(state.iterations() * elements * kPointsPerElement);
}
BENCHMARK(BM_MaterialUpdateMetalHex8)
    ->ArgNames({"yield", "elements", "lanes"})
    ->ArgsProduct({{1000, 1000000000}, {kElements, kElements / 10}, {1, 2, 4, 8, 0}})
    ->Unit(benchmark::kMicrosecond);

// The same points through mat_elastic_update alone, with the element's accumulators.
void BM_BareElasticLoopHex8(benchmark::State& state) {
    build_family();
    const SolidFamilyArrays& a = solid_family(kHexLinear);
    const std::int32_t nh = material_type_table.history_count[1];
    for (auto _ : state) {
        const double* strain = ptr(a.strain);
        const double* deps = ptr(ip_hexl_deps);
        double* stress = ptr(a.stress);
        double* history = ptr(a.history);
        double* P = ptr(ip_mat_parm);
        double* w = ptr(a.stiffness);
        for (std::int32_t e = 0; e < kElements; ++e) {
            std::int32_t failed = 0;
            double G = 0.0, K = 0.0, d = 0.0;
            for (std::int32_t p = 0; p < kPointsPerElement; ++p) {
                const std::int64_t i = std::int64_t{e} * kPointsPerElement + p;
                mat_elastic_update(strain + 6 * i, deps + 6 * i, stress + 6 * i, failed,
                                   history + i * nh, P, G, K, d);
            }
            w[6 * e] = G;
            w[6 * e + 1] = K;
            w[6 * e + 3] = d;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_BareElasticLoopHex8)->Unit(benchmark::kMicrosecond);

// One group of 10^6 elastic points (125 000 linear hexahedra) on plain arrays: the CPU group
// update against a registry run on one host device. Argument: lane width of the CPU loop.
struct BigGroup {
    static constexpr std::int32_t kE = 125000;
    static constexpr std::int64_t kN = std::int64_t{kE} * kPointsPerElement;
    static constexpr std::int32_t kH = 10;
    std::vector<double> strain, deps, stress, history, stiffness, volume, fmat, umat, eos, size;
    std::vector<double> shear, bulk, two, three, P;
    std::vector<float> eint;
    std::vector<std::int64_t> lochis;
    std::vector<std::int32_t> fail, failed;
    std::int32_t type = 1, pid = 1;
    BigGroup() {
        build_family();
        strain.resize(6 * kN);
        deps.resize(6 * kN);
        for (std::int64_t i = 0; i < 6 * kN; ++i) {
            strain[i] = 1.0e-4 * static_cast<double>((i * 7) % 11 - 5);
            deps[i] = 1.0e-3 * strain[i];
        }
        stress.assign(6 * kN, 0.0);
        history.assign(kH * kN, 293.0);
        stiffness.assign(6 * kE, 0.0);
        volume.assign(kN, 1.0);
        fmat.assign(9 * kN, 0.0);
        umat.assign(6 * kN, 0.0);
        eos.assign(2 * kN, 0.0);
        size.assign(kE, 1.0);
        shear.assign(kN, 0.0);
        bulk.assign(kN, 0.0);
        two.assign(kN, 0.0);
        three.assign(kN, 0.0);
        eint.assign(kN, 0.0f);
        lochis.resize(kE);
        for (std::int32_t e = 0; e < kE; ++e)
            lochis[e] = 1 + std::int64_t{e} * kPointsPerElement * kH;
        fail.assign(kE, 0);
        failed.assign(kN, 0);
        P.assign(kMatParmWords, 0.0);
        P[196] = 80.0e9;
        P[197] = 160.0e9;
    }
    FamilyView view() {
        FamilyView v;
        v.t = kHexLinear;
        v.n = kPointsPerElement;
        v.pid = &pid;
        v.strain = strain.data();
        v.deps = deps.data();
        v.stress = stress.data();
        v.volume = v.inivol = volume.data();
        v.lochis = lochis.data();
        v.history = history.data();
        v.fail = fail.data();
        v.fmat = fmat.data();
        v.umat = umat.data();
        v.stiffness = stiffness.data();
        v.eint = eint.data();
        v.eosdata = eos.data();
        v.esize = size.data();
        v.points = kN;
        v.part_matid = &pid;
        v.mat_type = &type;
        v.mat_parm = P.data();
        return v;
    }
};

BigGroup& big_group() {
    static BigGroup g;
    return g;
}

void BM_CpuUpdateGroupElastic(benchmark::State& state) {
    lane_width_select(static_cast<std::int32_t>(state.range(0)));
    BigGroup& b = big_group();
    const FamilyView v = b.view();
    std::vector<WorkBooking> booking(BigGroup::kE);
    const GroupCall g{1, BigGroup::kE, 1, 1, false, false, 0.0, false, nullptr, booking.data()};
    for (auto _ : state) {
        mat_elastic_model.update(v, g);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BigGroup::kN);
    lane_width_select(0);
}
BENCHMARK(BM_CpuUpdateGroupElastic)
    ->ArgNames({"lanes"})
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);

void BM_RegistryRunElastic(benchmark::State& state) {
    BigGroup& b = big_group();
    gpu::GpuMaterialRegistry registry("");
    gpu::MatArray a;
    a.param_block = b.P.data();
    a.point_failed = b.failed.data();
    a.element_status = b.fail.data();
    a.strain = b.strain.data();
    a.strain_increment = b.deps.data();
    a.stress = b.stress.data();
    a.history = b.history.data();
    a.stiffness_record = b.stiffness.data();
    a.shear_stiffness = b.shear.data();
    a.bulk_stiffness = b.bulk.data();
    a.stiffness_2 = b.two.data();
    a.stiffness_3 = b.three.data();
    gpu::MatParam p;
    p.properties = registry.properties(1);
    p.history_count = BigGroup::kH;
    p.points_per_element = kPointsPerElement;
    p.element_count = BigGroup::kE;
    p.solid_family = kHexLinear;
    p.point_count = static_cast<std::uint64_t>(BigGroup::kN);
    p.soa_stride = p.point_count;
    p.dt = time_data[kTimeStep];
    const std::int64_t before = allocations.load();
    for (auto _ : state) {
        registry.run(1, &a, &p, nullptr);
        benchmark::ClobberMemory();
    }
    state.counters["allocations_per_run"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * BigGroup::kN);
}
BENCHMARK(BM_RegistryRunElastic)->Unit(benchmark::kMicrosecond);

// Points of one metal model pulled past yield and kept flowing, on plain arrays, run through
// the registry on one host device: the yardsticks are the point loops of BM_MatJcYielding and
// BM_MatHssYielding (bench_materials.cpp), with their parameters and strain increments.
// Argument: elements of 8 points, 125 000 (10^6 points) or 128 (the yardsticks' 1024 points,
// which stay in the caches as theirs do).
struct MetalGroup {
    std::int64_t points;
    std::int32_t element_count;
    std::int32_t H;
    std::vector<double> strain, deps, stress, history, stiffness, shear, bulk, two, three, P;
    std::vector<std::int32_t> fail, failed;
    MetalGroup(std::int32_t elements, std::int32_t history_count, void (*slots)(double*),
               void (*start)(double* P, double* stress, double* h))
        : points(std::int64_t{elements} * kPointsPerElement), element_count(elements),
          H(history_count) {
        strain.assign(6 * points, 0.0);
        deps.resize(6 * points);
        const double d = 1e-4;
        const double increment[6] = {d, -0.5 * d, -0.5 * d, 0.0, 0.0, 0.0};
        for (std::int64_t i = 0; i < points; ++i)
            for (int c = 0; c < 6; ++c)
                deps[6 * i + c] = increment[c];
        stress.assign(6 * points, 0.0);
        history.assign(H * points, 0.0);
        stiffness.assign(6 * element_count, 0.0);
        shear.assign(points, 0.0);
        bulk.assign(points, 0.0);
        two.assign(points, 0.0);
        three.assign(points, 0.0);
        fail.assign(element_count, 0);
        failed.assign(points, 0);
        P.assign(kMatParmWords, 0.0);
        slots(P.data());
        for (std::int64_t i = 0; i < points; ++i)
            start(P.data(), stress.data() + 6 * i, history.data() + H * i);
    }
    gpu::MatArray arrays() {
        gpu::MatArray a;
        a.param_block = P.data();
        a.point_failed = failed.data();
        a.element_status = fail.data();
        a.strain = strain.data();
        a.strain_increment = deps.data();
        a.stress = stress.data();
        a.history = history.data();
        a.stiffness_record = stiffness.data();
        a.shear_stiffness = shear.data();
        a.bulk_stiffness = bulk.data();
        a.stiffness_2 = two.data();
        a.stiffness_3 = three.data();
        return a;
    }
};

void metal_common_slots(double* P) {
    constexpr double kE = 200e9, kNu = 0.3;
    P[0] = 7850.0;
    P[1] = kE;
    P[2] = kNu;
    P[71] = 477.0;
    P[73] = 0.9;
    P[74] = 293.0;
    P[196] = kE / (2.0 * (1.0 + kNu));
    P[197] = kE / (3.0 * (1.0 - 2.0 * kNu));
}

void jc_bench_slots(double* P) {
    metal_common_slots(P);
    const std::pair<int, double> v[] = {{7, 350e6}, {8, 275e6},  {9, 0.36},    {10, 0.022},
                                        {11, 1.0},  {12, 293.0}, {13, 1793.0}, {14, 1.0}};
    for (const auto& [k, x] : v)
        P[k - 1] = x;
}

void hss_bench_slots(double* P) {
    metal_common_slots(P);
    const std::pair<int, double> v[] = {{7, 350e6}, {8, 275e6}, {9, 0.36}, {19, 1e20}, {24, 1.0}};
    for (const auto& [k, x] : v)
        P[k - 1] = x;
}

void registry_metal_run(benchmark::State& state, MetalGroup& g, std::int32_t type) {
    time_data[kTimeStep] = 1e-7;
    gpu::GpuMaterialRegistry registry("");
    gpu::MatArray a = g.arrays();
    gpu::MatParam p;
    p.properties = registry.properties(type);
    p.history_count = g.H;
    p.points_per_element = kPointsPerElement;
    p.element_count = static_cast<std::uint64_t>(g.element_count);
    p.solid_family = kHexLinear;
    p.point_count = static_cast<std::uint64_t>(g.points);
    p.soa_stride = p.point_count;
    p.dt = time_data[kTimeStep];
    for (int k = 0; k < 20; ++k)
        registry.run(type, &a, &p, nullptr);
    const std::int64_t before = allocations.load();
    for (auto _ : state) {
        registry.run(type, &a, &p, nullptr);
        benchmark::ClobberMemory();
    }
    state.counters["allocations_per_run"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * g.points);
}

void BM_RegistryRunJc(benchmark::State& state) {
    MetalGroup g(static_cast<std::int32_t>(state.range(0)), jc_history::kCount, jc_bench_slots,
                 [](double* P, double* s, double* h) { mat_jc_init(P, s, h); });
    registry_metal_run(state, g, 2);
}
BENCHMARK(BM_RegistryRunJc)
    ->ArgNames({"elements"})
    ->Arg(125000)
    ->Arg(128)
    ->Unit(benchmark::kMicrosecond);

void BM_RegistryRunHss(benchmark::State& state) {
    MetalGroup g(static_cast<std::int32_t>(state.range(0)), hss_history::kCount, hss_bench_slots,
                 [](double* P, double*, double* h) { mat_hss_init(P, h, 1e-9); });
    registry_metal_run(state, g, 50);
}
BENCHMARK(BM_RegistryRunHss)
    ->ArgNames({"elements"})
    ->Arg(125000)
    ->Arg(128)
    ->Unit(benchmark::kMicrosecond);

// The Johnson-Cook group of BM_RegistryRunJc with its damage property on: Johnson-Cook damage
// (type 1) with a failure strain of 1, which no point reaches here, and no erosion, so that
// every point keeps flowing and takes its damage step in every run. The registry runs the
// group's damage-type unit; the yardstick BM_CpuJcDamagePoints is the CPU point update of the
// same points with the run's damage evaluator.
void jc_damage_bench_slots(double* P) {
    // The evaluator's formula table, as a run's start fills it.
    damage_formulas_reset();
    jc_bench_slots(P);
    P[kSlotDamageType - 1] = 1.0;
    P[kSlotFailureType - 1] = 0.0;
    P[kSlotDamageParameters - 1] = 1.0; // D1
}

// The largest damage of the group's points: shows that the damage steps ran.
double largest_damage(const MetalGroup& g) {
    double d = 0.0;
    for (std::int64_t i = 0; i < g.points; ++i)
        d = std::max(d, g.history[static_cast<std::size_t>(g.H * i + jc_history::kDamage - 1)]);
    return d;
}

void BM_RegistryRunJcDamage(benchmark::State& state) {
    MetalGroup g(static_cast<std::int32_t>(state.range(0)), jc_history::kCount,
                 jc_damage_bench_slots,
                 [](double* P, double* s, double* h) { mat_jc_init(P, s, h); });
    registry_metal_run(state, g, 2);
    state.counters["largest_damage"] = largest_damage(g);
}
BENCHMARK(BM_RegistryRunJcDamage)
    ->ArgNames({"elements"})
    ->Arg(125000)
    ->Arg(128)
    ->Unit(benchmark::kMicrosecond);

void BM_CpuJcDamagePoints(benchmark::State& state) {
    MetalGroup g(static_cast<std::int32_t>(state.range(0)), jc_history::kCount,
                 jc_damage_bench_slots,
                 [](double* P, double* s, double* h) { mat_jc_init(P, s, h); });
    time_data[kTimeStep] = 1e-7;
    std::int32_t failed = 0;
    const auto sweep = [&] {
        for (std::int64_t i = 0; i < g.points; ++i)
            mat_jc_update(g.strain.data() + 6 * i, g.deps.data() + 6 * i, g.stress.data() + 6 * i,
                          failed, g.history.data() + g.H * i, g.P.data());
    };
    for (int k = 0; k < 20; ++k)
        sweep();
    for (auto _ : state) {
        sweep();
        benchmark::ClobberMemory();
    }
    if (failed != 0) state.SkipWithError("a point failed: the damage bench must keep flowing");
    state.counters["largest_damage"] = largest_damage(g);
    state.SetItemsProcessed(state.iterations() * g.points);
}
BENCHMARK(BM_CpuJcDamagePoints)
    ->ArgNames({"elements"})
    ->Arg(125000)
    ->Arg(128)
    ->Unit(benchmark::kMicrosecond);

} // namespace
