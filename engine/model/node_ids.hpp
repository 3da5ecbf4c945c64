#pragma once
// User ids of nodes by internal index. The map lives in a module vector here, a stand-in for
// the named array ip_node_i2u until the memory pools hold it; node_i2u reads it the same way.

#include <cstdint>
#include <vector>

namespace tervane {

// Replaces the node id map: entry k-1 is the user id of internal node k.
void node_i2u_map_set(std::vector<std::int32_t> user_ids);

// User id of internal node index; 0 for index 0 (and for an index outside the map).
std::int32_t node_i2u(std::int32_t index);

} // namespace tervane
