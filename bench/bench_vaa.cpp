// Steps of an assessment's shot line on the plate model (a plate of 2 x 4 x 4 hexahedra in
// front of a cube): a step inside an armour hexahedron, found through the cached element with
// its natural coordinates as start value, against one element_contains_point call with a start
// value on the same element; and a step in a cell that lists no element. A step here is the
// cell lookup and the point location, the part of the march that depends on the model. The
// counter allocs_per_step counts heap allocations inside the timed loops.

#include "allocation_count.hpp"
#include "app/command_line.hpp"
#include "model/point_location.hpp"
#include "vaa/vaa_trajectory.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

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
        const auto dir = std::filesystem::temp_directory_path() / "tervane_bench_vaa";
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
    if (c == 0 || loc.search_ptr[c - 1] != loc.search_ptr[c])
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

} // namespace
