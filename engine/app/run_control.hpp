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
// The switches it sets, the progress line and the estimate live in core/progress.hpp.

#include "core/progress.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace tervane {

inline constexpr const char* kRunControlFile = ".tervane.command";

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

} // namespace tervane
