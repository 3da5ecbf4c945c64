#pragma once
// Routines of particle features that are not built yet (SPH forces and clean-up, jets,
// particle ties, prescribed states, ...): each does nothing, and the
// features that need them stop the model build before a cycle runs.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include "particles/particle_domain.hpp"

#include <cstdint>

namespace tervane {

// Called by the particle update in its order; the jet analysis, the water tunnel and the
// prescribed particle states are later features.
void sph_jet_update();
void sph_water_tunnel_step();
void pdomain_prescribed_step();

// Pressure loads on SPH particles (none without particle domains).
void sph_load_apply();

void pdomain_merge_forces(std::int32_t mode);

// The fastest particle of a particle sub-domain (k = 0 its speed, 1..3 its x, y, z) and the
// values of the jet analysis; 0 for an id that no domain has (there are none yet).
double pdomain_subdomain_sum(std::int32_t domain, std::int32_t k);
double sph_jet_value(std::int32_t k);

void pdomain_part_output();

// Position and velocity of particle p (global index) and its history values 0..14 (plastic
// strain, effective stress, damage, temperature, ..., 7 volumetric strain, ..., 14 pressure),
// for a sensor whose element was converted; left as they are while there are no particles.
void pdomain_particle_state(std::int32_t p, double* x, double* v, double* values);

} // namespace tervane
