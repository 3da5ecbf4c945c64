#pragma once
// The hand-over of the solid families to the GPU solver's element modules and the routines
// through which the solver core's element phases and element data requests reach them.

#include <cstdint>

namespace tervane::gpu {

// True when family t (1 to 9) has the device form of every element phase the cycle calls.
bool element_phases_built(std::int32_t t);

// Each family with elements handed to the solver object as its runtime record, and the phase
// and fetch routines installed. Nothing without a solver object.
void gpu_element_handover();

} // namespace tervane::gpu
