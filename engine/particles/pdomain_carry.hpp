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

// The host SPH step's fluid strain block for S SPH particles, placed in the GPU words and reals
// (sized to hold it). It keeps the strains a dump carried for the same SPH count; otherwise it
// starts cleared.
void pdomain_fluid_strain_room(std::int64_t S);

} // namespace tervane
