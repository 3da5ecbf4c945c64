// The run-time command file at the start of a cycle: without the file, and with a file of 1,000
// lines that have all been applied (unchanged since the cycle that read it to its end).

#include "app/engine_reset.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "output/runtime_commands.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace tervane;

std::filesystem::path folder(const char* name) {
    const auto p = std::filesystem::temp_directory_path() /
                   ("tervane-bench-rc-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::create_directories(p);
    return p;
}

void start(const std::filesystem::path& p) {
    engine_reset();
    output_folder = p.string();
    result_file_names();
    timers_init_(timer_values);
    time_data[kCurrentTime] = 1.0;
    time_data[kEndTime] = 2.0;
}

void BM_NoCommandFile(benchmark::State& state) {
    const auto p = folder("none");
    start(p);
    for (auto _ : state) runtime_commands();
    benchmark::DoNotOptimize(time_data[kEndTime]);
    engine_reset();
    std::filesystem::remove_all(p);
}
BENCHMARK(BM_NoCommandFile);

void BM_ThousandAppliedLines(benchmark::State& state) {
    const auto p = folder("full");
    start(p);
    {
        std::ofstream f(p / "tervane_interact.txt");
        for (int k = 0; k < 1000; ++k) f << "set dt_out 1.0e-4, set term 2.0\n";
    }
    for (int k = 0; k <= 1000; ++k) runtime_commands(); // every line applied, then the end
    if (runtime_lines_done != 1000) state.SkipWithError("lines not applied");
    for (auto _ : state) runtime_commands();
    benchmark::DoNotOptimize(time_data[kEndTime]);
    engine_reset();
    std::filesystem::remove_all(p);
}
BENCHMARK(BM_ThousandAppliedLines);

} // namespace
