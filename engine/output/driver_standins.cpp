#include "output/driver_standins.hpp"

#include "core/run_state.hpp"
#include "core/named_arrays.hpp"
#include "core/fortran_format.hpp"
#include "core/run_phase.hpp"
#include "core/message_catalogue.hpp"
#include "input/keyword_table.hpp"
#include "model/command_counts.hpp"
#include "model/feature_counts.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace tervane {

void runtime_commands() {}
void springback_monitor_update() {}
void cfd_face_data_export() {}
void remesh_box_export() {}
void result_files_delete() {}
void launcher_summary_write(std::int32_t) {}
void forming_directions_compute() {}
void material_directions_count(std::int32_t& elements, std::int32_t& vectors,
                               std::int32_t& materials) {
    elements = vectors = materials = 0;
}
void material_directions_fill(MaterialDirectionTables&) {}

} // namespace tervane
