#pragma once
// Periodic boundaries, petrify, teleports and the external loads are not built yet: their
// set-ups stop the run naming the command, and the per-cycle routines have nothing to do.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>
#include <span>

namespace tervane {

void external_forces();

void petrify_update();

void bc_teleport_update();

void bc_motion_node_export_write();

void pbc_input(std::int32_t pass, std::int32_t& pairs);

// Pressure and shear loads raise request to 1 when they need the contact activity array.
void load_pressure_input(std::int32_t pass, std::int32_t& faces, std::int32_t& sph_faces,
                         std::int32_t& request);

void surface_smoothing_input(std::int32_t pass, std::int32_t& entries);

void element_smoothing_input(std::int32_t pass, std::int32_t& entries);

void undex_input(std::int32_t pass, std::int32_t& entries);

void load_shear_input(std::int32_t pass, std::int32_t& faces, std::int32_t& request);

void load_force_input(std::int32_t pass, std::int32_t& nodal_loads);

void force_interact_input(std::int32_t pass, std::int32_t& na, std::int32_t& nb, std::int32_t& ea,
                          std::int32_t& eb);

void em_cable_input(std::int32_t pass, std::int32_t& a, std::int32_t& b);

void load_air_blast_input(std::int32_t pass, std::int32_t& faces, std::span<std::int32_t> work);

} // namespace tervane
