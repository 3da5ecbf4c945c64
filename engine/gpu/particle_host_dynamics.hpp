#pragma once
// The particles of a run that asks for GPU particles, on a host device: the particle
// step's routine installed in place of the host dynamics at engine start.

#include "particles/particle_dynamics.hpp"
#include "particles/sph_step.hpp"

namespace tervane::gpu {

// One cycle of the dynamics, the SPH passes included, through the device step; false (nothing
// done) for a domain without particles. sph: the SPH energies of the cycle (its running
// damping work carried on).
bool particle_host_dynamics(const ParticleView& v, const ParticleStepTimes& tm, ParticleEnergies& e,
                            SphEnergies& sph);
// Forgets the device arrays (a new run).
void particle_host_dynamics_reset();

class ParticlesModule;
// The module of the run's particles for the CFD coupling: the solver object's, null until it
// has run its first step.
ParticlesModule* particle_host_dynamics_module();

// The domain hands itself over to the solver object, which builds the particle module from the
// domain's arrays; the view gives the kind counts, coordinates, soil values and contact
// candidates. The model hand-over does it before the memory plan (which places the module); a
// device cycle whose kind counts are no longer the module's does it again and places the new
// module itself. The run stops when there is no solver object or the module's kind counts are
// not the domain's.
ParticlesModule& particle_domain_hand_over(const ParticleView& v);

} // namespace tervane::gpu
