/*
 * Gives the sensor features placeholder bodies: two set-up routines stop through standin_stop with
 * a command name, the others do nothing.
 */
#include "output/sensor_standins.hpp"

#include "model/command_counts.hpp"

namespace tervane {

void python_sensor_update() {}
void eigenmode_accumulate() {}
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
