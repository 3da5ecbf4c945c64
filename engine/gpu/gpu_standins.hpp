#pragma once
// The GPU solver host is not built yet (and there is no device here): the hand-over of the model
// does nothing and reports no device memory.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void gpu_model_handover();

void gpu_get_used_memory_(std::int32_t& mb);

// May clear the GPU stress-update switch; without a device it is already off.
void gpu_material_check();

} // namespace tervane
