#pragma once
// The particle domain in the cycle: pdomain_step, the one entry of the time loop, the contacts
// of the particles with the structure faces before and after the particle update, and the
// particle update of one cycle over the domain's named arrays, with the run-time arrays sized
// once at set-up and the two result files particle_domain.out and particle_sub_domain.out.
// Main thread: the passes run in particle order, so the bits do not depend on *SMP.

#include "particles/particle_dynamics.hpp"
#include "particles/sph_step.hpp"
#include "particles/particle_structure_contact.hpp"

#include <array>
#include <cstdint>
#include <span>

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
// What the last contact pass left for it (1e20 for no bound, 0 before the first pass); kept with
// the run state, so that a continued run's first step has the bound its dumped run had.
extern double pdomain_contact_bound;
// The damping work and friction energy of the contact passes not yet taken into the energy
// account (also kept with the run state).
extern std::array<double, 2> pdomain_contact_works;
// The energy dissipated between particles and walls or structure so far ("Wcont"), as the last
// cycle left it; kept with the run state, as it runs on over the whole run.
extern double pdomain_wall_work;

// The damping work and the friction energy of the particle-structure contacts since the last
// call (then cleared): the caller keeps them in the energy account.
void pdomain_contact_works_take(double& damping, double& friction);

// The energy dissipated between particles and walls or structure so far ("Wcont").
double particle_structure_dissipated();

// Particle damping lives above the particles; the engine start installs it.
using ParticleDampingHook = void (*)();
void particle_damping_install(ParticleDampingHook hook);

// The dynamics of a run that asks for GPU particles, installed by the GPU layer. The update
// steps the particles through run, the device's particle entry, with the sixty arguments of
// ParticleDeviceCall in their order; hand_over first makes sure the device's particles are the
// domain's (the kind counts may change between cycles). A domain without particles runs the
// host dynamics. release frees the device's particle module once the domain is switched off.
struct ParticleDeviceRoutines {
    void (*hand_over)(const ParticleView&) = nullptr;
    void (*run)(std::span<void* const> arguments) = nullptr;
    void (*release)() = nullptr;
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

// The values the device step returns, by address in its argument list. The energy slots, in
// order: kinetic energy of the air and of the explosive particles, the running soil friction
// and damping works, the soil elastic and kinetic energies, the running SPH pressure and
// damping works, the two parts of the SPH elastic energy, the SPH kinetic energy, real word 35
// of the domain record, and the kinetic energies of the air and the explosive flow (bucket
// averages). The running works come in holding their totals so far and the device adds to
// them; the SPH pressure work and elastic parts come in holding the last cycle's, which a step
// that collects nothing keeps; the rest come in cleared.
struct ParticleDeviceSlots {
    double energy[14] = {};
    double momentum[4][3] = {}; // air, explosive, soil, SPH
    double kinds[4] = {};       // per kind: the largest speed
    std::int64_t collisions = 0;
    double step_limit = 0.0;   // the particle step limit; 0 none
};
enum ParticleEnergySlot : int {
    kSlotKineticAir,
    kSlotKineticHe,
    kSlotSoilFriction,
    kSlotSoilDamping,
    kSlotSoilElastic,
    kSlotSoilKinetic,
    kSlotSphPressureWork,
    kSlotSphDamping,
    kSlotSphElastic,
    kSlotSphVolumetric,
    kSlotSphKinetic,
    kSlotWord35,
    kSlotFlowAir,
    kSlotFlowHe,
};

// The sixty arguments of one device particle step, in the entry's order: the 24 particle and
// structure arrays, the 14 energy slots, the SPH sub-domain sums, the 4 momentum triples, the
// per-part sums, the 4 per-kind values, the collision count, the step limit, the current and
// previous step and the time, the text-output flag, the host-change flag, the erosion flag,
// real word 27, the powder-burn flag and the two velocity caps (soil and SPH, gas). The
// scalars live in the call; the addresses stay valid while it lives.
struct ParticleDeviceCall {
    double dt = 0.0, dt_prev = 0.0, t = 0.0;
    std::int32_t text_output = 0, host_change = 0, erosion = 0;
    double word27 = 0.0;
    std::int32_t powder_burn = 0;
    double cap_solid = 1.0e20, cap_gas = 1.0e20;
    std::array<void*, 60> arguments{};
    // Fills arguments from the domain's named arrays and the slots.
    void fill(ParticleDeviceSlots& slots);
};

// What the device step needs of the cycle beyond its arguments: the domain's arrays as a view
// (the per-particle flags, radii, energy ratios, charges and bucket arrays) and the step
// lengths of particles that go on from a saved state (none outside a cycle's update).
ParticleView pdomain_domain_view();
ParticleStepTimes pdomain_cycle_times();

// Stops the run at the end of the set-up when the domain needs what the cycle cannot do yet:
// SPH materials without a particle model on this path.
void pdomain_unbuilt_stop();

// Start values (a new run; tests).
void pdomain_run_reset();

} // namespace tervane
