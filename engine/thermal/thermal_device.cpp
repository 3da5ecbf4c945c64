// The host side of the thermal passes' exchange with the element modules: the internal
// energies of the points (4-byte) both ways, the temperatures of the history down.
#include "thermal/thermal.hpp"

#include "core/gpu_element_data.hpp"
#include "core/gpu_solver_entry.hpp"
#include "core/named_arrays.hpp"
#include "elements/solid_support.hpp"
#include "model/element_types.hpp"
#include "model/solid_families.hpp"

namespace tervane {

bool thermal_on_devices() {
    return gpu::gpuSolver != nullptr && gpu_elements_switch() > 0 && gpu_stress_switch() == 1;
}

void thermal_device_energies_fetch() {
    if (!thermal_on_devices()) return;
    for (std::int32_t t = 1; t <= 9; ++t)
        if (element_count(t) > 0)
            gpu::gpu_get_element_data_float_(t, gpu::kGpuPointEnergy, ptr(solid_family(t).eint));
}

void thermal_device_energies_upload() {
    if (!thermal_on_devices()) return;
    for (std::int32_t t = 1; t <= 9; ++t)
        if (element_count(t) > 0)
            gpu::gpu_set_element_data_float_(t, gpu::kGpuPointEnergy, ptr(solid_family(t).eint));
}

void thermal_device_temperatures_upload() {
    if (!thermal_on_devices()) return;
    for (std::int32_t t = 1; t <= 9; ++t)
        if (element_count(t) > 0)
            gpu::gpu_set_element_data_(t, gpu::kGpuTemperature, ptr(solid_family(t).history));
}

} // namespace tervane
