#pragma once
// A benchmark's model built by the model build of a run from a command file the benchmark
// wrote: the engine reset, one thread, the echo off, results into `out_folder`.

#include "app/command_line.hpp"
#include "app/engine_reset.hpp"
#include "app/solver_run.hpp"
#include "core/echo.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"

#include <filesystem>

namespace tervane::bench {

inline void model_from_deck(const std::filesystem::path& deck,
                            const std::filesystem::path& out_folder) {
    engine_reset();
    timers_init_(timer_values);
    echo_enabled = 0;
    benchmark_run = 1;
    output_folder = out_folder.string() + "/";
    result_file_names();
    DriverState& d = driver_state;
    d = DriverState{};
    d.input_count = 1;
    d.input_names[0] = deck.string();
    d.input_folders[0] = input_folder(d.input_names[0], d.folder_lengths[0]);
    SolverArguments args;
    new_run(args);
}

} // namespace tervane::bench
