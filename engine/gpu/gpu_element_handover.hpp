#pragma once
// The hand-over of the solid families to the GPU solver's element modules and the routines
// through which the solver core's element phases and element data requests reach them.

#include <cstdint>

namespace tervane::gpu {

// True when family t (1 to 9) has the device form of every element phase the cycle calls.
bool element_phases_built(std::int32_t t);

// Erodes, in element order, the elements of family t whose fail flag came back from the
// device kinematics with a new ErosionCode (2 or more, not in before), as the CPU kinematics
// erode the points they reject; codes the host had already are left to it.
void erode_device_codes(std::int32_t t, const std::int32_t* before, const std::int32_t* fail,
                        std::int64_t count);

// Each family with elements handed to the solver object as its runtime record, and the phase
// and fetch routines installed. Nothing without a solver object.
void gpu_element_handover();

} // namespace tervane::gpu
