#pragma once
// The smaller CFD commands at model initialisation, after the domain records exist:
// *CFD_STRUCTURE_INTERACTION and *CFD_PARTICLE_INTERACTION (echo and the per-particle
// interaction type), *CFD_STATE / *CFD_SOURCE (cell lists), *UNDEX_CONTROL and
// *CFD_REACTIVE_PARTICLE (groups, particle states and the title table of
// cfd_reactive_particle.out).
//
//   ip_cfd_source_idata   20 integers per state or source: id, variant, two curve indices,
//                         first and last position of its cells in ip_cfd_source_list
//   ip_cfd_source_rdata   20 reals: centre, radius, Cv, gamma - 1, the start time
//   ip_cfd_rp_idata       20 integers per reactive group: id, first and last particle, curves
//   ip_cfd_rp_rdata       20 4-byte reals per group; ip_cfd_rp_state 20 per reactive particle
//
// Main thread only, at set-up.

#include <cstdint>

namespace tervane {

// Every command above that the deck has, in the model-initialisation order.
void cfd_commands_setup();

void cfd_structure_interaction_echo();
void cfd_particle_interaction_echo();
// Pass 1 counts the selected cells into total, pass 2 lists them.
void cfd_state_source_echo(std::int32_t pass, std::int32_t& total);
void cfd_undex_echo();
void cfd_rp_read(std::int32_t pass);

} // namespace tervane
