#pragma once
// The routine of a particle feature that is not built yet (the particle state read by
// sensors of converted elements): it does nothing, and the feature that needs it stops the
// model build before a cycle runs. The part output of the particle contacts is declared here
// too (its file has no header of its own).
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include "particles/particle_domain.hpp"
#include "particles/particle_ties.hpp"

#include <cstdint>

namespace tervane {

void pdomain_part_output();

// Position and velocity of particle p (global index) and its history values 0..14 (plastic
// strain, effective stress, damage, temperature, ..., 7 volumetric strain, ..., 14 pressure),
// for a sensor whose element was converted; left as they are while there are no particles.
void pdomain_particle_state(std::int32_t p, double* x, double* v, double* values);

} // namespace tervane
