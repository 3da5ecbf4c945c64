/*
 * Rebuilds the free-node flags from scratch: all are set to 1, then the nodes listed for rigid
 * bodies are cleared, so repeated calls are harmless.
 */
#include "elements/free_flags.hpp"

#include "model/feature_counts.hpp"
#include "core/named_arrays.hpp"
#include "model/model_counts.hpp"

#include <algorithm>

namespace tervane {

void node_free_flags() {
    const std::int64_t n = std::min<std::int64_t>(node_total, room(ip_node_geofree));
    std::fill(ptr(ip_node_geofree), ptr(ip_node_geofree) + n, 1);
    if (rigid_body_count < 1 || room(ip_rigid_nptr) < rigid_body_count + 1) return;
    // Body b holds the entries nptr(b) .. nptr(b + 1) - 1 of the node list.
    const std::int64_t first = at(ip_rigid_nptr, 1);
    // Bodies lie back to back, so the entry after the last body ends the whole list and one loop
    // covers them all.
    const std::int64_t end = at(ip_rigid_nptr, rigid_body_count + 1);
    for (std::int64_t k = std::max<std::int64_t>(first, 1); k < end && k <= room(ip_rigid_node);
         ++k) {
        const std::int32_t node = at(ip_rigid_node, k);
        if (node >= 1 && node <= n) at(ip_node_geofree, node) = 0;
    }
}

} // namespace tervane
