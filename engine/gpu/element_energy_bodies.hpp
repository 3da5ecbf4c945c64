#pragma once
// The per-element body of an element module's stress work booking, over a plain record of
// device addresses: before the material updates each point of an element in the computation
// books the work of its old stress and keeps it; after them the new stress's work, and the
// element's work summed point after point, old before new, as the host update sums it (where
// an equation of state follows the element's model, the host books the new stress's work after
// that pass, so all the old values come first). The host-device launcher and the CUDA unit run
// the same body.

#include "core/device_callable.hpp"
#include "elements/point_work.hpp"

#include <cstdint>

namespace tervane::gpu {

struct StressWorkArrays {
    std::uint64_t elements = 0, points = 0; // E, P
    bool after = false;
    const double* stress = nullptr;
    const double* deps = nullptr;
    const double* volume = nullptr;
    const std::int32_t* codes = nullptr; // after: the codes the updates started from
    const std::int32_t* rigid = nullptr;
    float* energy = nullptr;  // per point
    double* before = nullptr; // per point: the work booked before the updates
    double* sums = nullptr;   // per element, written after them
    // Per element, or none: 1 where the old values are all summed before the new ones.
    const std::int32_t* oldFirst = nullptr;
};

namespace energy {

// A point whose xx stress or increment is NaN books nothing (its kept value is 0, which leaves
// a sum as it is).
TV_HD inline void element(std::uint64_t e, const StressWorkArrays& a) {
    const bool out = a.codes[e] != 0 || a.rigid[e] != 0;
    double sum = 0.0;
    const bool oldFirst = a.after && a.oldFirst != nullptr && a.oldFirst[e] != 0;
    if (oldFirst)
        for (std::uint64_t i = e * a.points; i < (e + 1) * a.points; ++i)
            sum += a.before[i];
    for (std::uint64_t i = e * a.points; i < (e + 1) * a.points; ++i) {
        double b = 0.0;
        const bool has = !out && point_work(a.stress + 6 * i, a.deps + 6 * i, a.volume[i], b);
        if (!a.after) {
            a.before[i] = has ? b : 0.0;
            if (has) a.energy[i] = static_cast<float>(a.energy[i] + b);
            continue;
        }
        if (!oldFirst) sum += a.before[i];
        if (has) book_work(b, a.energy[i], sum);
    }
    if (a.after) a.sums[e] = sum;
}

} // namespace energy

// Host devices run the body on the *SMP threads, the CUDA backend one element per thread.
// Checks the launch.
void launch_element_energy(const StressWorkArrays& a);

} // namespace tervane::gpu
