#pragma once
// *BC_PERIODIC: the nodes of one surface tied pair by pair to those of an opposite surface, so
// that each pair takes one acceleration in the two surfaces' own frames.
//
//   ip_bc_periodic_idata  100 per command: word 1 the command ID
//   ip_bc_periodic_rdata  100 per command: N1 (11-13), E1 (14-16), F1 (17-19), N2 (21-23),
//                         E2 (24-26), F2 (27-29)
//   ip_bc_periodic_ptr    commands + 1: pairs of command k are ptr(k) .. ptr(k + 1) - 1
//   ip_bc_periodic_list   2 per pair: node of entity 1, node of entity 2

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kPeriodicKeyword = 203;
inline constexpr std::int32_t kPeriodicWords = 100;

// Pass 1 counts each command's pairs into ip_bc_periodic_ptr and gives their total in pairs;
// pass 2 fills the list and the frames. Both passes write "[ PERIODIC BOUNDARY CONDITIONS ]".
// An entity 1 without external faces stops the run (message 112), as do node counts that differ
// or a node of entity 1 with no partner on entity 2 (message 291).
void pbc_input(std::int32_t pass, std::int32_t& pairs);

// Replaces the forces of every pair (force 3 per node, mass 1 per node, node k at k - 1) by the
// pair's mass-weighted share of its total force in each surface's frame; pairs in list order.
// Nothing without commands.
void pbc_apply(double* force, const double* mass);

// True when periodic commands have pairs set up.
bool pbc_present();

} // namespace tervane
