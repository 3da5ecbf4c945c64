#pragma once
// Sensors and derived outputs are not built yet: their set-ups stop the run naming the command,
// and the output routines only run behind counts that stay 0.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void python_sensor_update();

void eigenmode_accumulate();

void sensor_files_open(std::int32_t pass, std::int32_t& files);

void user_collection_input(std::int32_t pass, std::int32_t& entries);

void user_collection_export();

void sensor_files_write();

void jintegral_write();

void witness_path_export();

} // namespace tervane
