#pragma once
// Merge tie failure, glue and welds are not built yet: their set-ups stop
// the run naming the command, and the force routines have nothing to do without them.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void merge_forces(std::int32_t mode);

void glue_line_forces();

void glue_surface_forces();

void spot_weld_forces();

// Stops at *MERGE_FAILURE: the failure of merge ties is not built yet.
void merge_failure_setup();

void bolt_failure_output();

} // namespace tervane
