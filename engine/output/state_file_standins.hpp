#pragma once
// State files and binary includes are not built yet. A dump whose restart part list selects
// parts would need the state files, and a run must not pretend it wrote them, so that writer
// stops the run with a clear error.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void include_binary_check();

void binary_include_read(std::int32_t mode, std::int32_t status);

void initial_element_state_apply();

// Nothing to do without a restart part list; otherwise stops the run (exit 1) with
// " Error: ... not available yet".
void state_files_write();

} // namespace tervane
