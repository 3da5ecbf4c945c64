#pragma once
// `*PARTICLE_PRESCRIBE_STATE`: the air particles inside a geometry are brought, at fixed
// intervals, to the pressure a curve gives: their thermal velocities are scaled to the shocked
// and relaxed gas, particles are copied into free slots or removed at random until the box
// holds the pressure, all of them are redrawn at random inside the geometry and, with a
// direction, the flow behind the shock is imposed. The draws come from the run's single
// generator in a fixed order on the main thread.

#include <cstdint>

namespace tervane {

// One record per command in ip_pdomain_ipresc / ip_pdomain_rpresc (sized by the caller, 100
// words per command); an unknown curve (message 10) or a geometry without a volume (message
// 5) stops the run.
void pdomain_prescribed_setup();

// Last in every particle step: the events that are due.
void pdomain_prescribed_step();

std::int32_t pdomain_prescribed_count();
void pdomain_prescribed_reset();

} // namespace tervane
