#pragma once
// The underwater bubble's mass control: the explosive share of the gas that blocking took into
// the buffers is given back to the pure explosive cells whenever the grid has lost explosive.

#include <cstdint>

namespace tervane {

namespace cfd {

// One call over n cells; previous_sum is the explosive mass sum of the previous call and takes
// this call's. True when the buffers were given back (and emptied); otherwise they are left as
// they are, for the cell update to return to the flow.
bool bubble_mass_control(std::int64_t n, const float* eta, float* densg, float* enrg, float* dbuf,
                         float* ebuf, float& previous_sum);

// Shear between neighbouring cells over one structural step dt: for every cell not blocked
// (code 2), the symmetric shear terms dt/2 (dv_a/dx_b + dv_b/dx_a), a != b, from central
// differences (one-sided at the grid's edges), go across the faces normal to b: added to the
// upper neighbour's component a and taken from the lower one's, so the pair moves no net
// momentum; then every cell with density gets the sums / (max(rho, 1) d_a) on its velocity.
// velocity holds four values per cell, scratch three (cleared here). No run calls it: it is
// kept for the bubble's shear layer.
void shear_exchange(const std::int32_t dims[3], const double size[3], double dt, float* velocity,
                    const float* density, const std::int32_t* blocking, float* scratch);

} // namespace cfd

// With the switch of *UNDEX_CONTROL on, one call on the domain's cells; nothing otherwise.
void cfd_bubble_mass_control();

} // namespace tervane
