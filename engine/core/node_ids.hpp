#pragma once
// User ids of nodes by internal index, read from the node id map ip_node_i2u.

#include <cstdint>

namespace tervane {

// User id of internal node index; 0 for index 0 (and for an index outside the map, which
// would otherwise read another array's memory).
std::int32_t node_i2u(std::int32_t index);

} // namespace tervane
