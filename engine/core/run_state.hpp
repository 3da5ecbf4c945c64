#pragma once
// Run-wide state of the solver core: decided once by the driver at start-up from the solver
// arguments, read by every subsystem. One instance per process, main thread only.

#include <array>
#include <cstdint>
#include <string>

namespace tervane {

inline constexpr int kMaxKeywordIds = 10000;
inline constexpr int kCheckSwitchCount = 10;

struct RunMetadataEntry {
    std::string key;   // at most 100 characters
    std::string value; // at most 100 characters
};

extern std::string output_folder;      // 1000 characters at most; blank (empty) when none
extern std::string user_material_path; // 300 characters at most
extern std::int32_t user_material_loaded;
extern std::int32_t continuation_run;
extern std::int32_t benchmark_run;
extern std::int32_t check_mask;
extern std::array<std::int32_t, kCheckSwitchCount> check_switches; // switch k at index k-1
// What a check run keeps (indices of check_switches): the console messages in their full form,
// the result state at the start time, the echo.
inline constexpr int kCheckMessages = 0;
inline constexpr int kCheckStartState = 1;
inline constexpr int kCheckEcho = 2;
extern std::int32_t new_parser_enabled;
extern std::int32_t compress_results;
extern std::array<std::int32_t, kMaxKeywordIds> keyword_counts; // KeywordId k at [k-1]
extern std::array<RunMetadataEntry, 2> run_metadata;   // "Solver Version", "Simulation Date"

// Resets every value above to its start value (the driver does this at start; tests too).
void run_state_reset();

// Ends the process with the exit code after flushing every open unit and standard stream.
// Never returns. Every orderly stop of the solver core goes through here.
[[noreturn]] void program_exit_(int code);

// Work that must be done however the run ends, for files that must not outlive it: each
// routine runs once per stop, the last added first, before the units are flushed. A routine
// added twice runs once. Kept across engine_reset, like the exit handler.
using ExitCleanup = void (*)();
void program_exit_cleanup_add(ExitCleanup routine);

// A harness that must outlive a stop (the fuzz target) installs a routine that program_exit_
// calls, after the clean-ups, instead of ending the process; it must not return (it throws).
// nullptr restores the process exit.
using ExitInterceptor = void (*)(int code);
void program_exit_intercept(ExitInterceptor routine);

// The same for the calling thread alone, called before the clean-ups: a worker thread that
// must not end the process itself (the contact task) hands the stop to its owner.
void program_exit_thread_intercept(ExitInterceptor routine);

// Registers the process exit handler (which does nothing beyond what exit itself does).
void register_atexit_();

// Sets the locale of every category to "C".
void set_c_locale_();

// For k = 0..9: switch k+1 becomes 1 when bit k of word is set; the others keep their value.
void flags_unpack(std::int32_t word, std::int32_t* switches);

// The check mask rule of the driver: flags_unpack, except that a mask of 255 or more sets
// all ten switches.
void check_switches_from_mask(std::int32_t mask);

} // namespace tervane
