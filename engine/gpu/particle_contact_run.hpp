#pragma once
// The particle-structure contacts of a run whose particles step on the device: one contact pass
// of the device module after each particle update, in place of the host's two contact stages.
// Installed at engine start.

#include "gpu/particle_contact.hpp"
#include "particles/particle_structure_contact.hpp"

namespace tervane::gpu {

// True for a domain that the device steps (its discrete and SPH particles alike).
bool particle_device_contact_takes(const ParticleView& v);
// One pass: reflections and penalty forces on the particles, the reactions added to the node
// forces (or to the node store with a temporal smoothing, released by its share each pass), the
// face impulses and results, the blast export's face impulses and the part sums of
// particle_contact.out.
void particle_device_contact(const ParticleView& v, const ParticleContactDomain& domain,
                             const StructureView& s, StructureLoads& loads,
                             const ParticleContactSettings& set, ParticleContactResults& out);
// The module's faces: the domain's faces in list order, their nodes in outward order (reversed
// where ip_face_ext is -1), nodes and parts from 0 and 1.
ParticleContactFaces particle_device_contact_faces(const ParticleContactDomain& d,
                                                   const StructureView& s, std::int32_t parts);
// Forgets the module (a new run).
void particle_device_contact_reset();

// The module of the run's contact passes, for the timing report; null before the first pass.
const ParticlesContactModule* particle_device_contact_module();

} // namespace tervane::gpu
