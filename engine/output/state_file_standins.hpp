#pragma once
// State files, the continuation database and binary includes are not built yet. A dump that
// falls due cannot be served, and a run must not pretend it wrote one, so the dump writers stop
// the run with a clear error.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void include_binary_check();

void binary_include_read(std::int32_t mode, std::int32_t status);

void initial_element_state_apply();

// Stop the run (exit 1) with " Error: ... not available yet" naming the dump slot and time.
void database_write(std::int32_t slot);

void state_files_write();

} // namespace tervane
