// Steps of an assessment's shot line on the plate model (a plate of 2 x 4 x 4 hexahedra in
// front of a cube): a step inside an armour hexahedron, found through the cached element with
// its natural coordinates as start value, against one element_contains_point call with a start
// value on the same element; and a step in a cell that lists no element. A step here is the
// cell lookup and the point location, the part of the march that depends on the model. The
// counter allocs_per_step counts heap allocations inside the timed loops.
//
// The older assessment (*VULNERABLE_AREA_ASSESSMENT) on the same plate: one cell of its armour
// fill, straddling a hexahedron's face so that the fine pass runs, against the containment test
// alone at the same sample points; and a single-point step (its cell and the point location
// over the cell's list) against one containment test without start value. These run after the
// others: their model replaces the one the others read.

#include "allocation_count.hpp"
#include "app/command_line.hpp"
#include "core/named_arrays.hpp"
#include "core/progress.hpp"
#include "core/smp.hpp"
#include "gpu/vaa_frame.hpp"
#include "model/element_accessors.hpp"
#include "model/model_counts.hpp"
#include "model/point_location.hpp"
#include "vaa/vaa_commands.hpp"
#include "vaa/vaa_cpu_sampling.hpp"
#include "vaa/vaa_grid.hpp"
#include "vaa/vaa_samples.hpp"
#include "vaa/vaa_setup.hpp"
#include "vaa/vaa_trajectory.hpp"
#include "scratch_folder.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tervane;

constexpr const char* kPlate = R"(*COMPONENT_BOX
1, 1, 2, 4, 4
10, -10, -10, 20, 10, 10
*COMPONENT_BOX
2, 2, 2, 2, 2
-10, -5, -5, 0, 5, 5
*MAT_ELASTIC
1, 7850, 2.1e11, 0.3
*MAT_ELASTIC
2, 2700, 7.0e10, 0.3
*PART
1, 1
*PART
2, 2
*TABLE
5, 2
1, 12.5
*TIME
1.0e-3
*VAA
"plate over box"
1
P, 1, P, 2, 5, 12.5, 1.0
0.0, 180.0, 2, 0.0, 0.0, 1
0
*END
)";

constexpr double kStep = 0.031; // about the step of the plate's lines
const double kDirection[3] = {1.0, 0.0, 0.0};

// The model as a whole run leaves it.
bool set_up() {
    static const bool ready = [] {
        const auto dir = tervane::bench::scratch_folder("tervane_bench_vaa");
        std::filesystem::create_directories(dir / "out");
        std::ofstream(dir / "plate.k") << kPlate;
        std::filesystem::current_path(dir);
        const char* argv[] = {"tervane", "-i", "plate.k", "-o", "out"};
        return program_main(5, argv) == 0;
    }();
    return ready;
}

// Points along x through the hexahedron at x 15..20, y and z 0..5.
double along(std::int64_t i) {
    return 19.9 - kStep * static_cast<double>(i % 150);
}

void BM_ContainsWithStart(benchmark::State& state) {
    if (!set_up()) return state.SkipWithError("the plate run failed");
    VaaArmourLocator loc;
    loc.load();
    double x[3] = {along(0), 2.2, 2.7};
    loc.locate(loc.cell_of(x), x, kDirection);
    if (loc.cache_e == 0) return state.SkipWithError("no armour element at the point");
    const std::int32_t e = loc.cache_e, t = loc.cache_t;
    double start[4] = {loc.cache_s[0], loc.cache_s[1], loc.cache_s[2], loc.cache_s[3]};
    std::int64_t i = 0, inside_count = 0;
    const std::int64_t before = allocations;
    for (auto _ : state) {
        x[0] = along(++i);
        double s[4] = {start[0], start[1], start[2], start[3]};
        std::int32_t inside = 0;
        element_contains_point(e, t, x, 1.0e-8, kDirection, 1, s, inside);
        inside_count += inside;
        std::copy_n(s, 4, start);
        benchmark::DoNotOptimize(s);
    }
    state.counters["allocs_per_step"] =
        static_cast<double>(allocations - before) / static_cast<double>(state.iterations());
    if (inside_count != i) state.SkipWithError("the point left the element");
}
BENCHMARK(BM_ContainsWithStart);

