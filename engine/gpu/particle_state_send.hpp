#pragma once
// Host values of the SPH particles sent to the particle module after the host has changed them
// between device steps (particles filled from eroded elements): the re-sync's send routine,
// installed at engine start.

#include <cstdint>

namespace tervane::gpu {

// quantity 9: history block `block` (from 0), n_sph values; 18: the pressures, n_sph values;
// 6: the stresses, 6 n_sph values; all SPH-local. Nothing without a solver object or before
// its particle module holds arrays (the set-up then reads the host arrays themselves).
void particle_state_send(std::int32_t quantity, std::int32_t block, const float* host);

} // namespace tervane::gpu
