#pragma once
// Merge tie failure and merge forces are not built yet: the failure set-up stops the run
// naming the command, and the force routine has nothing to do without it.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void merge_forces(std::int32_t mode);

// Stops at *MERGE_FAILURE: the failure of merge ties is not built yet.
void merge_failure_setup();

} // namespace tervane
