#pragma once
// The hand-over of the solid families to the GPU solver's element modules and the routines
// through which the solver core's element phases and element data requests reach them.

#include "core/gpu_element_data.hpp"
#include "gpu/gpu_entries.hpp"
#include "gpu/gpu_model_handover.hpp"

#include <cstdint>

namespace tervane::gpu {

// True when family t (1 to 9) has the device form of every element phase the cycle calls.
bool element_phases_built(std::int32_t t);

// Erodes, in element order, the elements of family t whose fail flag came back from the
// device kinematics with a new ErosionCode (2 or more, not in before), as the CPU kinematics
// erode the points they reject; codes the host had already are left to it.
void erode_device_codes(std::int32_t t, const std::int32_t* before, const std::int32_t* fail,
                        std::int64_t count);

// The material check first (it may turn the device stress update off and sets the fetch
// flags), then each family with elements handed to the solver object through the element
// set-up entry, in the order 1, 2, 7, 3, 4, 8, 5, 6, 9, and the phase and fetch routines
// installed. Nothing without a solver object.
void gpu_element_handover();

// The set-up of the hand-over above without its material check: the modules made again for
// the host stress update keep the fetch flags the first check left, which a second check
// would turn over once the stress-update flag was cleared.
void gpu_element_setup();

// The initial element state onto the planned modules, after the memory plan: rotations
// (quantity 1), strains (7), stretches (4) and inverse stretches (5), each quantity over the
// families with elements in order 1 to 9; with the stress update on the devices, the points'
// internal energies (13) after them, which a continued run carries on from.
void gpu_element_state_upload();

// The entries the routines above call. Installing a set returns the one it replaces; a
// default set is the real entries.
struct ElementHandoverEntries {
    void (*check)() = gpu_material_check;
    void (*setup)(GpuArgs args) = gpu_setup_element_processing_;
    void (*upload)(const std::int32_t& family, const std::int32_t& quantity,
                   const double* host) = gpu_set_element_data_;
    void (*upload_float)(const std::int32_t& family, const std::int32_t& quantity,
                         const float* host) = gpu_set_element_data_float_;
};
ElementHandoverEntries element_handover_entries_install(ElementHandoverEntries entries);

} // namespace tervane::gpu
