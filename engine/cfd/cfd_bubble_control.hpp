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

} // namespace cfd

// With the switch of *UNDEX_CONTROL on, one call on the domain's cells; nothing otherwise.
void cfd_bubble_mass_control();

} // namespace tervane
