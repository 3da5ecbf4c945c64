/*
 * Holds the run-wide settings and carries out the orderly stop of the process. A stop passes
 * through up to three stages: the calling thread's interceptor, the clean-ups followed by the
 * process-wide interceptor, then flushing and exit. The reset restores the settings only;
 * registered clean-ups and interceptors stay in place.
 */
#include "core/run_state.hpp"

#include "core/io_units.hpp"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace tervane {

std::string output_folder;
std::string user_material_path;
std::int32_t user_material_loaded = 0;
std::int32_t continuation_run = 0;
std::int32_t benchmark_run = 0;
std::int32_t check_mask = 0;
std::array<std::int32_t, kCheckSwitchCount> check_switches{};
std::int32_t new_parser_enabled = 1;
std::int32_t compress_results = 0;
std::array<std::int32_t, kMaxKeywordIds> keyword_counts{};
std::array<RunMetadataEntry, 2> run_metadata{
    RunMetadataEntry{"Solver Version", ""}, RunMetadataEntry{"Simulation Date", ""}};

void run_state_reset() {
    output_folder.clear();
    user_material_path.clear();
    user_material_loaded = 0;
    continuation_run = 0;
    benchmark_run = 0;
    check_mask = 0;
    check_switches.fill(0);
    new_parser_enabled = 1;
    compress_results = 0;
    keyword_counts.fill(0);
    run_metadata = {RunMetadataEntry{"Solver Version", ""}, RunMetadataEntry{"Simulation Date", ""}};
}

namespace {
std::vector<ExitCleanup> exit_cleanups;
ExitInterceptor exit_interceptor = nullptr;
thread_local ExitInterceptor thread_exit_interceptor = nullptr;
} // namespace

void program_exit_cleanup_add(ExitCleanup routine) {
    // A null routine is ignored, and a repeated one keeps the place of its first addition, which
    // fixes its turn in the reverse order.
    if (routine && std::find(exit_cleanups.begin(), exit_cleanups.end(), routine) ==
                       exit_cleanups.end())
        exit_cleanups.push_back(routine);
}

void program_exit_intercept(ExitInterceptor routine) { exit_interceptor = routine; }

void program_exit_thread_intercept(ExitInterceptor routine) { thread_exit_interceptor = routine; }

void program_exit_(int code) {
    // Checked first, so a thread with its own interceptor leaves the clean-ups, the units and the
    // process untouched.
    if (thread_exit_interceptor) {
        thread_exit_interceptor(code);
        std::abort(); // an interceptor must not return
    }
    for (auto k = exit_cleanups.rbegin(); k != exit_cleanups.rend(); ++k) (*k)();
    if (exit_interceptor) {
        exit_interceptor(code);
        std::abort(); // an interceptor must not return
    }
    // Flushing comes before the failure test, since buffered data may fail only when it is written
    // out.
    io::unit_flush_all();
    if (io::unit_write_failed()) {
        // Results that did not reach their files: never an exit that says all went well.
        std::cerr << io::unit_write_failure() << '\n';
        // A code that already reports an error is kept; only 0 becomes 1.
        if (code == 0) code = 1;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::exit(code);
}

namespace {
void exit_handler() {}
} // namespace

void register_atexit_() { std::atexit(exit_handler); }

void set_c_locale_() { std::setlocale(LC_ALL, "C"); }

void flags_unpack(std::int32_t word, std::int32_t* switches) {
    // Bits only switch on: a word of 5 sets indices 0 and 2 and leaves the other eight as they
    // were.
    for (int k = 0; k < kCheckSwitchCount; ++k)
        if (word & (1 << k)) switches[k] = 1;
}

void check_switches_from_mask(std::int32_t mask) {
    // 254 still goes bit by bit and sets indices 1 to 7; 255 also sets indices 8 and 9, which its
    // own bits do not reach.
    if (mask >= 255)
        check_switches.fill(1);
    else
        flags_unpack(mask, check_switches.data());
}

} // namespace tervane