void BM_ArmourStepCached(benchmark::State& state) {
    if (!set_up()) return state.SkipWithError("the plate run failed");
    VaaArmourLocator loc;
    loc.load();
    double x[3] = {along(0), 2.2, 2.7};
    std::int64_t i = 0, found = 0;
    const std::int64_t before = allocations;
    for (auto _ : state) {
        x[0] = along(++i);
        const std::int64_t c = loc.cell_of(x);
        const VaaLocated at = loc.locate(c, x, kDirection);
        found += at.found ? 1 : 0;
        benchmark::DoNotOptimize(at);
    }
    state.counters["allocs_per_step"] =
        static_cast<double>(allocations - before) / static_cast<double>(state.iterations());
    if (found != i) state.SkipWithError("a step found no armour");
}
BENCHMARK(BM_ArmourStepCached);

void BM_EmptyCellStep(benchmark::State& state) {
    if (!set_up()) return state.SkipWithError("the plate run failed");
    VaaArmourLocator loc;
    loc.load();
    double x[3] = {-10.5, 10.5, 10.5};
    const std::int64_t c = loc.cell_of(x);
    if (c == 0 || loc.model.search_ptr[c - 1] != loc.model.search_ptr[c])
        return state.SkipWithError("the cell is not empty");
    std::int64_t i = 0;
    const std::int64_t before = allocations;
    for (auto _ : state) {
        x[0] = -10.5 + 0.001 * static_cast<double>(++i % 100);
        const VaaLocated at = loc.locate(loc.cell_of(x), x, kDirection);
        benchmark::DoNotOptimize(at);
    }
    state.counters["allocs_per_step"] =
        static_cast<double>(allocations - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EmptyCellStep);

// The frame run's element finding of one sample as its per-sample pass calls it (the line's
// last element first, its natural coordinates as start value): in a cell that lists no
// element, and in the armour hexahedron.
void BM_SampleEmptyCell(benchmark::State& state) {
    if (!set_up()) return state.SkipWithError("the plate run failed");
    VaaSampleModel m;
    vaa_sample_model_cells(m);
    VaaLocateCache cache;
    double x[3] = {-10.5, 10.5, 10.5};
    const std::int64_t c = m.cell_of(x);
    if (c == 0 || m.search_ptr[c - 1] != m.search_ptr[c])
        return state.SkipWithError("the cell is not empty");
    std::int64_t i = 0;
    const std::int64_t before = allocations;
    for (auto _ : state) {
        x[0] = -10.5 + 0.001 * static_cast<double>(++i % 100);
        const VaaLocated at = vaa_locate_cached(m, cache, m.cell_of(x), x, kDirection);
        benchmark::DoNotOptimize(at);
    }
    state.counters["allocs_per_step"] =
        static_cast<double>(allocations - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SampleEmptyCell);

void BM_SampleInArmour(benchmark::State& state) {
    if (!set_up()) return state.SkipWithError("the plate run failed");
    VaaSampleModel m;
    vaa_sample_model_cells(m);
    VaaLocateCache cache;
    double x[3] = {along(0), 2.2, 2.7};
    std::int64_t i = 0, found = 0;
    const std::int64_t before = allocations;
    for (auto _ : state) {
        x[0] = along(++i);
        const VaaLocated at = vaa_locate_cached(m, cache, m.cell_of(x), x, kDirection);
        found += at.found ? 1 : 0;
        benchmark::DoNotOptimize(at);
    }
    state.counters["allocs_per_step"] =
        static_cast<double>(allocations - before) / static_cast<double>(state.iterations());
    if (found != i) state.SkipWithError("a sample found no armour");
}
BENCHMARK(BM_SampleInArmour);

// The plate's whole assessment (two frames of 18 x 18 lines): the host march against the
// device frame run on one host device (slices of 18 rows) on 1 and 4 *SMP threads; the march
// follows a line only up to the protected volume, the frame run locates every sample.
struct FrameBench {
    VaaWork work;
    std::vector<std::int32_t> masking;
    std::vector<float> results;
    std::vector<std::int32_t> counts;
    std::vector<double> table;
    gpu::VaaFrameInputs in;
    FrameBench() {
        vaa_host_setup(work);
        vaa_sample_model_cells(in.model);
        vaa_sample_model_work(in.model, work);
        masking.assign(std::size_t(part_total) + 1, 0);
        vaa_masking_part_flags(masking);
        in.model.masking_parts = masking.data();
        in.model.part_flags = masking.size();
        in.model.parts = part_total;
        in.counts = &vaa_int(1);
        in.geometry = &vaa_real(1);
        in.frameAngles = ptr(ip_va_angle);
        in.rowsPerSlice = 18;
        in.partSlots = in.builtPartSlots = part_total + 1;
        const std::size_t lines = std::size_t(vaa_int(15)) * vaa_int(3) * vaa_int(3);
        results.assign(5 * lines, 0.0F);
        counts.assign(11 * lines, 0);
        in.damage = results.data();
        in.impact = results.data() + lines;
        in.layerCounts = counts.data();
    }
};

void BM_HostAssessment(benchmark::State& state) {
    if (!set_up()) return state.SkipWithError("the plate run failed");
    FrameBench b;
    for (auto _ : state) {
        run_control.terminate = 0;
        vaa_trajectory_analysis(b.work, b.table);
        benchmark::DoNotOptimize(b.table.data());
    }
}
BENCHMARK(BM_HostAssessment)->Unit(benchmark::kMillisecond);

void BM_FrameRun(benchmark::State& state) {
    if (!set_up()) return state.SkipWithError("the plate run failed");
    FrameBench b;
    smp_start(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) {
        std::fill(b.results.begin(), b.results.end(), 0.0F);
        std::fill(b.counts.begin(), b.counts.end(), 0);
        run_control.terminate = 0;
        if (gpu::vaaFrameRun(b.in) != 0) return state.SkipWithError("the frame run refused");
        benchmark::DoNotOptimize(b.results.data());
    }
    smp_stop();
}
BENCHMARK(BM_FrameRun)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The older command on the same model: two table columns keep the single-point walk.
bool set_up_older() {
    static const bool ready = [] {
        std::string deck = kPlate;
        const std::size_t from = deck.find("*VAA\n");
        deck.erase(from);
        deck += "*VULNERABLE_AREA_ASSESSMENT\n\"plate over box\"\n1, 0\nP, 1, P, 2, 5, 12.5\n"
                "0.0, 180.0, 2, 0.0, 0.0, 1\n0, 0.01, 1.0, 0.0\n0\n*END\n";
        const auto dir = tervane::bench::scratch_folder("tervane_bench_vaa_older");
        std::filesystem::create_directories(dir / "out");
        std::ofstream(dir / "plate.k") << deck;
        std::filesystem::current_path(dir);
        const char* argv[] = {"tervane", "-i", "plate.k", "-o", "out"};
        return program_main(5, argv) == 0 && vaa_int(12) == 0;
    }();
    return ready;
}

// An armour entry of the assessment lists: its element, type and list position.
struct Armour {
    std::int32_t m = 0, e = 0, t = 0;
};
Armour first_armour() {
    Armour a;
    for (std::int32_t m = 1; m <= vaa_int(10); ++m)
        if (at(ip_va_element_id, m) > 0) {
            a.m = m;
            a.e = at(ip_va_element_id, m);
            a.t = at(ip_va_element_type, m);
            break;
        }
    return a;
}

// One cell listing only entry a, 90 % of it inside the element along x.
VaaCpuCells straddling_cell(const Armour& a) {
    double box[6];
    element_bbox(a.e, a.t, box);
    VaaCpuCells g;
    for (std::int32_t k = 0; k < 3; ++k) {
        const double l = box[3 + k] - box[k];
        g.lo[k] = k == 0 ? box[3] - 0.45 * l : box[k] + 0.25 * l;
        g.cell[k] = 0.5 * l;
    }
    return g;
}

// Points of the fill's two passes in the cell (15 per axis).
std::vector<double> fill_points(const VaaCpuCells& g) {
    std::vector<double> x;
    for (std::int32_t pass = 1; pass <= 2; ++pass) {
        const std::int32_t steps = pass == 1 ? 2 : 15;
        for (std::int32_t sz = 1; sz <= steps; ++sz)
            for (std::int32_t sy = 1; sy <= steps; ++sy)
                for (std::int32_t sx = 1; sx <= steps; ++sx) {
                    const std::int32_t s[3] = {pass == 1 && sx == 2 ? 15 : sx,
                                               pass == 1 && sy == 2 ? 15 : sy,
                                               pass == 1 && sz == 2 ? 15 : sz};
                    for (std::int32_t k = 0; k < 3; ++k)
                        x.push_back(g.lo[k] + (s[k] - 0.5) * g.cell[k] / 15.0);
                }
    }
    return x;
}

void BM_CpuFillCell(benchmark::State& state) {
    if (!set_up_older()) return state.SkipWithError("the older plate run failed");
    const Armour a = first_armour();
    if (a.m == 0) return state.SkipWithError("no armour entry");
    const VaaCpuCells g = straddling_cell(a);
    // Cell 1 lists the one entry for the time of the benchmark.
    std::int32_t* p = ptr(ip_va_search_ptr);
    std::int32_t* list = ptr(ip_va_search_list);
    const std::int32_t p0 = p[0], p1 = p[1], l0 = list[0];
    p[0] = 1;
    p[1] = 2;
    list[0] = a.m;
    const std::vector<std::int32_t> fragments(1, 0);
    const std::int64_t before = allocations;
    for (auto _ : state) {
        vaa_cpu_armour_fill(fragments, 1.0, g);
        benchmark::DoNotOptimize(ptr(ip_va_cell_rha)[0]);
    }
    state.counters["allocs_per_step"] =
        static_cast<double>(allocations - before) / static_cast<double>(state.iterations());
    state.counters["samples"] = static_cast<double>(fill_points(g).size() / 3);
    const float f = ptr(ip_va_cell_rha)[0];
    p[0] = p0;
    p[1] = p1;
    list[0] = l0;
    if (!(f > 0.85F && f < 0.95F)) state.SkipWithError("the fine pass did not run");
}
BENCHMARK(BM_CpuFillCell);

void BM_CpuContainsAtFillPoints(benchmark::State& state) {
    if (!set_up_older()) return state.SkipWithError("the older plate run failed");
    const Armour a = first_armour();
    if (a.m == 0) return state.SkipWithError("no armour entry");
    const std::vector<double> x = fill_points(straddling_cell(a));
    const double none[3] = {0.0, 0.0, 0.0};
    const std::int64_t before = allocations;
    std::int64_t inside_count = 0;
    for (auto _ : state)
        for (std::size_t q = 0; q < x.size(); q += 3) {
            double s[4] = {0.0, 0.0, 0.0, 0.0};
            std::int32_t inside = 0;
            element_contains_point(a.e, a.t, x.data() + q, 1.0e-4, none, 0, s, inside);
            inside_count += inside;
            benchmark::DoNotOptimize(s);
        }
    state.counters["allocs_per_step"] =
        static_cast<double>(allocations - before) / static_cast<double>(state.iterations());
    state.counters["samples"] = static_cast<double>(x.size() / 3);
    benchmark::DoNotOptimize(inside_count);
}
BENCHMARK(BM_CpuContainsAtFillPoints);

// Cell of x in the older grid from the record, as the walk computes it.
std::int64_t older_cell(const double* x) {
    std::int64_t idx[3];
    for (std::int32_t k = 0; k < 3; ++k) {
        const double lo = vaa_real(9 + k), hi = vaa_real(12 + k);
        const double n = static_cast<double>(static_cast<float>(vaa_int(6 + k)));
        if (!(x[k] >= lo && x[k] <= hi)) return 0;
        idx[k] = static_cast<std::int64_t>(std::floor((x[k] - lo) / ((hi - lo) / n)));
    }
    return idx[0] + vaa_int(6) * (idx[1] + std::int64_t{vaa_int(7)} * idx[2]) + 1;
}

void BM_CpuWalkStep(benchmark::State& state) {
    if (!set_up_older()) return state.SkipWithError("the older plate run failed");
    double x[3] = {along(0), 2.2, 2.7};
    std::int64_t i = 0, found = 0;
    const std::int64_t before = allocations;
    for (auto _ : state) {
        x[0] = along(++i);
        VaaCpuLocated out;
        vaa_cpu_point_locate(x, older_cell(x), 0.0, out);
        found += out.hit != 0.0 ? 1 : 0;
        benchmark::DoNotOptimize(out);
    }
    state.counters["allocs_per_step"] =
        static_cast<double>(allocations - before) / static_cast<double>(state.iterations());
    if (found != i) state.SkipWithError("a step found no armour");
}
BENCHMARK(BM_CpuWalkStep);

void BM_CpuContains(benchmark::State& state) {
    if (!set_up_older()) return state.SkipWithError("the older plate run failed");
    double x[3] = {along(0), 2.2, 2.7};
    VaaCpuLocated first;
    vaa_cpu_point_locate(x, older_cell(x), 0.0, first);
    if (first.hit == 0.0 || first.id <= 0) return state.SkipWithError("no armour at the point");
    const double none[3] = {0.0, 0.0, 0.0};
    std::int64_t i = 0, inside_count = 0;
    const std::int64_t before = allocations;
    for (auto _ : state) {
        x[0] = along(++i);
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        std::int32_t inside = 0;
        element_contains_point(first.id, first.type, x, 1.0e-10, none, 0, s, inside);
        inside_count += inside;
        benchmark::DoNotOptimize(s);
    }
    state.counters["allocs_per_step"] =
        static_cast<double>(allocations - before) / static_cast<double>(state.iterations());
    if (inside_count != i) state.SkipWithError("the point left the element");
}
BENCHMARK(BM_CpuContains);

} // namespace
