// The nodal force gather and sum of the solver object over 2 and 4 host devices (3 x 10^6
// doubles per device, host path and peer path) against a bare loop that adds the same
// vectors into the host array.

#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "gpu/tervane_solver.hpp"
#include "platform/gpu_runtime.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

using namespace tervane;

constexpr std::int32_t kNodes = 1'000'000;

struct Devices {
    std::unique_ptr<gpu::TervaneSolver> solver;
    // The solver is given the address of this flag, so the flag has to outlive it; ~Devices
    // releases the solver while the flag still exists.
    std::int32_t stop = 0;
    std::vector<double> forces = std::vector<double>(3 * static_cast<std::size_t>(kNodes));

    Devices(int count, bool peers) {
        gpu::gpu_api_reset();
        gpu::gpu_errors_reset();
        platform::HostDeviceSetup setup;
        for (int k = 0; k < count; ++k) {
            platform::HostDevice d;
            d.freeMemoryMb = d.totalMemoryMb = 4096;
            // Pairs neighbours: 0 with 1, 2 with 3. Devices of different pairs are not listed as
            // peers, and count has to be even: with 3 devices the last would name a device 3 that
            // does not exist.
            if (peers) d.peers = {k ^ 1};
            setup.devices.push_back(d);
        }
        platform::use_host_devices(setup);
        std::int32_t table[70];
        std::fill(std::begin(table), std::end(table), -1);
        // The other entries keep -1; for two devices only table[10] = 0 and table[11] = 1 are set.
        for (int k = 0; k < count; ++k)
            table[10 + k] = k;
        const std::string folder = std::filesystem::temp_directory_path().string() + "/";
        solver =
            std::make_unique<gpu::TervaneSolver>(kNodes, static_cast<std::size_t>(count), table, -1,
                                                 0, nullptr, 0, 0, 0, "bench", folder, "", &stop);
        solver->allocateDeviceMemory();
        // Needs the buffers from allocateDeviceMemory. The vectors differ by device: at k = 0 two
        // devices sum to 0.25 + 0.5 = 0.75.
        for (int d = 0; d < count; ++d)
            for (std::size_t k = 0; k < forces.size(); ++k)
                solver->deviceNodeForces[static_cast<std::size_t>(d)][k] =
                    0.25 * static_cast<double>(d + 1) + 1e-7 * static_cast<double>(k);
    }
    ~Devices() {
        // Reset explicitly: left to the member destructor, the solver would be destroyed after
        // this body, when the runtime has already been reset.
        solver.reset();
        platform::gpu_runtime_reset();
    }
};

void BM_GatherAndSum(benchmark::State& state) {
    Devices devices(static_cast<int>(state.range(0)), state.range(1) != 0);
    double energy = 0.0;
    for (auto _ : state) {
        devices.solver->getNodeForces(devices.forces.data(), energy);
        devices.solver->sumNodeForces(devices.forces.data());
        benchmark::DoNotOptimize(devices.forces.data());
    }
    // Counts each device's vector once: 24 MB per device, so 48 MB per iteration for two.
    state.SetBytesProcessed(state.iterations() * state.range(0) *
                            static_cast<std::int64_t>(devices.forces.size() * sizeof(double)));
}
// The arguments are device count and peer flag. Rates use wall-clock time, since the main thread's
// CPU time would leave out work done on other threads.
BENCHMARK(BM_GatherAndSum)->Args({2, 0})->Args({2, 1})->Args({4, 0})->Args({4, 1})->UseRealTime();

// The same vectors added on the host by one loop: the copy of the first, then each sum.
void BM_BareLoop(benchmark::State& state) {
    Devices devices(static_cast<int>(state.range(0)), false);
    const std::size_t n = devices.forces.size();
    double* host = devices.forces.data();
    for (auto _ : state) {
        // Copying the first vector overwrites the previous iteration's total, so the host array
        // needs no clearing and its values do not grow.
        const double* first = devices.solver->deviceNodeForces[0];
        for (std::size_t k = 0; k < n; ++k)
            host[k] = first[k];
        for (std::size_t d = 1; d < static_cast<std::size_t>(state.range(0)); ++d) {
            const double* v = devices.solver->deviceNodeForces[d];
            for (std::size_t k = 0; k < n; ++k)
                host[k] += v[k];
        }
        benchmark::DoNotOptimize(host);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) *
                            static_cast<std::int64_t>(n * sizeof(double)));
}
BENCHMARK(BM_BareLoop)->Arg(2)->Arg(4)->UseRealTime();

} // namespace
