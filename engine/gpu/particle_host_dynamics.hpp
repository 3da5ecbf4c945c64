#pragma once
// The particles of a run that asks for GPU particles, on a host device: the domain's hand-over
// to the solver object and the particle module's intake of the particle entry's record.

#include "gpu/gpu_records.hpp"
#include "particles/particle_dynamics.hpp"

namespace tervane::gpu {

class ParticlesModule;

// One cycle of the module from the particle entry's record (its arrays in the domain's
// layouts): the state into the module's step record, the step, and the new state, energies,
// momenta and counts back to the record's addresses. The run stops when the module's kind
// counts are not the domain's.
void particle_run_intake(ParticlesModule& module, const ParticlesRunParam& p);

// Before a device cycle: a domain whose kind counts are no longer the module's hands itself
// over again (nothing otherwise).
void particle_device_hand_over(const ParticleView& v);

// Forgets the intake's host records (a new run).
void particle_host_dynamics_reset();

// The module of the run's particles for the CFD coupling: the solver object's, null until it
// has run its first step and after its release.
ParticlesModule* particle_host_dynamics_module();

// The domain hands itself over to the solver object, which builds the particle module from the
// domain's arrays; the view gives the kind counts, coordinates, soil values and contact
// candidates. The model hand-over does it before the memory plan (which places the module); a
// device cycle whose kind counts are no longer the module's does it again and places the new
// module itself. The run stops when there is no solver object or the module's kind counts are
// not the domain's.
ParticlesModule& particle_domain_hand_over(const ParticleView& v);

// After the model hand-over's memory plan: the module placed there takes up the history that
// the domain's GPU words hold, which a step of the dumped run left there (nothing in a new run,
// whose words are clear).
void particle_domain_resume();

} // namespace tervane::gpu
