#pragma once
// Steering a running simulation from outside. Whoever wants to act on the run writes a word
// into ".tervane.command" in the working directory; the time loop polls the file once per
// cycle, acts on its first letter and deletes it:
//   c clock (timing report)  f flush  o output now  d dump now
//   t terminate (final state and dump, then a normal end)  k kill at once
// Only these lower-case letters mean something. Ctrl-C (SIGINT) and Ctrl-Break (SIGQUIT) open a
// prompt that writes the same file, on a thread of its own that waits for the signals; SIGHUP
// (the console going away) ends the process with exit code 0.
//
// Also the console progress line of the set-up and the estimated time to complete.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace tervane {

inline constexpr const char* kRunControlFile = ".tervane.command";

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

// Polls the run-control file (timed in the output slot).
void command_file_poll();

// Blocks SIGINT, SIGQUIT and SIGHUP in the calling thread (threads started later inherit the
// mask) and starts the thread that waits for them. A second call does nothing.
void install_console_handler_();

// Console events: 0 interrupt, 1 break, 2 console closed, others. True when handled.
bool console_ctrl_handler(int event);

// The prompt: reads the user's choice and writes it into the run-control file.
void console_command_prompt();
void console_command_prompt(std::istream& in, std::ostream& out);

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

// Start values of the switches, the estimate and the progress switch (tests).
void run_control_reset();

} // namespace tervane
