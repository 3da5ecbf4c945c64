#pragma once
// Run-wide settings that the model build reads before any mesh array exists and that the time
// loop, the output driver and the time-step control rely on: the analysis kind, the velocity
// caps, the thread count, the rebar contact option, the time control of *TIME and the output
// schedule of *OUTPUT. The time quantities themselves live in time_data (core/run_phase.hpp);
// function references are curve-table indices once resolved (0 = none). Main thread only.

#include <array>
#include <cstdint>

namespace tervane {

struct RunSettings {
    std::int32_t assessment = 0;        // 1: vulnerable area assessment, 0: transient explicit
    double velocity_cap_nodes = 0.0;    // 0: none
    double velocity_cap_soil = 1.0e20;  // DP soil / surface SPH
    double velocity_cap_gas = 1.0e20;   // DP gas
    double velocity_cap_cfd = 0.0;
    std::int32_t thread_count = 1;
    std::int32_t rebar_contact = 0;
    double mass_scaling_max = 1.0e20;
    std::int32_t termination_function = 0;
    std::int32_t dt_min_function = 0;
    std::int32_t dt_max_function = 0;
    std::int32_t global_output_function = 0;
    std::int32_t ascii_output_function = 0;
    std::int32_t dump_output_function = 0;
    std::int32_t fragment_list_mode = 0;
    std::int32_t output_option1 = 0;
    std::int32_t output_option2 = 0;
    std::int32_t restart_entity_type = 0;
    std::int32_t restart_entity_id = 0;
    std::array<std::int32_t, 6> state_output{};
    std::int32_t dump_file_count = 9;
    std::int32_t no_dump = 0;
    std::int32_t fragment_output_flags = 0; // 1 finite elements, 2 SPH
    std::int32_t fragment_tracking = 0;
};
extern RunSettings run_settings;

// Start values of every setting.
void run_settings_reset();

// The settings from the command records, in the order the model build reads them. Each takes
// the first instance of its command (the last for *SMP), applies the defaults, stops the run on
// a bad value with a numbered message and writes its echo block.
void termination_time_read(); // early: the termination time of *TIME alone (curve sampling)
void velocity_cap_read();    // [ VELOCITY CAP ] when the command exists
void analysis_type_echo();   // [ ANALYSIS TYPE ]
void rebar_contact_option_read(); // *CONTACT_REBAR: the rebar contact switch
void thread_count_read();    // *SMP
void time_settings_read();   // *TIME, [ TIME ]
void output_settings_read(); // *OUTPUT, [ OUTPUT ]; after the time settings
// A continued run: a single *TIME gives the termination time, the scale factor (0: 0.9) and the
// minimum step; an *OUTPUT is read by the rules of a fresh run. Without them the restored
// settings stay.
void continuation_settings_read();

// A text-output cycle: time_data[kSinceText] >= time_data[kTextInterval], or t >= t_end while no
// springback monitor runs. Every .out writer that follows the text interval asks this.
bool text_cycle_due();

} // namespace tervane
