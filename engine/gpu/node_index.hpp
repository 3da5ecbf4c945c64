#pragma once
// The force-assembly index of an element module: slot forces are sorted by their target node
// (keys = node - 1, values = slot numbers), and for every node [start, end) covers its slots
// in sorted order while every slot learns its sorted position. Nodes without slots keep the
// zeros their start and end arrays were filled with; summing a node's slots in sorted order
// needs no atomics, so a node's force is the same on every run.

#include "gpu/device_code.hpp"

#include <cstdint>

namespace tervane::gpu {

// Item i of count sorted keys: the first item of a key writes its start and closes the range
// of the key before it, the last item closes its own. Shared by every range search over
// sorted keys (force slots by node, contact polygons by bin, group or face code).
template <class Key, class Index>
TERVANE_HD_INLINE void find_key_range(std::uint64_t i, Index* start, Index* end, const Key* keys,
                                      std::uint64_t count) {
    const Key k = keys[i];
    const auto here = static_cast<Index>(i);
    if (i == 0 || k != keys[i - 1]) {
        start[k] = here;
        if (i > 0) end[keys[i - 1]] = here;
    }
    if (i + 1 == count) end[k] = static_cast<Index>(count);
}

// Item i of F sorted slots.
TERVANE_HD_INLINE void find_node_start(std::uint64_t i, std::int32_t* start, std::int32_t* end,
                                       const std::int32_t* keys, const std::int32_t* values,
                                       std::int32_t* positions, std::uint64_t count) {
    find_key_range(i, start, end, keys, count);
    positions[values[i]] = static_cast<std::int32_t>(i);
}

// Over device arrays of the current device; checks the launch and waits for it.
void launch_find_node_start(std::int32_t* start, std::int32_t* end, const std::int32_t* keys,
                            const std::int32_t* values, std::int32_t* positions,
                            std::uint64_t count);

} // namespace tervane::gpu
