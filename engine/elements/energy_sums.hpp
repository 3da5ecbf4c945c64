#pragma once
// Energy bookkeeping sums over nodes and parts: the nodal kinetic energy (total, or the part
// carried by added mass, with rolling mass scaling's own record for the nodes it handles) and
// the per-part sums of the history quantities of energetic materials with the rate at which
// the main sum falls. Main thread only.

#include <cstdint>

namespace tervane {

// Mode 1: (1/2) sum (m + a) |v|^2; mode 2: (1/2) sum a |v|^2. With rolling mass scaling in the
// model, a node it marks counts 2 x its rolling energy in place of a |v|^2. Any other mode, or
// no nodes: 0.
double kinetic_energy_total(std::int32_t mode);

// Part reals (from 1) 43, 44, 45, 47 from the history of the energetic materials (types 46,
// 68, 70, 71, 72) over every element that has not failed, then 64..67: the previous main sum,
// the time of this call, the rate of decrease and the time without decrease.
void part_material_sums(const double* mat_parm, double* part_rdata);

} // namespace tervane
