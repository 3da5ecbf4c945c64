#include "output/driver_standins.hpp"

namespace tervane {

void runtime_commands() {}
void springback_monitor_update() {}
void cfd_face_data_export() {}
void remesh_box_export() {}
void result_files_delete() {}
void launcher_summary_write(std::int32_t) {}
void material_directions_count(std::int32_t& elements, std::int32_t& vectors,
                               std::int32_t& materials) {
    elements = vectors = materials = 0;
}
void material_directions_fill(MaterialDirectionTables&) {}

} // namespace tervane
