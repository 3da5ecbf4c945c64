#pragma once
// CFD values that functions read and that are not built yet: each routine keeps the name and
// arguments its feature will have, so that building the feature replaces this file. Main
// thread only.

#include <cstdint>

namespace tervane {

// The largest gas speed of the CFD domain and the work of the flux across its boundary, as
// functions read them; 0 without a domain.
double cfd_max_velocity();
double cfd_flux_work();

} // namespace tervane
