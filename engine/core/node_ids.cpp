/*
 * Node id lookup, bounded by the map's room, not its used length.
 */
#include "core/node_ids.hpp"

#include "core/named_arrays.hpp"

namespace tervane {

std::int32_t node_i2u(std::int32_t index) {
    if (index < 1 || index > room(ip_node_i2u)) return 0;
    return at(ip_node_i2u, index);
}

} // namespace tervane
