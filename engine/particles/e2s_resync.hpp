#pragma once
// Keeping host and device copies consistent around element-to-SPH conversion. An eroding
// element's family is brought to the host once per period (gpu_mark_eroded_type); at the end
// of the stress update, when anything eroded, coincident SPH particles are put out of play and
// the SPH particle state goes to the devices (gpu_resync_eroded). Without a device the
// transfers do nothing and the state machine and the removal remain. Main thread.

#include <cstdint>

namespace tervane {

// 1 nothing to send, 2 erosion since the last re-sync; per solid family 1 not refreshed, 2
// refreshed in this period.
struct ResyncState {
    std::int32_t global = 1;
    std::int32_t family[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
};
extern ResyncState resync_state;
void e2s_resync_reset();

// Sends SPH particle quantity `quantity` (history 9, pressure 18, stress 6), block `block`
// (from 0), from host values; installed by a GPU solver that holds the particles.
using ParticleSendRoutine = void (*)(std::int32_t quantity, std::int32_t block, const float* host);
void particle_send_install(ParticleSendRoutine routine);
// The number of particle transfers made since the last reset (tests, reports).
std::int32_t particle_sends_made();

void gpu_mark_eroded_type(std::int32_t family);
void gpu_resync_eroded();
// Before the particle step: when elements were converted after the stress update's re-sync
// (time-step erosion, damage maps), their particles' state goes to the devices now, so that the
// device step starts from it rather than the pool's; the re-sync's state stays, so the next
// re-sync still removes coincident particles and sends again. Nothing else changes on the host.
void gpu_resync_send_pending();

// Puts out of play every in-play particle of first..last (global numbers) that has another
// in-play particle within a city-block distance below 0.1 of the largest radius; of a
// coincident group the highest-numbered particle stays.
void sph_coincident_remove(const float* coord, std::int32_t* leak, std::int64_t first,
                           std::int64_t last);

} // namespace tervane
