#pragma once
// Phase 1 of the model build, "Element connectivity": the element commands become the checked
// per-family element tables, the element id maps and the node-to-element incidence. The node
// tables exist before; the phase shows its progress line between its two halves.

#include <cstdint>

namespace tervane {

// Incidence arrays, the corner connectivity check and the incidence end positions.
void connectivity_phase_begin();

// Element id maps and duplicates, the order-change recount, the family arrays and tables, the
// closed incidence lists, the part element lists, the element sets, the histories, the size
// caps, the cluster ids and the solid groups.
void connectivity_phase_end();

} // namespace tervane
