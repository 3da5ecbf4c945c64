// The MM concrete and concrete internal models through the registry on one host device: 10^6
// points (125 000 elements of 8) or the yardsticks' 1024 (128 elements, which stay in the
// caches as theirs do), the first half flowing at zero mean pressure, the second oscillating
// inside its surface. Parameters and increments are those of the point loops
// BM_MatMmConcreteYielding and BM_MatConcreteInternalYielding (bench_materials.cpp), the
// yardsticks per point.

#include "app/engine_reset.hpp"
#include "core/run_phase.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "materials/mat_concrete_internal.hpp"
#include "materials/mat_mm_concrete.hpp"
#include "model/material_type_table.hpp"
#include "model/parts.hpp"
#include "model/solid_families.hpp"

#include "allocation_count.hpp"
#include "cpu_group_loop.hpp"
#include "interleaved_sides.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

using namespace tervane;

constexpr std::int32_t points_PerElement = 8;

// The hardening word of both models' histories (0 to 1): the first point is a flowing one.
constexpr std::size_t kHardeningWord = mm_concrete_history::kHardening - 1;
static_assert(mm_concrete_history::kHardening == concrete_internal_history::kHardening);

// The yardsticks' block: their default slots, then the concrete's own.
std::vector<double> concrete_slots(std::initializer_list<std::pair<int, double>> values) {
    constexpr double kE = 200e9, kNu = 0.3;
    std::vector<double> P(kMatParmWords, 0.0);
    const auto slot = [&](int k) -> double& { return P[static_cast<std::size_t>(k - 1)]; };
    slot(3) = kNu;
    slot(72) = 477.0;
    slot(74) = 0.9;
    slot(75) = 293.0;
    slot(198) = kE / (3.0 * (1.0 - 2.0 * kNu));
    slot(1) = 2400.0;
    slot(2) = 2.9e10;
    slot(197) = 1.2e10;
    for (const auto& [k, v] : values)
        slot(k) = v;
    return P;
}

struct ConcreteGroup {
    std::int32_t elements_;
    std::int64_t points_;
    std::int32_t H;
    std::vector<double> strain, up, down, stress, history, stiffness, shear, bulk, two, three, P;
    std::vector<std::int32_t> fail, failed;
    ConcreteGroup(std::int32_t elements, std::int32_t history_count, std::vector<double> slots,
                  double (*start)(const double* P, double* h, double V))
        : elements_(elements), points_(std::int64_t{elements} * points_PerElement),
          H(history_count), P(std::move(slots)) {
        strain.assign(6 * points_, 0.0);
        up.assign(6 * points_, 0.0);
        down.assign(6 * points_, 0.0);
        // Flowing points keep their increment; the others swing back and forth.
        for (std::int64_t i = 0; i < points_; ++i) {
            const bool yielding = i < points_ / 2;
            const double d = yielding ? 1e-4 : 1e-6;
            const double increment[6] = {d, -0.5 * d, -0.5 * d, 0.0, 0.0, 0.0};
            for (int c = 0; c < 6; ++c) {
                up[6 * i + c] = increment[c];
                down[6 * i + c] = yielding ? increment[c] : -increment[c];
            }
        }
        stress.assign(6 * points_, 0.0);
        history.assign(H * points_, 0.0);
        stiffness.assign(6 * elements_, 0.0);
        shear.assign(points_, 0.0);
        bulk.assign(points_, 0.0);
        two.assign(points_, 0.0);
        three.assign(points_, 0.0);
        fail.assign(elements_, 0);
        failed.assign(points_, 0);
        for (std::int64_t i = 0; i < points_; ++i)
            start(P.data(), history.data() + H * i, 1e-6);
    }
};

// At 10^6 points an iteration takes about half a second: a count set here times the same runs
// on both sides in one trial (a count the framework picks would repeat the set-up and the
// settling for each trial and time as few as one pair).
constexpr benchmark::IterationCount kLargeIterations = 4;

