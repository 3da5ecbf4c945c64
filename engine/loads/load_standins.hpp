#pragma once
// The external loads that are not built yet: their set-ups stop the run naming the command,
// and the per-cycle routines have nothing to do.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>
#include <span>

namespace tervane {

// Per-cycle routines of the load families whose inputs stop the run: without commands they
// have no work.
void mass_damping_forces();
// The damping of the time integration forms the forces above the loads; it installs itself here.
void mass_damping_forces_install(void (*routine)());

} // namespace tervane
