#pragma once
// The particle-structure contacts of a run whose particles step on the device: one contact pass
// of the device module after each particle update, in place of the host's two contact stages.
// Installed at engine start.

#include "particles/particle_structure_contact.hpp"

namespace tervane::gpu {

// True for a domain that the device steps (its discrete and SPH particles alike).
bool particle_device_contact_takes(const ParticleView& v);
// One pass: reflections and penalty forces on the particles, the reactions added to the node
// forces, the face impulses and the part sums of particle_contact.out.
void particle_device_contact(const ParticleView& v, const ParticleContactDomain& domain,
                             const StructureView& s, StructureLoads& loads,
                             const ParticleContactSettings& set, ParticleContactResults& out);
// Forgets the module (a new run).
void particle_device_contact_reset();

class ParticlesContactModule;
// The module of the run's contact passes, for the timing report; null before the first pass.
const ParticlesContactModule* particle_device_contact_module();

} // namespace tervane::gpu