// The one timing rule of the registry runs and their CPU yardsticks. The flowing points are
// first brought onto their surface and through their hardening phase (word 14 of both models
// rises to 1 over some twenty runs): while it lasts, every bisection pass of the return forms
// the hardening step and a point costs about twice what it costs afterwards, so a timing that
// starts inside it measures the start-up, not the steady update, and two timings that stop at
// different runs measure different work. Then each iteration is one run forth and one back,
// so the swinging points take both directions in every timed iteration. settle returns false
// when the points do not leave the phase.
template <class Run> bool settle(const ConcreteGroup& g, Run& run) {
    constexpr int kLeastRuns = 20, kMostRuns = 400;
    int runs = 0;
    while (runs < kMostRuns &&
           (runs < kLeastRuns || g.history[kHardeningWord] < 1.0 || runs % 2 != 0)) {
        run();
        ++runs;
    }
    return g.history[kHardeningWord] >= 1.0;
}

// Returns the allocations the timed runs made (those of the framework's own loop left out).
template <class Run>
std::int64_t settled_pairs(benchmark::State& state, const ConcreteGroup& g, Run&& run) {
    if (!settle(g, run))
        state.SkipWithError("the flowing points did not leave their hardening phase");
    std::int64_t allocated = 0;
    for (auto _ : state) {
        const std::int64_t before = allocations.load();
        run();
        run();
        allocated += allocations.load() - before;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(2 * state.iterations() * g.points_);
    return allocated;
}

// One registry run of group g on one host device per call, forth and back in turn.
struct RegistryConcreteRuns {
    ConcreteGroup& g;
    std::int32_t type;
    gpu::GpuMaterialRegistry registry{""};
    gpu::MatArray a;
    gpu::MatParam p;
    bool forth = true;
    RegistryConcreteRuns(ConcreteGroup& group, std::int32_t model) : g(group), type(model) {
        time_data[kTimeStep] = 1e-7;
        a.param_block = g.P.data();
        a.point_failed = g.failed.data();
        a.element_status = g.fail.data();
        a.strain = g.strain.data();
        a.stress = g.stress.data();
        a.history = g.history.data();
        a.stiffness_record = g.stiffness.data();
        a.shear_stiffness = g.shear.data();
        a.bulk_stiffness = g.bulk.data();
        a.stiffness_2 = g.two.data();
        a.stiffness_3 = g.three.data();
        p.properties = registry.properties(type);
        p.history_count = g.H;
        p.points_per_element = points_PerElement;
        p.element_count = static_cast<std::uint64_t>(g.elements_);
        p.solid_family = kHexLinear;
        p.point_count = static_cast<std::uint64_t>(g.points_);
        p.soa_stride = p.point_count;
        p.dt = time_data[kTimeStep];
    }
    void operator()() {
        a.strain_increment = forth ? g.up.data() : g.down.data();
        forth = !forth;
        registry.run(type, &a, &p, nullptr);
    }
};

void registry_concrete_run(benchmark::State& state, ConcreteGroup& g, std::int32_t type) {
    RegistryConcreteRuns run(g, type);
    const std::int64_t allocated = settled_pairs(state, g, run);
    state.counters["allocations_per_run"] =
        static_cast<double>(allocated) / static_cast<double>(2 * state.iterations());
}

// The CPU point update over the same group, runs and increments: the registry's yardstick at
// its own points and states. The points of an element share its accumulators in point order, as
// in the CPU loop. update(g, i, deps, bulk, word4) updates point i.
template <class Update> struct CpuConcreteRuns {
    ConcreteGroup& g;
    Update update;
    bool forth = true;
    void operator()() {
        const double* deps = forth ? g.up.data() : g.down.data();
        forth = !forth;
        for (std::int32_t e = 0; e < g.elements_; ++e) {
            double bulk = 0.0, word4 = 0.0;
            for (std::int64_t i = std::int64_t{e} * points_PerElement;
                 i < std::int64_t{e + 1} * points_PerElement; ++i)
                update(g, i, deps + 6 * i, bulk, word4);
            g.bulk[static_cast<std::size_t>(e)] = bulk;
            g.three[static_cast<std::size_t>(e)] = word4;
        }
    }
};

template <class Update>
void cpu_concrete_run(benchmark::State& state, ConcreteGroup& g, Update update) {
    time_data[kTimeStep] = 1e-7;
    CpuConcreteRuns<Update> run{g, update};
    settled_pairs(state, g, run);
}

// The CPU loop's own update of group g (its element frame included), forth and back in turn.
struct CpuGroupConcreteRuns {
    ConcreteGroup& g;
    CpuGroupLoop loop;
    bool forth = true;
    CpuGroupConcreteRuns(ConcreteGroup& group, std::int32_t type)
        : g(group), loop(type, g.elements_, points_PerElement, g.H,
                         {g.strain.data(), g.up.data(), g.stress.data(), g.history.data(), nullptr,
                          nullptr, nullptr, g.stiffness.data(), g.fail.data(), g.P.data()}) {
        time_data[kTimeStep] = 1e-7;
    }
    void operator()() {
        loop.view.deps = forth ? g.up.data() : g.down.data();
        forth = !forth;
        loop.run();
    }
    bool kept() const {
        return std::all_of(g.fail.begin(), g.fail.end(), [](std::int32_t f) { return f == 0; });
    }
};

ConcreteGroup mm_concrete_group(std::int32_t elements) {
    const double g = 1.0 / 1.5, ps = 3e6 * 30e6 * (1.0 + g) / (3.0 * (3e6 - g * 30e6));
    return ConcreteGroup(elements, mm_concrete_history::kCount,
                         concrete_slots({{7, 1.5e10}, {8, 3e10},  {10, 3e6},
                                         {11, 30e6},  {12, 0.5},  {13, 0.5},
                                         {14, 0.5},   {15, 0.8},  {16, 0.2},
                                         {17, 0.002}, {18, 0.01}, {23, 1.0},
                                         {24, 0.5},   {25, 1.0},  {28, 1e3},
                                         {30, 1e20},  {37, 3e7},  {38, 5e8},
                                         {39, 0.1},   {40, ps},   {41, 30e6 / (10e6 - ps)}}),
                         mat_mm_concrete_init);
}

// The MM concrete point update of the CPU yardstick; a point that fails raises *flag.
struct MmPoint {
    std::int32_t* flag;
    void operator()(ConcreteGroup& g, std::int64_t i, const double* deps, double& bulk,
                    double& word4) const {
        mat_mm_concrete_update(g.strain.data() + 6 * i, deps, g.stress.data() + 6 * i, *flag,
                               g.history.data() + g.H * i, g.P.data(), bulk, word4);
    }
};

void BM_RegistryRunMmConcrete(benchmark::State& state) {
    engine_reset();
    material_type_tables();
    ConcreteGroup group = mm_concrete_group(static_cast<std::int32_t>(state.range(0)));
    registry_concrete_run(state, group, 61);
}
BENCHMARK(BM_RegistryRunMmConcrete)
    ->ArgNames({"elements"})
    ->Arg(125000)
    ->Iterations(kLargeIterations)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegistryRunMmConcrete)
    ->ArgNames({"elements"})
    ->Arg(128)
    ->Unit(benchmark::kMicrosecond);

