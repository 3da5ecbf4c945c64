// The nodal update of 10^6 nodes per cycle: the CPU path (nodal_accelerations and
// time_integration_step) against the time-integration module on one host device.

#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "core/lane_width.hpp"
#include "lane_width_arg.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "fracture/order_constraints.hpp"
#include "gpu/time_integration.hpp"
#include "model/model_counts.hpp"
#include "platform/gpu_runtime.hpp"
#include "solver/nodal_update.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

namespace {

using namespace tervane;

// Times the same nodal update, a force-to-acceleration pass followed by a time integration step,
// on the CPU path and on the time-integration module, first on free nodes and then with constraint
// lists. The CPU benchmarks work on the engine's named arrays, which are filled once and keep
// their state from one benchmark to the next. The module gets plain host vectors in the free-node
// case and pointers to the named arrays in the list case, through parameter records filled anew in
// each cycle. Loads, masses and time step are set alike on both sides, so the ns/node counters can
// be compared.
constexpr std::int32_t kNodes = 1000000;

// Runs its body on the first call only; later benchmarks go on from the coordinates, velocities
// and forces the earlier ones left. The flag is raised before the work, and engine_reset comes
// first so that it cannot wipe what is set below it.
void cpu_set_up() {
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
    db_resize(ip_node_bc, 0, kNodes);
    db_resize(ip_node_free, 0, kNodes);
    for (std::int32_t n = 1; n <= kNodes; ++n) {
        at(ip_node_mass, n) = 1.0;
        // Named arrays count from 1 with three values per node, so this is the first component of
        // node n: index 1 for node 1, 4 for node 2. The other two components are not set here.
        at(ip_node_force, 3 * n - 2) = std::sin(0.1 * n);
    }
    // Both steps are equal, and BM_module_nodal_update repeats the value as its dt; change the two
    // together.
    time_data[kPreviousStep] = time_data[kTimeStep] = 1.0e-9;
}

void BM_cpu_nodal_update(benchmark::State& state) {
    // On false the benchmark ends before the set-up and without a timed loop.
    if (!lane_width_arg(state, 0)) return;
    cpu_set_up();
    for (auto _ : state) {
        nodal_accelerations();
        time_integration_step();
    }
    // The rate is nodes times iterations over time, and the inversion turns it into seconds per
    // node: a cycle of 10 ms gives 0.01 / 1e6 = 1e-8 s, or 10 ns.
    state.counters["ns/node"] = benchmark::Counter(
        kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Puts the width back to unforced, since the list benchmark below selects none of its own.
    lane_width_select(0);
}
BENCHMARK(BM_cpu_nodal_update)
    ->ArgNames({"lanes"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);

// The accelerations alone (force totals, working masses, accelerations).
void BM_cpu_nodal_accelerations(benchmark::State& state) {
    if (!lane_width_arg(state, 0)) return;
    cpu_set_up();
    for (auto _ : state)
        nodal_accelerations();
    state.counters["ns/node"] = benchmark::Counter(
        kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    lane_width_select(0);
}
BENCHMARK(BM_cpu_nodal_accelerations)
    ->ArgNames({"lanes"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);

// The same node arrays in plain host memory, handed to the module every cycle.
struct Host {
    // The vectors start at zero except mass, which is 1 as in cpu_set_up.
    std::vector<double> coord, old, velo, acc, force, eforce, disp, mass, added, vabs;
    std::vector<std::int32_t> free, bc, symm;
    // Two blocks of 9 values; the setup record takes the start of each, at offsets 0 and 9.
    std::vector<double> planes = std::vector<double>(18, 0.0);
    // These scalars are handed over by address in each cycle, so they live here beside the arrays.
    double external = 0, damping = 0, cap = 0;
    std::int32_t hit = 0;
    Host()
        : coord(3 * kNodes), old(3 * kNodes), velo(3 * kNodes), acc(3 * kNodes), force(3 * kNodes),
          eforce(3 * kNodes), disp(3 * kNodes), mass(kNodes, 1.0), added(kNodes), vabs(kNodes),
          free(kNodes), bc(kNodes), symm(kNodes) {
        // Counts from 0, hence n + 1 in the sine: node 1 gets sin(0.1) in force[0], the same load
        // as on the CPU path.
        for (std::int32_t n = 0; n < kNodes; ++n)
            force[3 * n] = std::sin(0.1 * (n + 1));
    }
};

void BM_module_nodal_update(benchmark::State& state) {
    cpu_set_up(); // the thread count and timers of the engine
    platform::HostDeviceSetup setup;
    setup.devices.emplace_back();
    platform::use_host_devices(setup);
    gpu::set_device(0);
    // Declared ahead of the module, and so destroyed after it, because the parameter records hold
    // bare pointers into these vectors.
    Host h;
    gpu::TimeIntegrationSetupParam r{};
    // No rigid flags: the CPU path's model has none either (the hand-over passes null then).
    r.arrays[11] = h.symm.data();
    r.arrays[12] = h.planes.data();
    r.arrays[13] = h.planes.data() + 9;
    r.values[0] = kNodes;
    std::vector<double> nodeBuffer(3 * kNodes);
    gpu::TimeIntegrationModule m(r, 0, 0, std::filesystem::temp_directory_path() / "gpu.info");
    m.allocate();
    m.uploadConstantData(nodeBuffer.data());
    const double dt = 1.0e-9;
    // One full update, in fixed order: forces up, accelerations, then integration. The
    // acceleration array passed to the second call is the one the third call gets.
    const auto cycle = [&] {
        gpu::TimeIntegrationDataParam d{};
        d.arrays[0] = h.free.data();
        d.arrays[2] = h.eforce.data();
        m.uploadForces(d);
        gpu::AccelerationParam a{};
        a.arrays[6] = h.mass.data();
        a.arrays[7] = h.added.data();
        a.arrays[10] = h.acc.data();
        a.arrays[11] = h.force.data();
        m.runAccelerations(a);
        gpu::TimeIntegrationParam t{};
        t.arrays[0] = &h.hit;
        t.arrays[3] = h.bc.data();
        t.arrays[6] = h.acc.data();
        t.arrays[7] = h.velo.data();
        t.arrays[8] = h.coord.data();
        t.arrays[9] = h.old.data();
        t.arrays[11] = h.eforce.data();
        t.arrays[14] = &h.external;
        t.arrays[15] = &h.damping;
        t.arrays[16] = &h.cap;
        t.arrays[17] = h.vabs.data();
        // The previous and the present time step, in that order, as the list benchmark fills them
        // from time_data.
        t.reals[1] = dt;
        t.reals[2] = dt;
        t.p23 = 1;
        m.runTimeIntegration(t, h.disp.data());
        // The solver clears the external forces after the module's update (the CPU path's
        // update does so itself).
        std::fill(h.eforce.begin(), h.eforce.end(), 0.0);
    };
    // One cycle first: the device arrays are touched, as the CPU path's are in its set-up.
    cycle();
    for (auto _ : state)
        cycle();
    state.counters["ns/node"] = benchmark::Counter(
        kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    m.release();
}
BENCHMARK(BM_module_nodal_update)->Unit(benchmark::kMillisecond);

// Constraint lists over the same nodes: every node k in the list (k 0.5, a 0.25, b 0.25) of two
// neighbours, every tenth node tied to nodes k - 1 and k + 1; a master's list keeps clear of
// the node tied to it.
void lists_set_up() {
    cpu_set_up();
    const std::int32_t n = kNodes;
    // The last argument is the wanted room less the present room, because this function runs once
    // for each list benchmark and the arrays may already have their size.
    db_resize(ip_icon1, 0, n + 1 - room(ip_icon1));
    db_resize(ip_icon2, 0, 3LL * n - room(ip_icon2));
    db_resize(ip_rcon2, 0, 3LL * n - room(ip_rcon2));
    db_resize(ip_jcon1, 0, 2LL * n + 2 - room(ip_jcon1));
    // Tied nodes are 10, 20, ... 999990, which makes 999999 / 10 = 99999; the last node is left
    // out because it has no k + 1. Each tie needs two masters, and each master three weights.
    const std::int64_t ties = (n - 1) / 10;
    db_resize(ip_jcon2, 0, 2 * ties - room(ip_jcon2));
    db_resize(ip_scon2, 0, 6 * ties - room(ip_scon2));
    for (auto a : {ip_jcon_ptr_free, ip_jcon_ptr_node})
        db_resize(a, 0, 10000 - room(a));
    for (auto a : {ip_jcon_free, ip_jcon_node, ip_node_merge, ip_merge_type, ip_node_type})
        db_resize(a, 0, n - room(a));
    std::int32_t e = 1;
    for (std::int32_t k = 1; k <= n; ++k) {
        std::int32_t a = k - 1, b = k + 1;
        // Node 9 would reach the tied node 10, so it takes 7 and its list is 9, 8, 7. The last
        // node has no right neighbour and also steps back by two.
        if (k % 10 == 9 || k == n) b = k - 2;
        // Node 11 takes 13 in place of the tied node 10; for node 1 the same rule avoids the
        // nonexistent node 0 and gives 1, 3, 2.
        if (k % 10 == 1) a = k + 2;
        at(ip_icon1, k) = 3 * k - 2;
        const std::int32_t list[3] = {k, a, b};
        const double w[3] = {0.5, 0.25, 0.25};
        for (int j = 0; j < 3; ++j) {
            at(ip_icon2, 3 * k - 2 + j) = list[j];
            at(ip_rcon2, 3 * k - 2 + j) = w[j];
        }
        at(ip_node_type, k) = 1;
        // The first word is the next free master entry, for untied nodes too: nodes 1 to 10 get 1,
        // nodes 11 to 20 get 3. The second word stays 0 unless the node is tied.
        at(ip_jcon1, 2 * k - 1) = e;
        at(ip_jcon1, 2 * k) = 0;
        if (k % 10 == 0 && k < n) {
            at(ip_jcon1, 2 * k) = 2;
            for (const std::int32_t m : {k - 1, k + 1}) {
                at(ip_jcon2, e) = m;
                at(ip_scon2, 3 * e - 2) = at(ip_scon2, 3 * e - 1) = at(ip_scon2, 3 * e) = 0.5;
                ++e;
            }
        }
    }
    // Closing offset, one past the last entry, so that the list of node n also ends where the next
    // would start: 3000001.
    at(ip_icon1, n + 1) = 3 * n + 1;
    at(ip_jcon1, 2 * n + 1) = e;
    // Comes last, when the lists are complete; the module benchmark reads the number of levels
    // afterwards.
    order_constraint_levels_build();
}

void BM_cpu_nodal_update_lists(benchmark::State& state) {
    lists_set_up();
    for (auto _ : state) {
        nodal_accelerations();
        time_integration_step();
    }
    state.counters["ns/node"] = benchmark::Counter(
        kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Undoes the level build of lists_set_up, so that each list benchmark builds its own.
    order_constraints_reset();
}
BENCHMARK(BM_cpu_nodal_update_lists)->Unit(benchmark::kMillisecond);

// The module walks the same lists, on the solver's arrays as the solver hands them over.
void BM_module_nodal_update_lists(benchmark::State& state) {
    lists_set_up();
    platform::HostDeviceSetup setup;
    setup.devices.emplace_back();
    platform::use_host_devices(setup);
    gpu::set_device(0);
    std::vector<std::int32_t> symm(kNodes);
    std::vector<double> planes(18, 0.0);
    gpu::TimeIntegrationSetupParam r{};
    // These addresses are taken after lists_set_up has sized the arrays, and the module keeps
    // working on that storage through the whole run.
    r.arrays[2] = ptr(ip_jcon_free);
    r.arrays[3] = ptr(ip_jcon_node);
    r.arrays[5] = ptr(ip_icon1);
    r.arrays[6] = ptr(ip_icon2);
    r.arrays[7] = ptr(ip_rcon2);
    r.arrays[8] = ptr(ip_jcon1);
    r.arrays[9] = ptr(ip_jcon2);
    r.arrays[10] = ptr(ip_scon2);
    r.arrays[11] = symm.data();
    r.arrays[12] = planes.data();
    r.arrays[13] = planes.data() + 9;
    r.values[0] = kNodes;
    r.values[2] = order_constraint_levels();
    std::vector<double> nodeBuffer(3 * kNodes);
    gpu::TimeIntegrationModule m(r, 0, 0, std::filesystem::temp_directory_path() / "gpu.info");
    m.allocate();
    m.uploadConstantData(nodeBuffer.data());
    double external = 0, damping = 0, cap = 0;
    std::int32_t hit = 0;
    const auto cycle = [&] {
        gpu::TimeIntegrationDataParam d{};
        d.arrays[0] = ptr(ip_node_free);
        d.arrays[2] = ptr(ip_node_eforce);
        m.uploadForces(d);
        gpu::AccelerationParam a{};
        a.arrays[0] = ptr(ip_jcon_ptr_free);
        a.arrays[1] = ptr(ip_jcon_ptr_node);
        a.arrays[6] = ptr(ip_node_mass);
        a.arrays[7] = ptr(ip_node_addmass);
        a.arrays[10] = ptr(ip_node_acc);
        a.arrays[11] = ptr(ip_node_force);
        m.runAccelerations(a);
        gpu::TimeIntegrationParam t{};
        t.arrays[0] = &hit;
        t.arrays[1] = ptr(ip_jcon_ptr_free);
        t.arrays[2] = ptr(ip_jcon_ptr_node);
        t.arrays[3] = ptr(ip_node_bc);
        t.arrays[6] = ptr(ip_node_acc);
        t.arrays[7] = ptr(ip_node_velo);
        t.arrays[8] = ptr(ip_node_coord);
        t.arrays[9] = ptr(ip_node_old_coord);
        t.arrays[11] = ptr(ip_node_eforce);
        t.arrays[14] = &external;
        t.arrays[15] = &damping;
        t.arrays[16] = &cap;
        t.arrays[17] = ptr(ip_node_vabs);
        t.reals[1] = time_data[kPreviousStep];
        t.reals[2] = time_data[kTimeStep];
        t.p23 = 1;
        m.runTimeIntegration(t, ptr(ip_node_disp));
        // Stands where the free-node benchmark clears its own external forces, and is timed as
        // part of the cycle in the same way.
        nodal_forces_zero();
    };
    cycle();
    for (auto _ : state)
        cycle();
    state.counters["ns/node"] = benchmark::Counter(
        kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The module goes first, while the constraint data it was set up with is still in place.
    m.release();
    order_constraints_reset();
}
BENCHMARK(BM_module_nodal_update_lists)->Unit(benchmark::kMillisecond);

} // namespace
