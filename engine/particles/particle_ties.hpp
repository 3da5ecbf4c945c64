#pragma once
// Particles tied by *MERGE to the external faces of a structure: one record per tie in
// ip_pdomain_imerge (ints) and ip_pdomain_rmerge (reals), ten words each:
//   ints  1 particle, 2 merge record, 3 face, 4 FaceKind, 5-10 free
//   reals 1-3 natural coordinates of the tie point, 4 signed distance kept as offset, 5 tie
//         mass, 6 reference length (negative: taken at the first evaluation), 7-9 particle
//         force of the last phase 1, 10 free
// Element-to-SPH conversion appends its ties in the same layout. Set-up on the main thread;
// phase 1 computes ties in parallel and gathers face-node forces in tie order.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kParticleTieWords = 10;

// Ties in use in ip_pdomain_imerge / ip_pdomain_rmerge.
extern std::int32_t particle_tie_count;

// Pass 1: capacity = ties the arrays must hold (slave particles of every particle-to-face
// merge, particles with an element record, reserved conversion particles of every part).
// Pass 2 (arrays sized by the caller): builds the ties and sets particle_tie_count.
void pdomain_merge_setup(std::int32_t pass, std::int64_t& capacity);

// Phase 1: tie forces to the face nodes and merge records; phase 2: the particle side of the
// previous phase 1 to the particle forces.
void pdomain_merge_forces(std::int32_t phase);

// The spring-damper of one tie: d = particle - tie point, rest = reference length, v_rel the
// relative velocity, m the tie mass, dt the current step, estimate the SPH step estimate
// (>= 1e19: unset, then dt alone counts). Pulls only; damping acts both ways.
struct ParticleTieForce {
    double f[3];
    double k, c, stretch;
};
ParticleTieForce particle_tie_force(const double* d, double rest, const double* v_rel, double m,
                                    double dt, double estimate);

// Empties the tie state (new run).
void particle_ties_reset();

} // namespace tervane
