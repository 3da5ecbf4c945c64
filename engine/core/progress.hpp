#pragma once
// What the run-control file and the console prompt set and the phases read (the run-control
// switches), the console progress line of the set-up and the estimated time to complete.
// Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

// RunControlSwitches (1 = set). The termination flag is never cleared while cycles run.
struct RunControlSwitches {
    std::int32_t terminate = 0;
    std::int32_t output = 0;
    std::int32_t dump = 0;
    std::int32_t timing = 0;
    std::int32_t flush = 0;
};
extern RunControlSwitches run_control;

// Time and clock of the last estimate of the time to complete (zero at program start).
struct EstimateState {
    float time = 0.0f;
    float clock = 0.0f;
};
extern EstimateState estimate_state;

void progress_enable_(std::int32_t flag);
// One line: percentage, a 33-character bar and the text (cut at its first NUL, 59 at most).
void progress_show_(std::int32_t percent, std::string_view text);
std::string progress_line(std::int32_t percent, std::string_view text);
void progress_end_();

// " Estimated time to complete: 1h:2m:5s \r", no line end.
void print_time_to_complete_(std::int64_t seconds);

// Shows a new estimate when the time has moved on since the last one and the termination
// time is finite and ahead (the time loop and the timing report).
void time_to_complete_update();

// Start values of the switches, the estimate and the progress switch (a new run; tests).
void run_control_reset();

} // namespace tervane
