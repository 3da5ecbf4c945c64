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

// Particle-to-particle ties: each slave particle of a *MERGE between two particle
// sub-domains is tied to every master particle closer than 1.5 of its radius. Pass 1 counts
// the tied slaves (records) and their pairs; pass 2 builds them with their mass shares.
// Phase 1 of pdomain_merge_forces acts on them, in tension and compression.
void merge_sph_setup(std::int32_t pass, std::int64_t& records, std::int64_t& pairs);
extern std::int32_t particle_pair_record_count;

// Mass shares of one slave's pairs: reach D = 1.5 r, rest[i] the pairs' rest distances,
// master[i] their masses; share[i] = (D - rest[i]) min(master[i], slave) / max(S, 1e-20)
// with S the sum of (D - rest).
void pair_mass_shares(double reach, const double* rest, const double* master, double slave,
                      std::int64_t n, double* share);

// The spring of one pair: d = slave - master position, w = |d|; the force on the master
// 0.1 share (w - rest) / t_ref^2 along d / w (the slave takes its opposite).
void particle_pair_force(const double* d, double rest, double share, double t_ref, double* f);

// Empties the tie state (new run).
void particle_ties_reset();

} // namespace tervane
