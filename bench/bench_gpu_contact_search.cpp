// The device broad phase of the contact search against the CPU bucket search on one model:
// two blocks of n x n x 10 linear hexahedra of 1 mm (n = 40) touching over their n x n faces,
// every external face a contact face. The device row runs the deck with the contact search on
// a host device and times whole broad phases (groups, hashes, sorts, cell ranges and collision
// tests); the CPU rows time the contact set-up with and without its bucket search, whose
// difference is the search. All per contact polygon, on one thread.

#include "allocation_count.hpp"
#include "deck_model.hpp"

#include "contact/contact.hpp"
#include "contact/contact_gpu.hpp"
#include "core/gpu_solver_entry.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "gpu/contact_search_module.hpp"
#include "gpu/tervane_solver.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace tervane;

std::filesystem::path blocks_deck(int n, bool device) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("tervane_bench_gpu_search_" + std::to_string(n) +
                                       (device ? "_device" : "_cpu"));
    std::filesystem::create_directories(dir / "out");
    const double w = 0.001 * n;
    std::ofstream k(dir / "blocks.k");
    if (device) k << "*GPU\n0, 0, 0, 1\n";
    k << "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n"
      << "*COMPONENT_BOX\n1, 1, " << n << ", " << n << ", 10\n0, 0, -0.01, " << w << ", " << w
      << ", 0.0\n*COMPONENT_BOX\n2, 2, " << n << ", " << n << ", 10\n0, 0, 0.0, " << w << ", "
      << w << ", 0.01\n*MAT_ELASTIC\n1, 7850.0, 2.1e11, 0.3\n*PART\n1, 1\n*PART\n2, 1\n"
      << "*CONTACT\n1\nP, 1, P, 2, 0.2, 1.0e14\n*END\n";
    return dir;
}

void blocks_model(int n, bool device) {
    const std::filesystem::path dir = blocks_deck(n, device);
    bench::model_from_deck(dir / "blocks.k", dir / "out");
    contact_task_synchronous(true);
    time_data[kTimeStep] = 1.0e-8;
}

void BM_BroadPhaseDevice(benchmark::State& state) {
    blocks_model(static_cast<int>(state.range(0)), true);
    gpu::ContactModule* module = gpu::gpuSolver ? gpu::gpuSolver->contactModule : nullptr;
    if (!module) {
        state.SkipWithError("the deck did not put the contact search on a device");
        return;
    }
    // One cycle of the run: the first search pins its buffers and uploads the nodes.
    contact_setup_cycle(true, false);
    contact_device_wait();
    std::int32_t slots = 0;
    gpu::ContactSearchParam p{};
    p.arrays1[2] = ptr(ip_csup_active);
    p.arrays1[5] = ptr(ip_node_coord);
    p.arrays2[0] = &slots;
    p.p13 = time_data[kTimeStep];
    p.p14 = time_data[kCurrentTime];
    std::uint64_t most = module->broadSearch(p);
    const auto before = allocations.load();
    for (auto _ : state) {
        p.p14 += 1.0; // a new time key: the group boxes are prepared as at a rebuild
        most = module->broadSearch(p);
    }
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
    state.counters["broad_max"] = static_cast<double>(most);
    state.counters["ns_per_polygon"] = benchmark::Counter(
        static_cast<double>(state.iterations() * contact_triangle_count),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BroadPhaseDevice)->Arg(40)->Unit(benchmark::kMillisecond);

void cpu_setup(benchmark::State& state, bool search) {
    blocks_model(static_cast<int>(state.range(0)), false);
    contact_setup();
    // Past the contact's activation time, and no motion from here on: only a request makes the
    // set-up search again.
    time_data[kCurrentTime] = time_start + 1.0e-8;
    ++cycle_counter;
    std::memcpy(ptr(ip_node_old_coord), ptr(ip_node_coord),
                sizeof(double) * 3 * static_cast<std::size_t>(node_total));
    contact_setup();
    for (auto _ : state) {
        if (search) erosion_active = 1; // asks the set-up for a new bucket search
        contact_setup();
    }
    state.counters["ns_per_polygon"] = benchmark::Counter(
        static_cast<double>(state.iterations() * contact_triangle_count),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_CpuSetupWithBucketSearch(benchmark::State& state) {
    cpu_setup(state, true);
}
void BM_CpuSetupWithoutSearch(benchmark::State& state) {
    cpu_setup(state, false);
}
BENCHMARK(BM_CpuSetupWithBucketSearch)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuSetupWithoutSearch)->Arg(40)->Unit(benchmark::kMillisecond);

} // namespace
