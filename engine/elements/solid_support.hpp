#pragma once
// Small pieces the solid family kernels share: the material type of an element read through
// its part, the start-time test of rigid elements, the GPU switches and the erosion entry.
// Inline, so that the element loops keep them in registers.

#include "core/lanes.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"

#include <cstdint>

namespace tervane {

// MaterialType of an element from its part index: part -> material -> type; 0 when the part's
// material lies outside the material table (a part without material).
struct MaterialTypeLookup {
    const std::int32_t* pid;
    const std::int32_t* matid;
    const std::int32_t* type;
    std::int64_t types;

    MaterialTypeLookup(NamedArray<Pool::i> family_pid)
        : pid(ptr(family_pid)), matid(ptr(ip_part_matid)), type(ptr(ip_mat_type)),
          types(room(ip_mat_type)) {}

    std::int32_t operator()(std::int64_t e) const { // e from 1
        const std::int32_t p = pid[e - 1];
        if (p < 1) return 0;
        const std::int32_t m = matid[p - 1];
        return (m < 1 || m > types) ? 0 : type[m - 1];
    }
};

// Rigid elements get their kinematics only in the very first cycle of the run.
inline bool at_start_time() {
    return time_data[kCurrentTime] == time_start;
}

inline std::int32_t gpu_elements_switch() {
    return gpu_phase_switches[kGpuElements];
}
inline std::int32_t gpu_stress_switch() {
    return gpu_element_switch;
}

// Erodes through the erosion entry, which books and lists the element (or through the hook
// that tests install).
void solid_erode(std::int32_t e, std::int32_t t, std::int32_t code);

} // namespace tervane
