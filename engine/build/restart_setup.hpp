#pragma once
// The set-up of a continued run, in place of the model build: after the database has been read
// and the continuation's command files have been read into command records, it rebuilds what the
// database does not carry (the fixed tables of the element families and material types) and
// takes over the settings the continuation may change (termination time, time-step settings,
// the output schedule, part sets, the restart part list, GPU settings). Everything else keeps
// the state of the earlier run. Main thread only.

#include <cstdint>

namespace tervane {

// command_line_device: the GPU device of the command line, -1 when none was given.
void restart_setup(std::int32_t command_line_device);

} // namespace tervane
