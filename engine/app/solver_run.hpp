#pragma once
// The driver of the solver core (solver_run_, declared with the solver arguments in
// app/command_line.hpp) and the pieces of it that tests reach on their own.

#include "app/command_line.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace tervane {

// Working state of one call of solver_run_.
struct DriverState {
    std::array<std::string, kMaxNameRecords> input_names{};   // trailing blanks removed
    std::array<std::string, kMaxNameRecords> input_folders{}; // 200 characters, blank-padded
    std::array<std::int32_t, kMaxNameRecords> folder_lengths{};
    std::int32_t input_count = 0;
    std::string database_name;
    std::string executable_path;
    std::string working_directory;
    std::int32_t python_mode = 1;
    std::int32_t log_level = 2;
    std::int32_t fail_on = 2;
    std::int32_t log_limit = 100;
    std::int32_t gpu_memory_mb = 0;
};
extern DriverState driver_state;

// The folder of an input name: up to and including its last "/" or "\", in a 200-character
// field, and the position of that separator in length (a blank field and 0 without one).
std::string input_folder(const std::string& name, std::int32_t& length);

// The check mode of a given mask: the mask, the ten switches, the echo (kept only with switch
// 3) and the progress line (off for a positive mask).
void apply_check_mask(std::int32_t mask);

// The two parts of a run after the start-up.
void new_run(const SolverArguments& args);
// A run started with -d: the database read instead of the model built.
void continued_run(const SolverArguments& args);
// Unpacks the result archive of the database into the output folder; a refused archive ends
// the run (exit 1) with the folder unchanged.
void archive_extract(const DriverState& d);
void common_tail(const SolverArguments& args);

// Reads every command of the input files into the command records.
void read_command_files(DriverState& d);

// Forgets a model build in progress (new_run removes the result files of a run that stops
// during it).
void solver_run_reset();

} // namespace tervane
