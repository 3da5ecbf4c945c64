#pragma once
// The internal energy of one element from its P point energies, in the fixed order of a
// device's per-element tree reduction (4-byte reals), so the sums are the same on every device
// and thread split.

#include "core/device_callable.hpp"

#include <cstdint>

namespace tervane::gpu {

TV_HD inline float element_energy_sum(const float* v, std::int32_t p) {
    float s[64];
    for (std::int32_t j = 0; j < p && j < 64; ++j)
        s[j] = v[j];
    // Threads j <= a add slot j + b to slot j.
    const auto add = [&](int a, int b) {
        for (int j = 0; j <= a; ++j)
            s[j] = s[j] + s[j + b];
    };
    switch (p) {
    case 1:
        break;
    case 4:
        add(1, 2);
        add(0, 1);
        break;
    case 6:
        add(2, 3);
        s[0] = s[0] + (s[1] + s[2]);
        break;
    case 8:
        add(3, 4);
        add(1, 2);
        add(0, 1);
        break;
    case 9:
        for (int j = 0; j <= 2; ++j)
            s[j] = s[j] + (s[j + 3] + s[j + 6]);
        s[0] = s[0] + (s[1] + s[2]);
        break;
    case 10:
        add(4, 5);
        add(1, 2);
        s[0] = s[0] + (s[1] + s[4]);
        break;
    case 27:
        for (int j = 0; j <= 8; ++j)
            s[j] = s[j] + (s[j + 9] + s[j + 18]);
        for (int j = 0; j <= 2; ++j)
            s[j] = s[j] + (s[j + 3] + s[j + 6]);
        s[0] = s[0] + (s[1] + s[2]);
        break;
    case 28:
        add(13, 14);
        add(6, 7);
        add(2, 3);
        s[0] = s[0] + ((s[1] + s[2]) + s[6]);
        break;
    case 64:
        add(31, 32);
        add(15, 16);
        add(7, 8);
        add(3, 4);
        add(1, 2);
        add(0, 1);
        break;
    default: {
        float t = 0.0f;
        for (std::int32_t j = 0; j < p; ++j)
            t += v[j];
        return t;
    }
    }
    return s[0];
}

// Element e's sum of its P point energies into sums[e].
TV_HD inline void element_energy_item(std::uint64_t e, const float* energy, float* sums,
                                      std::uint64_t p) {
    sums[e] = element_energy_sum(energy + e * p, static_cast<std::int32_t>(p));
}

// Over the E elements; host devices on the *SMP threads, the CUDA backend one element per
// thread. Checks the launch.
void launch_sum_energy(const float* energy, float* sums, std::uint64_t elements,
                       std::uint64_t p);

} // namespace tervane::gpu
