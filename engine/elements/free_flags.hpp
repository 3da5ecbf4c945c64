#pragma once
// The free-node flags of the model build and of the cycles after a mesh change.

namespace tervane {

// ip_node_geofree: 1, and 0 at the nodes of rigid bodies.
void node_free_flags();

} // namespace tervane
