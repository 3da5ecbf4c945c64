// The rigid-body update on one spinning body of 100,000 nodes, beside the accelerations and
// the nodal update of the same nodes, so that one run compares the two per node. The update
// must not allocate: the allocations counter counts every operator new inside the timed loop.

#include "app/engine_reset.hpp"
#include "connectors/rigid_bodies.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "solver/nodal_update.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

namespace {

std::atomic<long> allocations{0};

} // namespace

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
namespace {
// Out of line, so that the compiler does not pair the free with the operator new above.
[[gnu::noinline]] void release(void* p) noexcept {
    std::free(p);
}
} // namespace
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}

namespace {

using namespace tervane;

constexpr std::int32_t kNodes = 100000;

void set_up() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    engine_reset();
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    echo_enabled = 0;
    timers_init_(timer_values);
    node_total = kNodes;
    for (auto a : {ip_node_coord, ip_node_old_coord, ip_node_disp, ip_node_velo, ip_node_acc,
                   ip_node_force, ip_node_eforce})
        db_resize(a, 0, 3 * std::int64_t{kNodes});
    for (auto a : {ip_node_mass, ip_node_addmass, ip_node_vabs})
        db_resize(a, 0, kNodes);
    for (auto a : {ip_node_bc, ip_node_free, ip_node_rigid, ip_node_static})
        db_resize(a, 0, kNodes);
    // A block of 100 x 100 x 10 nodes 1 cm apart spinning at 10 rad/s about z.
    for (std::int32_t n = 1; n <= kNodes; ++n) {
        const std::int32_t k = n - 1;
        const double x = 0.01 * (k % 100) - 0.495, y = 0.01 * ((k / 100) % 100) - 0.495,
                     z = 0.01 * (k / 10000) - 0.045;
        at(ip_node_coord, 3 * n - 2) = x;
        at(ip_node_coord, 3 * n - 1) = y;
        at(ip_node_coord, 3 * n) = z;
        at(ip_node_velo, 3 * n - 2) = 1.0 - 10.0 * y;
        at(ip_node_velo, 3 * n - 1) = 10.0 * x;
        at(ip_node_mass, n) = 1.0;
        at(ip_node_force, 3 * n - 2) = 1.0e-3;
    }
    part_total = 1;
    db_resize(ip_part_i2u, 0, 1);
    at(ip_part_i2u, 1) = 1;
    db_resize(ip_part_rdata, 0, kPartRealWords);
    rigid_body_count = 1;
    db_resize(ip_rigid_rdata, 0, 100);
    db_resize(ip_rigid_idata, 0, 10);
    db_resize(ip_rigid_nptr, 0, 2);
    db_resize(ip_rigid_node, 0, kNodes);
    db_resize(ip_rigid_pid, 0, 1);
    db_resize(ip_rigid_force, 0, 6);
    db_resize(ip_rigid_iload, 0, 600);
    db_resize(ip_rigid_rload, 0, 600);
    db_resize(ip_rigid_ptr_pre, 0, 12);
    at(ip_rigid_nptr, 1) = 1;
    at(ip_rigid_pid, 1) = 1;
    std::int64_t fill = 0;
    rigid_body_mass_properties(1, kPartBody, 1, std::vector<std::int32_t>(kNodes, 1), nullptr,
                               fill);
    auto& td = time_data;
    td[kEndTime] = 1.0e20;
    td[kTextInterval] = 1.0e20;
    td[kPreviousStep] = td[kTimeStep] = 1.0e-7;
    td[kCurrentTime] = 1.0e-3; // past the start: still flags and the mass test run
}

void BM_rigid_body_update(benchmark::State& state) {
    set_up();
    const long before = allocations.load();
    for (auto _ : state)
        rigid_body_update(0);
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
    state.counters["ns/node"] = benchmark::Counter(
        kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_rigid_body_update)->Unit(benchmark::kMicrosecond);

// The same nodes through the accelerations and the nodal update (rigid nodes take the velocity
// path of body nodes there).
void BM_nodal_update(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        accelerations();
        time_integration_step();
    }
    state.counters["ns/node"] = benchmark::Counter(
        kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_nodal_update)->Unit(benchmark::kMicrosecond);

} // namespace
