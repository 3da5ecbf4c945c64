#pragma once
// The material update of one SPH sub-domain: around the particle model of its type, the strain
// increment and the rotation of each particle's deviatoric stress. One pass for the host step
// and for the particle module of a host device, so both run the same bodies in the same order.

#include "particles/sph_kernels.hpp"

namespace tervane {

// The particles p.first .. p.last of f, with the material's parameter block P (positions from 1
// at P[k - 1]) and the step dt. A model that switches a particle off sets its f.status to 1.
// Models that read curves run on the calling (main) thread, the others on the *SMP threads.
void sph_material_pass(const SphField& f, const SphSubPart& p, const double* P, double dt);

// The same with a step per particle: the particles from SPH-local index `saved_from` on (the
// saved ones of a run that mixes saved and new particles, on its first cycle) take dt_saved,
// the others dt. A sub-domain across that index runs as its two pieces.
void sph_material_pass(const SphField& f, const SphSubPart& p, const double* P, double dt,
                       std::int64_t saved_from, double dt_saved);

} // namespace tervane
