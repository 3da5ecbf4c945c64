#pragma once
// The external-force phase of a cycle: every load family adds its forces of the current time
// to ip_node_eforce (and the particle forces), in a fixed order. Main thread only.

namespace tervane {

void external_forces();

} // namespace tervane
