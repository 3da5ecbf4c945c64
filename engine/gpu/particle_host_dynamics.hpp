#pragma once
// The discrete particles of a run that asks for GPU particles, on a host device: the particle
// step's routine installed in place of the host dynamics at engine start.

#include "particles/particle_dynamics.hpp"

namespace tervane::gpu {

// One cycle of the dynamics through the device step; false (nothing done) for a domain the
// device step does not take (SPH particles), which then runs the host dynamics.
bool particle_host_dynamics(const ParticleView& v, const ParticleStepTimes& tm,
                            ParticleEnergies& e);
// Forgets the device arrays (a new run).
void particle_host_dynamics_reset();

} // namespace tervane::gpu
