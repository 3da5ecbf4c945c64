#pragma once
// Parts of the result output driver not built yet: the run-time command file, springback
// output, the end-of-run keyword exports, old-file deletion, the launcher summary
// and the material-direction tables of the result state.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include "output/result_state_arguments.hpp"

#include <cstdint>

namespace tervane {

void runtime_commands();

void springback_monitor_update();

void cfd_face_data_export();

void remesh_box_export();

void result_files_delete();

void launcher_summary_write(std::int32_t gpu_memory_mb);

// Elements with material directions, direction vectors and materials with directions; all 0
// until material directions exist.
void material_directions_count(std::int32_t& elements, std::int32_t& vectors,
                               std::int32_t& materials);

// Fills the tables sized from the counts above.
void material_directions_fill(MaterialDirectionTables& tables);

} // namespace tervane
