#pragma once
// Per-particle state that a particle step carries to the next lives in blocks of the domain's
// GPU reals (ip_pdomain_rgpu), behind their first 100 words, so that a dump keeps it without a
// named array or run-state entry of its own (older dumps stay readable). An integer of the
// domain's GPU words (ip_pdomain_igpu) holds where a block starts. The host and the device
// steps share these routines and the layout of the SPH particles' fluid strains.

#include <cstdint>

namespace tervane {

// The GPU words of the SPH fluid strain block (6 reals per SPH particle, in SPH order): the SPH
// count it belongs to, 1 once it holds the run's strains (the device sets it after each step, the
// host when it places the block), and where it starts in the reals.
inline constexpr std::int64_t kCarrySphCountWord = 15, kFluidFlagWord = 16, kFluidStartWord = 17;

// The first real a carried block may take: the module's own block comes before it.
inline constexpr std::int64_t kCarryFirstReal = 100;

// Room for a block of need reals from after on, whose start is integer word of the GPU words:
// kept where it is while it fits there, else put at the end of the reals (cleared). Returns the
// start.
std::int64_t pdomain_carry_room(std::int64_t word, std::int64_t after, std::int64_t need);

// The block of reals reals whose start is integer word, or null where the words hold none.
float* pdomain_carry_block(std::int64_t word, std::int64_t reals);

// The SPH work volume block (1 real per SPH particle, in SPH order): the volume each particle's
// stored energies were last booked over, -1 where none was yet. Word 19 is 1 once it holds the
// run's volumes for the SPH count of word 15, 20 where it starts; words 21-26 the sums of what
// the changes of those volumes moved of the elastic, volumetric and plastic energies (a double
// in two words each, low first). A dump without it continues with no volume booked and the
// sums 0, as energies booked over the volume of the moment imply.
inline constexpr std::int64_t kWorkFlagWord = 19, kWorkStartWord = 20, kWorkSumsWord = 21;

// The host SPH step's blocks for S SPH particles, placed in the GPU words and reals (sized to
// hold them): the fluid strains where strains is set, and the work volumes. Each keeps what a
// dump carried for the same SPH count; otherwise the strains start cleared, the volumes at -1
// and the work sums 0.
void pdomain_sph_blocks_room(std::int64_t S, bool strains);

// The work volume block's sums of moved energy, written to and read from words 21-26 (read as
// 0 where the words hold none).
void pdomain_work_sums_put(const double* moved);
void pdomain_work_sums_get(double* moved);

} // namespace tervane
