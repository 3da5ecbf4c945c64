#pragma once
// Structure elements that hand their volume to the CFD gas, and the cell state's round trip
// around such hand-overs.
//
//   deactivation  an element of a part that carries a CFD fluid kind (part word 300: 1 gas,
//                 2 high explosive) becomes gas or explosive in the blocked cells whose centres
//                 it holds, moving with the element
//   erosion       an eroded Lagrangian explosive element (material types 68, 71, 72) puts its
//                 detonation products into the cells inside it
//   round trip    the first erosion of a cycle fetches the cell state (domain word 33: 1 -> 2),
//                 cfd_fsi_update hands it back once per cycle (2 -> 1), clearing the gas under
//                 SPH particles first
//
// Without a device the state lives on the host, so fetching and handing back move nothing; the
// words still follow the cycle. Main thread only, at commit points.

#include <cstdint>

namespace tervane {

// Deactivation hook: returns in `flag` the detonation selector of an explosive part (1 the
// first velocity set, 0 the second while the point's trigger function is negative).
void cfd_activate_elements(std::int32_t e, std::int32_t t, std::int32_t part, std::int32_t& flag);
void cfd_fill_from_element(std::int32_t e, std::int32_t t, std::int32_t part, std::int32_t& flag);

// Erosion hooks, in this order, for erosion codes 2, 3 and 6.
void cfd_erosion_fetch(std::int32_t t);
void cfd_erosion_fill(std::int32_t e, std::int32_t t, std::int32_t code);
void cfd_fill_from_explosive_element(std::int32_t e, std::int32_t t, std::int32_t code);

// Once per cycle after the stress update and after the element activation.
void cfd_fsi_update();

// The gas under the SPH particles goes; with the E2C mass balance (domain word 28) the other
// cells take it back in proportion to their density.
void cfd_clear_sph_cells();

} // namespace tervane
