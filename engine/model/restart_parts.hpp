#pragma once
// The parts whose data the restart file holds, from the restart selection of *OUTPUT or
// *OUTPUT_STATE (run_settings.restart_entity_type / restart_entity_id): 6 a part, 7 a part set,
// 100 all parts with a material (rewritten to the part set -100, for good).

#include <cstdint>

namespace tervane {

// Parts of the selection, set by every call.
extern std::int32_t restart_part_count;
// No selection made.
void restart_parts_reset();

// Pass 1 checks the selection and sets restart_part_count; pass 2 also writes the internal part
// indices to list[0 .. count-1]. A part or part set that does not exist, or another entity
// type, stops the run (messages 1, 2, 11 of the *OUTPUT command).
void restart_part_list(std::int32_t* list, std::int32_t pass);

// Both passes into ip_restart_list when the selection names anything (the model build).
void restart_parts_setup();

// A continued run: ip_restart_list holds exactly the parts of the current selection (none when
// it selects nothing).
void restart_parts_rebuild();

} // namespace tervane
