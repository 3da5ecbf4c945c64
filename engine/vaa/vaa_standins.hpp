#pragma once
// Vulnerable area assessment is not built yet: its set-ups stop the run naming the command.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

// The assessment input of every model: each processes the instances of its command.
std::int32_t vaa_vital_volume_count_();

void vaa_vital_volume_setup();

void vaa_masking_setup();

void vaa_spall_setup();

} // namespace tervane
