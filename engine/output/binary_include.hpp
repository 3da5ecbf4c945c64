#pragma once
// A run that starts from the state files of an earlier run: the files listed in *INCLUDE_BINARY
// are read through the named binary-data store at initialisation, and their values put into the
// freshly built model (nodal velocities, solid and shell integration-point states), or, in the
// particle header pass, the particle counts to size the particle arrays by.
//
// A file's first value is its kind: 1 a structural state file (record groups below), 11-18 a
// particle state file, 203 a point list; a name ending in "tbm" is a binary mesh and kind 0.
// A structural state file holds groups of a header (record type, entry count), an integer
// block and a real block, each block one record:
//   1002  n node ids                 | 3n velocities
//   1000, 1001, 1003  4n keys (element id, element type, point, material type)
//                                    | 46n, 54n, 83n reals (23, 31, 60 history values)
//   1101  4n keys (element type 91 or 92)  | 74n reals
// Every file taken is marked in ip_restart_idata; include_binary_check stops a run that lists a
// file nothing took. Main thread only.

#include <array>
#include <cstdint>

namespace tervane {

// Mode 1: the structural state files. Mode 12 with particle_include -1: the particle header
// pass; with any other value the particle data pass. Other modes load each file, read its kind
// and release it. Returns the particle include: after the header pass the number of the last
// instance whose file was a particle state file, else the value given.
std::int32_t binary_include_read(std::int32_t mode, std::int32_t particle_include);

// The structural state files (mode 1) or the particle header pass (particle_include -1): every
// listed file loaded, its kind read, taken or passed over, and released.
std::int32_t binary_include_state_read(std::int32_t mode, std::int32_t particle_include);

// The counts the particle header pass took (kinds 11-18), for the particle set-up.
struct ParticleIncludeCounts {
    std::array<std::int32_t, 4> groups{};
    std::int32_t subdomains_a = 0;
    std::int32_t subdomains_b = 0;
    std::int32_t sph_records = 0;
    std::int32_t further = 0;
};
extern ParticleIncludeCounts particle_include_counts;

// Stops the run (exit 1) naming the first *INCLUDE_BINARY file that no reader took; names
// ending in "tbm" pass.
void include_binary_check();

// Start values (a new run; tests).
void binary_include_reset();

} // namespace tervane
