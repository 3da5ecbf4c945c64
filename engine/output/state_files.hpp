#pragma once
// The state files written at every dump beside the continuation database: the selected parts as
// a keyword file (tervane_stateNN.k) from which a new run can start, with the mesh alone, the
// nodal velocities, the integration-point states and the per-feature states as companions of
// the same number.
//
// Every file of a set is written under "<name>.tmp" with checked writes; only when all are
// complete are the files of the previous lap of that number removed and the temporary files
// renamed, the main keyword file last, so that a cut or mixed set is never left to be included
// as good. A file that would be one of the files the run read is written with "_" before its
// file name instead. A failure ends the run (exit 1) with one " Error: " line naming the file.
// Main thread only.

#include "core/state_file_names.hpp"

#include <cstdint>
#include <string>

namespace tervane {

// The state set of dump dump_index, then the particle and CFD state files when their domains
// exist. Nothing at all without a state selection.
void state_files_write();

// The main state set of number (1..99).
void state_set_write(std::int32_t number);

} // namespace tervane
