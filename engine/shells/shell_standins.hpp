#pragma once
// Shells and rebar are not built yet: a deck with shell elements stops at the model build, so
// the per-cycle routines here have nothing to do.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void rebar_contact();

void shell_edge_angles(std::int32_t mode);

void shell_forces();

void rebar_forces();

void shell_junction_bending(std::int32_t mode);

void shell_strains_rotations();

void shell_strains_post();

void shell_rmat_init();

void shell_material_init();

void rebar_sensor_output();

void rebar_part_output();

} // namespace tervane
