#pragma once
// Refinement of the ELEMENT_REBAR records (five integers: element id, part id, two node ids,
// coupling-spring flag) in the regions of the REFINE commands, on the command records after
// the solid refinement: a truss whose two nodes lie in a region and whose part the command
// selects is cut into equal pieces, as many as the command's level, or fewer where its segment
// length asks for fewer; overlapping regions take the larger count. New nodes and records
// are appended with ids after the largest node and element ids. Main thread only.

#include <cstdint>

namespace tervane {

// One pass: 1 counts, 2 writes (the NODE and ELEMENT_REBAR arrays must have room). Both
// return the nodes and trusses added.
void rebar_refine(std::int32_t pass, std::int32_t& nodes, std::int32_t& trusses);

// Both passes with the room made between them; raises the NODE and ELEMENT_REBAR counts,
// node_total and node_id_max.
void rebar_refine_run();

} // namespace tervane
