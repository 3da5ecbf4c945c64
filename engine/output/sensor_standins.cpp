#include "output/sensor_standins.hpp"

#include "model/command_counts.hpp"

namespace tervane {

void damage_mapping_apply(std::int32_t) {}
void python_sensor_update() {}
void eigenmode_accumulate() {}
void damage_map_export() {}
void damage_mapping_input() {
    standin_stop("INITIAL_DAMAGE_MAP");
}
void sensor_files_open(std::int32_t, std::int32_t&) {
    standin_stop("OUTPUT_USER");
}
void user_collection_input(std::int32_t, std::int32_t&) {
    standin_stop("OUTPUT_USER_COLLECTION");
}
void user_collection_export() {}
void sensor_files_write() {}
void jintegral_write() {}
void witness_path_export() {}

} // namespace tervane
