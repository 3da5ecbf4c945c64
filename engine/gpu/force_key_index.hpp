#pragma once
// The key index of a solid family's nodal force slots: every point owns d slots (slot t of
// element e is slot e d P + t), and slot t takes the element's node t, counted from 0, as its
// key. Slots beyond the element's nodes (slots 10 and 11 of the quadratic tetrahedron, 40 to
// 55 of the cubic pentahedron) are spare: their key is the last node's, M - 1, and their force
// stays zero, so they change no node's sum. Sorted by key (stably, so that a node sums its
// slots in element, point, slot order), the slots give find_node_start its ranges.

#include "gpu/device_code.hpp"

#include <cstdint>

namespace tervane::gpu {

// Force slots per point of a family (1 to 9); 0 for any other code.
TERVANE_HD_INLINE std::int32_t force_slots_per_point(std::int32_t family) {
    constexpr std::int32_t kSlots[10] = {0, 4, 1, 3, 1, 2, 1, 1, 2, 2};
    return family >= 1 && family <= 9 ? kSlots[family] : 0;
}

// The d keys and slot numbers of point s (element s / P, local point s % P) of a family with
// N nodes and P points per element; M nodes on the device.
TERVANE_HD_INLINE void key_index_point(std::uint64_t s, std::int32_t family,
                                       const std::int32_t* connectivity, std::uint32_t* keys,
                                       std::uint32_t* values, std::int32_t n, std::int32_t p,
                                       std::uint32_t m) {
    const std::int32_t d = force_slots_per_point(family);
    const std::uint64_t e = s / static_cast<std::uint64_t>(p);
    const auto q = static_cast<std::int32_t>(s % static_cast<std::uint64_t>(p));
    for (std::int32_t k = 0; k < d; ++k) {
        const std::int32_t t = q * d + k; // slot of the element
        const std::uint64_t slot =
            s * static_cast<std::uint64_t>(d) + static_cast<std::uint64_t>(k);
        keys[slot] =
            t < n ? static_cast<std::uint32_t>(connectivity[e * static_cast<std::uint64_t>(n) +
                                                            static_cast<std::uint64_t>(t)] -
                                               1)
                  : m - 1;
        values[slot] = static_cast<std::uint32_t>(slot);
    }
}

// Over device arrays of the current device: the keys and slot numbers of S points; checks the
// launch and waits for it. A family outside 1 to 9 writes nothing.
void launch_key_index(const std::int32_t* connectivity, std::uint32_t* keys, std::uint32_t* values,
                      std::uint32_t m, std::uint64_t s, std::int32_t family, std::int32_t n,
                      std::int32_t p);

} // namespace tervane::gpu
