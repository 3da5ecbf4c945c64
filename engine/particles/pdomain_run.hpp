#pragma once
// The particle domain in the cycle: pdomain_step, the one entry of the time loop, the contacts
// of the particles with the structure faces before and after the particle update, and the
// particle update of one cycle over the domain's named arrays, with the run-time arrays sized
// once at set-up and the two result files particle_domain.out and particle_sub_domain.out.
// Main thread: the passes run in particle order, so the bits do not depend on *SMP.

#include "particles/particle_dynamics.hpp"
#include "particles/sph_step.hpp"
#include "particles/particle_structure_contact.hpp"

#include <cstdint>

namespace tervane {

// One cycle of the particle domain: embedded particles, boundary conditions, the update.
// Word 22 of time_data is set anew every cycle.
void pdomain_step();

// The update of one cycle (between the first and the last particle-structure contact).
void pdomain_update();

// The run-time arrays of the update (bucket statistics, cell lists, forces, contact history),
// sized once after the particle set-up so that the cycle allocates nothing. placed: the set-up
// has just placed the particles (else a continued run sizes them again from its database).
void pdomain_runtime_arrays_size(bool placed = true);

// The step bound of the first cycle (the set-up's, after an activation); 1e20 without a domain.
double pdomain_start_step();

// The step bound of the particle-structure contacts of the last cycle (explicit penalty or
// sphere stiffness); 0 for none.
double pdomain_contact_step();

// The damping work and the friction energy of the particle-structure contacts since the last
// call (then cleared): the caller keeps them in the energy account.
void pdomain_contact_works_take(double& damping, double& friction);

// The energy dissipated between particles and walls or structure so far ("Wcont").
double particle_structure_dissipated();

// Particle damping lives above the particles; the engine start installs it.
using ParticleDampingHook = void (*)();
void particle_damping_install(ParticleDampingHook hook);

// The dynamics of a run that asks for GPU particles, installed by the GPU layer: step runs the
// SPH passes too (their energies into the SphEnergies) and returns false only for a domain
// without particles, which then runs the host dynamics.
struct ParticleDeviceRoutines {
    bool (*step)(const ParticleView&, const ParticleStepTimes&, ParticleEnergies&,
                 SphEnergies&) = nullptr;
    void (*reset)() = nullptr;
    // The particle-structure contacts on the device: takes tells whether the device runs them
    // for this domain (the host's two contact stages then stay off); contact runs one pass
    // after the particle update, on the views of the host stages.
    bool (*contact_takes)(const ParticleView&) = nullptr;
    void (*contact)(const ParticleView&, const ParticleContactDomain&, const StructureView&,
                    StructureLoads&, const ParticleContactSettings&,
                    ParticleContactResults&) = nullptr;
    void (*contact_reset)() = nullptr;
};
void particle_device_routines_install(ParticleDeviceRoutines routines);

// Stops the run at the end of the set-up when the domain needs what the cycle cannot do yet:
// SPH materials without a particle model on this path.
void pdomain_unbuilt_stop();

// Start values (a new run; tests).
void pdomain_run_reset();

} // namespace tervane
