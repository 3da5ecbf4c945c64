#pragma once
// The start state of the whole engine: every run-wide variable of every layer back to its start
// value, and the callbacks through which lower layers reach higher ones installed. The driver
// calls it before a run; every test fixture calls it before its own set-up, so that no test
// depends on what an earlier one left behind.

namespace tervane {

void engine_reset();

// The same, with a choice for the pools: release their storage (a new run then calls db_init),
// or keep it with what was handed out cleared (pools_clear), so that a host running many small
// models in one process does not allocate and clear the pools' first sizes for each.
enum class PoolStorage { release, keep };
void engine_reset(PoolStorage pools);

} // namespace tervane