void BM_CpuMmConcretePoints(benchmark::State& state) {
    engine_reset();
    material_type_tables();
    ConcreteGroup group = mm_concrete_group(static_cast<std::int32_t>(state.range(0)));
    std::int32_t flag = 0;
    cpu_concrete_run(state, group, MmPoint{&flag});
    if (flag != 0) state.SkipWithError("a point failed: the bench must keep its points");
}
BENCHMARK(BM_CpuMmConcretePoints)
    ->ArgNames({"elements"})
    ->Arg(125000)
    ->Iterations(kLargeIterations)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CpuMmConcretePoints)->ArgNames({"elements"})->Arg(128)->Unit(benchmark::kMicrosecond);

// The CPU loop's own update of the group (its element frame included) over the same records,
// runs and increments.
void BM_CpuMmConcreteGroup(benchmark::State& state) {
    engine_reset();
    material_type_tables();
    ConcreteGroup g = mm_concrete_group(static_cast<std::int32_t>(state.range(0)));
    CpuGroupConcreteRuns run(g, 61);
    settled_pairs(state, g, run);
    if (!run.kept()) state.SkipWithError("an element failed: the bench must keep its points");
}
BENCHMARK(BM_CpuMmConcreteGroup)
    ->ArgNames({"elements"})
    ->Arg(125000)
    ->Iterations(kLargeIterations)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CpuMmConcreteGroup)->ArgNames({"elements"})->Arg(128)->Unit(benchmark::kMicrosecond);

