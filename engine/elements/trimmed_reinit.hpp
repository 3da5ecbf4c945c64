#pragma once
// Re-bases one solid element on the node positions a run-time cut left it with (trim lines,
// trim slabs, the powder-burn conversion): the family's geometry reset rewrites its current
// inverse Jacobians, point volumes, F0 (and, where the family keeps them, initial volumes and
// element size), and the element is flagged to combine F with F0 from now on. The caller has
// written the final positions into ip_node_coord. Main thread only.

#include <cstdint>

namespace tervane {

// Element e (index within its family) of ElementType t. ratio := the element's summed new
// point volumes over the old ones; 1 for a failed element and for every type the cuts do not
// re-base (anything but 2, 6, 7, 9), 0 when the old volumes sum to zero or less.
void trimmed_elements_reinit(std::int32_t e, std::int32_t t, double& ratio);

} // namespace tervane
