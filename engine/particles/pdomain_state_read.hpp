#pragma once
// Reading particles back from an earlier run: the particle state files (kinds 16, 17, 18)
// through the binary-data store, and the point list files (kind 203) on their own unit. Both
// take the files that *INCLUDE_BINARY lists, in input order, and put the include's
// transformation and geometry id offset on what they read. Main thread only, at set-up.

#include <cstdint>

namespace tervane {

// Where the data pass places the particles of the first file it reads: one past the last slot
// of every range (later files fill the slots below). Taken from the particle arrays and the
// first domain record unless set.
struct ParticleReadTops {
    std::int64_t group[4] = {0, 0, 0, 0}; // global indices from 1
    std::int64_t soil = 0, sph = 0;       // group positions from 1
    std::int32_t sph_record = 0, subdomain_record = 0;
};

// The data pass over the particle state files: fills the particle arrays, the SPH records and
// the sub-domain records of the files' particles from the top of each range down. Returns the
// last *INCLUDE_BINARY instance whose file it read (particle_include when none). Stops with
// message 138 for a file that cannot be loaded, 227 for a sub-domain id that two files carry,
// 262 for a sub-domain record of an undefined SPH material, and with an " Error: " line naming
// the file when its counts exceed the room the header pass made.
std::int32_t binary_include_particle_read(std::int32_t particle_include);
std::int32_t binary_include_particle_read(std::int32_t particle_include,
                                          const ParticleReadTops& tops);

// The point list files: mode 1 counts (count receives the points of all kind 203 files), mode
// 2 also reads them into ids, lengths, x, y, z (room for count entries, as mode 1 gave it),
// files one after another. Marks each file's *INCLUDE_BINARY instance as used. Stops with
// message 138 for a file that cannot be opened and with an " Error: " line when a file holds
// more points in mode 2 than mode 1 counted.
void particle_state_read(std::int32_t mode, std::int32_t& count, std::int32_t* ids, float* lengths,
                         float* x, float* y, float* z);

} // namespace tervane
