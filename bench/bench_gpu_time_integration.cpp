// The nodal update of 10^6 nodes per cycle: the CPU path (nodal_accelerations and
// time_integration_step) against the time-integration module on one host device.

#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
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

constexpr std::int32_t kNodes = 1000000;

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
        at(ip_node_force, 3 * n - 2) = std::sin(0.1 * n);
    }
    time_data[kPreviousStep] = time_data[kTimeStep] = 1.0e-9;
}

void BM_cpu_nodal_update(benchmark::State& state) {
    cpu_set_up();
    for (auto _ : state) {
        nodal_accelerations();
        time_integration_step();
    }
    state.counters["ns/node"] = benchmark::Counter(
        kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_cpu_nodal_update)->Unit(benchmark::kMillisecond);

// The same node arrays in plain host memory, handed to the module every cycle.
struct Host {
    std::vector<double> coord, old, velo, acc, force, eforce, disp, mass, added, vabs;
    std::vector<std::int32_t> free, bc, rigid, symm;
    std::vector<double> planes = std::vector<double>(18, 0.0);
    double external = 0, damping = 0, cap = 0;
    std::int32_t hit = 0;
    Host()
        : coord(3 * kNodes), old(3 * kNodes), velo(3 * kNodes), acc(3 * kNodes), force(3 * kNodes),
          eforce(3 * kNodes), disp(3 * kNodes), mass(kNodes, 1.0), added(kNodes), vabs(kNodes),
          free(kNodes), bc(kNodes), rigid(kNodes), symm(kNodes) {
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
    Host h;
    gpu::TimeIntegrationSetupParam r{};
    r.arrays[4] = h.rigid.data();
    r.arrays[11] = h.symm.data();
    r.arrays[12] = h.planes.data();
    r.arrays[13] = h.planes.data() + 9;
    r.values[0] = kNodes;
    std::vector<double> nodeBuffer(3 * kNodes);
    gpu::TimeIntegrationModule m(r, 0, 0, std::filesystem::temp_directory_path() / "gpu.info");
    m.allocate();
    m.uploadConstantData(nodeBuffer.data());
    const double dt = 1.0e-9;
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

} // namespace
