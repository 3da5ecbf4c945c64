#pragma once
// *RADIAL_DEFORMATION: the nodes of a surface move, between a start and an end time, with one
// common translation plus one common expansion or contraction about their centre.
//
//   ip_radial_def_idata  10 per command: word 1 first, word 2 last position in the list
//   ip_radial_def_rdata  10 per command: word 1 t_beg, word 2 t_end (1e20 for an input of 0)
//   ip_radial_def_list   node indices, command after command, each in increasing node order

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kRadialKeyword = 235;
inline constexpr std::int32_t kRadialWords = 10;

// Pass 1 counts the nodes into total (running, in and out) and writes "[ RADIAL DEFORMATION ]";
// pass 2 fills the list. The nodes are those of the entity's faces with ip_face_ext = 1.
void radial_deformation_input(std::int32_t pass, std::int32_t& total);

// Replaces the forces (ip_node_force) of every active command's nodes, masses as the
// acceleration phase assembled them (1 per node), so that each node gets the common
// translational acceleration plus the common radial one along its own direction. A set of zero
// mass is left alone. Nothing without commands.
void radial_deformation_apply(const double* mass);

bool radial_deformation_present();

void radial_deformation_reset();

} // namespace tervane
