// The time-step phase and the nodal update of the explicit cycle on 100,000 linear
// hexahedra of one elastic material and on the nodes of such a block.

#include "app/engine_reset.hpp"
#include "model/feature_counts.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "core/run_phase.hpp"
#include "model/run_settings.hpp"
#include "solver/nodal_update.hpp"
#include "solver/time_step.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace tervane;

constexpr std::int32_t kElements = 100000;
constexpr std::int32_t kNodes = 103823; // 47^3, the nodes of a block of about that many

void set_up() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    engine_reset();
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    echo_enabled = 0;
    timers_init_(timer_values);
    time_step_reset();
    part_total = 1;
    material_total = 1;
    db_resize(ip_part_matid, 0, 1);
    at(ip_part_matid, 1) = 1;
    db_resize(ip_mat_type, 0, 1);
    at(ip_mat_type, 1) = 1;
    db_resize(ip_mat_parm, 0, kMatParmWords);
    at(ip_mat_parm, 1) = 7850.0;
    db_resize(ip_part_rdata, 0, kPartRealWords);
    element_counts = ElementCountTable{};
    element_counts.solid[kHexLinear - 1] = kElements;
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    db_resize(hex.fail, 0, kElements);
    db_resize(hex.pid, 0, kElements);
    db_resize(hex.i2u, 0, kElements);
    db_resize(hex.esize, 0, kElements);
    db_resize(hex.stiffness, 0, 6 * std::int64_t{kElements});
    db_resize(hex.mscale, 0, 2 * std::int64_t{kElements});
    db_resize(hex.mass, 0, kElements);
    db_resize(ip_hexl_dt, 0, kElements);
    for (std::int32_t e = 1; e <= kElements; ++e) {
        at(hex.pid, e) = 1;
        at(hex.i2u, e) = e;
        at(hex.esize, e) = 0.01 * (1.0 + 1e-6 * (e % 7)); // sizes differ, moduli repeat
        at(hex.stiffness, 6 * (e - 1) + 1) = 8.1e10;
        at(hex.stiffness, 6 * (e - 1) + 2) = 1.75e11;
    }
    node_total = kNodes;
    for (auto a : {ip_node_coord, ip_node_old_coord, ip_node_disp, ip_node_velo, ip_node_acc,
                   ip_node_force, ip_node_eforce})
        db_resize(a, 0, 3 * std::int64_t{kNodes});
    for (auto a : {ip_node_mass, ip_node_addmass, ip_node_addstat, ip_node_vabs})
        db_resize(a, 0, kNodes);
    db_resize(ip_node_bc, 0, kNodes);
    db_resize(ip_node_free, 0, kNodes);
    for (std::int32_t n = 1; n <= kNodes; ++n) {
        at(ip_node_mass, n) = 1.0;
        at(ip_node_force, 3 * n - 2) = 1.0;
    }
    auto& td = time_data;
    td[kEndTime] = 1.0e20;
    td[kStepScale] = 0.9;
    td[kTextInterval] = 1.0e20;
    td[kPreviousStep] = td[kTimeStep] = 1.0e-20;
    td[kAllowedStepMax] = 1.0e10;
    time_step_start();
}

void BM_time_step(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        timer_start_(kTimerTimeStep);
        time_step();
    }
    state.counters["ns/element"] = benchmark::Counter(
        kElements, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_time_step)->Unit(benchmark::kMicrosecond);

void BM_nodal_update(benchmark::State& state) {
    set_up();
    time_data[kPreviousStep] = time_data[kTimeStep] = 1.0e-9;
    for (auto _ : state) {
        accelerations();
        time_integration_step();
    }
    state.counters["ns/node"] = benchmark::Counter(
        kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_nodal_update)->Unit(benchmark::kMicrosecond);

} // namespace
