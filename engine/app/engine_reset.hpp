#pragma once
// The start state of the whole engine: every run-wide variable of every layer back to its start
// value, and the callbacks through which lower layers reach higher ones installed. The driver
// calls it before a run; every test fixture calls it before its own set-up, so that no test
// depends on what an earlier one left behind.

namespace tervane {

void engine_reset();

} // namespace tervane
