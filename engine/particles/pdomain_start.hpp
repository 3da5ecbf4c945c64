#pragma once
// The particle domain made a valid starting state after its set-up: particles that lie inside
// the structure are taken out, soil grains stop overlapping, the clean-up commands are echoed,
// the starting energies are booked and SPH bodies record how far they already reach into each
// other. Also the run-time lighting of a detonation group. Main thread only; none of these
// grows a pool while it holds particle array pointers.
//
// Particles are numbered from 1: air, high explosive, soil, SPH (counts in ip_pdomain_idata
// words 1..4). ip_pdomain_coord and ip_pdomain_velo hold 8 reals per particle (x, y, z, radius;
// vx, vy, vz, mass), ip_pdomain_edet 5, ip_pdomain_old_coord 4, ip_pdomain_ini_coord 3.

#include "model/bucket_grids.hpp"

#include <cstdint>

namespace tervane {

// Takes out the candidate particles whose centre lies inside a solid element owning one of the
// domain's interacting faces (nearer than the surface distance d_s to an external face of that
// element counts as outside): leak 1, velocity 0, internal energy -1, moved to the lower box
// corner, their energy subtracted from the set-up's particle energy total. Soil slots reserved
// with leak 2 end with leak 1. Sizes and fills the face bucket arrays.
void pdomain_locate_particles();

// Sorts the count faces of ip_pdomain_face from position first into the grid: per face its
// node box, the cell range it covers (left out, as 1 1 1 0 0 0, when it misses the grid) and
// one entry (its list position) per covered cell, a cell's entries in descending list order.
// Entries beyond 40 per face on average fill nothing: retry 1 and the factor by which to lower
// the target cell count.
void pdomain_face_buckets(std::int32_t first, std::int32_t count, const BucketGrid& grid,
                          std::int32_t& retry, double& scale);

// Shrinks every overlapping pair of active soil grains in proportion until they stand 0.999 of
// their centre distance apart (single precision, as the grains are stored).
void pdomain_remove_overlap();

// The echo block of the *PARTICLE_DOMAIN_CLEANUP commands.
void pdomain_cleanup_echo();

// Books the kinetic energy of the soil and SPH particles into the particle kinetic-energy total
// and the volume term of the SPH particles into the particle energy total.
void pdomain_initial_energy();

// The in-play SPH particles (leak 0) on a grid whose cell edge is the largest SPH length:
// counts in ip_pdomain_idata 41..43, cell edges, lower and upper corner in ip_pdomain_rdata
// 81..89, cell k listing entries pointers(k) .. pointers(k + 1) - 1 (from 1) of list (global
// particle numbers, ascending). pointers needs 5 N + 1 words (N all particles); the words past
// the last cell's serve as scratch. list needs one word per SPH particle. n returns the SPH
// particle count; nothing is written when none is in play.
void sph_bucket_grid_build(std::int32_t* pointers, std::int32_t* list, std::int32_t& n);

// History block 17 of each SPH particle in play: how far it reaches (0.75 of its SPH length)
// into the nearest particle of another body; 1e20 for a particle inside a host element.
void sph_overlap_init();

// Lights detonation group k (ip_pdomain_fdet code k) among the high-explosive particles
// first..last at the current time: from its marked particle (the smallest lighting time) or,
// when none is marked, from the group particle nearest point (the origin when point is null),
// particle to particle within seven radii. Every code k becomes 0; group particles the front
// did not reach end with 1e20.
void pdomain_detonation_times(std::int32_t k, std::int32_t first, std::int32_t last,
                              const double* point);

// Detonation point (xd, yd, zd) of the first *PARTICLE_DETONATION command whose time function
// gives group code k; false when no command does.
bool pdomain_detonation_point(std::int32_t k, double* point);

} // namespace tervane