// The registry run, the CPU point update and the CPU loop in turn within each iteration (a
// pair of runs each), each over its own copy of the group after the same settling: the
// counters over_points_* and over_group_* are the registry's time over theirs. A point update
// that fails raises *flag.
template <class Point>
void concrete_registry_against_cpu(benchmark::State& state, ConcreteGroup (*make)(std::int32_t),
                                   std::int32_t type, Point point, const std::int32_t* flag) {
    engine_reset();
    material_type_tables();
    const auto elements = static_cast<std::int32_t>(state.range(0));
    ConcreteGroup gr = make(elements), gp = make(elements), gg = make(elements);
    RegistryConcreteRuns registry(gr, type);
    CpuConcreteRuns<Point> points{gp, point};
    CpuGroupConcreteRuns group(gg, type);
    if (!settle(gr, registry) || !settle(gp, points) || !settle(gg, group)) {
        state.SkipWithError("the flowing points did not leave their hardening phase");
        return;
    }
    std::vector<TimedSide> sides{{"registry", [&] { registry(), registry(); }},
                                 {"over_points", [&] { points(), points(); }},
                                 {"over_group", [&] { group(), group(); }}};
    interleaved_sides(state, sides, 2 * gr.points_);
    if ((flag != nullptr && *flag != 0) || !group.kept())
        state.SkipWithError("a point failed: the bench must keep its points");
    // The same runs on each side: the same bits, or one side did other work.
    for (const ConcreteGroup* g : {&gp, &gg})
        if (g->stress != gr.stress || g->history != gr.history)
            state.SkipWithError("the sides' stresses or histories differ");
}

void BM_MmConcreteRegistryAgainstCpu(benchmark::State& state) {
    std::int32_t flag = 0;
    concrete_registry_against_cpu(state, mm_concrete_group, 61, MmPoint{&flag}, &flag);
}
BENCHMARK(BM_MmConcreteRegistryAgainstCpu)
    ->ArgNames({"elements"})
    ->Arg(125000)
    ->Iterations(3 * kLargeIterations)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MmConcreteRegistryAgainstCpu)
    ->ArgNames({"elements"})
    ->Arg(128)
    ->Unit(benchmark::kMicrosecond);

ConcreteGroup concrete_internal_group(std::int32_t elements) {
    return ConcreteGroup(elements, concrete_internal_history::kCount,
                         concrete_slots({{7, 1.5e10},
                                         {8, 3e10},
                                         {10, 3e6},
                                         {11, 30e6},
                                         {12, 0.5},
                                         {13, 0.5},
                                         {14, 0.5},
                                         {15, 0.8},
                                         {16, 0.2},
                                         {17, 0.002},
                                         {18, 0.01},
                                         {19, 5e-4},
                                         {20, 0.002},
                                         {23, 1.0},
                                         {24, 0.5},
                                         {25, 1.0},
                                         {28, 1e3},
                                         {30, 1e20},
                                         {35, 3e7},
                                         {36, 5e8},
                                         {37, 0.1},
                                         {38, 30e6 * 3e6 / (3e6 - 30e6)},
                                         {39, 3.0 * 27e6 / 36e6}}),
                         mat_concrete_internal_init);
}

// The concrete internal point update of the CPU yardstick.
struct InternalPoint {
    void operator()(ConcreteGroup& g, std::int64_t i, const double* deps, double& bulk,
                    double& word4) const {
        mat_concrete_internal_update(g.strain.data() + 6 * i, deps, g.stress.data() + 6 * i,
                                     g.history.data() + g.H * i, g.P.data(), bulk, word4);
    }
};

void BM_RegistryRunConcreteInternal(benchmark::State& state) {
    engine_reset();
    material_type_tables();
    ConcreteGroup group = concrete_internal_group(static_cast<std::int32_t>(state.range(0)));
    registry_concrete_run(state, group, 69);
}
BENCHMARK(BM_RegistryRunConcreteInternal)
    ->ArgNames({"elements"})
    ->Arg(125000)
    ->Iterations(kLargeIterations)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegistryRunConcreteInternal)
    ->ArgNames({"elements"})
    ->Arg(128)
    ->Unit(benchmark::kMicrosecond);

void BM_ConcreteInternalRegistryAgainstCpu(benchmark::State& state) {
    concrete_registry_against_cpu(state, concrete_internal_group, 69, InternalPoint{}, nullptr);
}
BENCHMARK(BM_ConcreteInternalRegistryAgainstCpu)
    ->ArgNames({"elements"})
    ->Arg(125000)
    ->Iterations(3 * kLargeIterations)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConcreteInternalRegistryAgainstCpu)
    ->ArgNames({"elements"})
    ->Arg(128)
    ->Unit(benchmark::kMicrosecond);

} // namespace
