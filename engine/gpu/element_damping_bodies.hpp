#pragma once
// The per-element body of an element module's stiffness damping, over a plain record of device
// addresses: the family's own element body (mode 1 adds the new damping stress, mode 2 takes
// it off), with each point's work kept in its own entry so that the module adds them up in
// the family loop's order. The host-device launcher and the CUDA unit run the same body.

#include "core/device_callable.hpp"
#include "elements/stiffness_damping_body.hpp"

#include <cstdint>

namespace tervane::gpu {

struct DampingArrays {
    DampingFamilyArrays family{};
    std::int32_t mode = 1;
    double dt = 0.0;
    const std::int32_t* codes = nullptr;
    const std::int32_t* rigid = nullptr;
    double* pointWork = nullptr; // mode 1: per point, 0 where nothing is booked
};

namespace damping {

// A failed or rigid element is left alone, as in the family loop.
TV_HD inline void element(std::uint64_t e, const DampingArrays& a) {
    const auto k = static_cast<std::int32_t>(e);
    double* const w = a.pointWork + e * static_cast<std::uint64_t>(a.family.points);
    if (a.mode == 1)
        for (std::int32_t q = 0; q < a.family.points; ++q)
            w[q] = 0.0;
    if (a.codes[e] > 0 || a.rigid[e] != 0) return;
    stiffness_damping_element(a.family, k, a.mode, a.dt,
                              [w](std::int32_t q, double v) { w[q] = v; });
}

} // namespace damping

// Host devices run the body on the *SMP threads, the CUDA backend one element per thread.
// Checks the launch.
void launch_stiffness_damping(const DampingArrays& a);

} // namespace tervane::gpu
