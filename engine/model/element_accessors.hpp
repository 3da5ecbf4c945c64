#pragma once
// Per-element queries and updates, dispatched on the element type code to the family's named
// arrays (model/element_types.hpp). Callers pass codes from mixed lists (node incidence,
// face owners, selections), so every accessor serves a fixed set of codes and gives a fixed
// neutral value for any other, without a message: 0 (or no effect), 1 for scale factors,
// 1.0e20 for minima. Constant time apart from the point sums (at most 64 points),
// node_max_speed and part_max_effective_stress; nothing allocates.
//
// Solids are the codes 1..9; the shell families 91 and 92, the shell list 100 and the rebar
// truss 200 are served where noted.

#include <cstdint>

namespace tervane {

// Second mass-scaling switch (0 off), under which the second factor also counts; the selective
// mass scaling mode is sms_mode (model/feature_counts.hpp).
extern std::int32_t mass_scaling_second_switch;
// The switch off.
void element_accessors_reset();

// Internal part index (solids, 91, 92, 100); code 200: the user id of the truss's part.
std::int32_t element_part(std::int32_t e, std::int32_t t);
// Material of the element's part (solids, 91, 92, 100).
std::int32_t element_mat(std::int32_t e, std::int32_t t);
std::int32_t element_mat_type(std::int32_t e, std::int32_t t);
// Equation of state of the element's part (solids, 91, 92, 100, 200).
std::int32_t element_eos(std::int32_t e, std::int32_t t);
double element_mass(std::int32_t e, std::int32_t t);
// Sum of the current point volumes (solids, 91, 92); 100: the shell's volume.
double element_volume(std::int32_t e, std::int32_t t);
// Smallest point volume (2..9, 91, 92), the single volume (1, 100); 1.0e20 otherwise.
double element_min_ip_volume(std::int32_t e, std::int32_t t);
// Sum of the initial point volumes (solids); 100: the shell's current volume.
double element_ini_volume(std::int32_t e, std::int32_t t);
// Mean of the corner nodes' current coordinates (1..9, 91, 92, 100, 200); the corner count
// divides even when a zero node entry is skipped, so a shell-list triangle weighs its third
// node twice. (0, 0, 0) for any other code.
void element_center(std::int32_t e, std::int32_t t, double* point);
// Axis-aligned box (min x, y, z, max x, y, z) of all the element's current node positions
// (1..9, 100); (1e20, 1e20, 1e20, -1e20, -1e20, -1e20) for any other code.
void element_bbox(std::int32_t e, std::int32_t t, double* box);
// As element_center with the initial coordinates (1..9, 100, 200).
void element_ini_center(std::int32_t e, std::int32_t t, double* point);
// Mean velocity of the corner nodes (1..9, 100).
void element_velocity(std::int32_t e, std::int32_t t, double* velocity);

// Failure flag (solids, 91, 92; 200: word 9 of the truss record).
std::int32_t element_fail(std::int32_t e, std::int32_t t);
void element_fail_set(std::int32_t e, std::int32_t t, std::int32_t value); // solids
// As above, for callers that may run before the family's fail array exists.
std::int32_t element_fail_guarded(std::int32_t e, std::int32_t t);
void element_fail_set_guarded(std::int32_t e, std::int32_t t, std::int32_t value);

void element_ext_clear(); // external flag of every solid element := 0
void element_ext_mark(std::int32_t e, std::int32_t t);
std::int32_t element_restart_flag(std::int32_t e, std::int32_t t);
void element_restart_mark(std::int32_t e, std::int32_t t);
double element_size(std::int32_t e, std::int32_t t);
// Stiffness value k (1..6) of solids, 91 and 92.
double element_stiffness(std::int32_t e, std::int32_t t, std::int32_t k);
double element_tstiff(std::int32_t e, std::int32_t t);
void element_tstiff_set(std::int32_t e, std::int32_t t, double value);
double element_mscale(std::int32_t e, std::int32_t t); // 1 for non-solids
void element_sms_set(std::int32_t e, std::int32_t t, double a, double c);
void element_rms_set(std::int32_t e, std::int32_t t, double b);
double element_sms_sf(std::int32_t e, std::int32_t t);
double element_mass_scale(std::int32_t e, std::int32_t t);
double element_rms_sf(std::int32_t e, std::int32_t t);

// Density of the element's material; for material types 29 and 71 the per-element value kept
// in the history of the first point.
double element_density(std::int32_t e, std::int32_t t);
// Material type 29 on solids: evaluates the density function at the element centre and
// stores it in history variable 1 of every point of the element.
void element_field_density_update(std::int32_t e, std::int32_t t);

std::int32_t mat_type(std::int32_t m);
std::int32_t part_mat(std::int32_t p);
std::int32_t part_mat_type(std::int32_t p);
double part_density(std::int32_t p);
// First rigid body of the part; 0 when the part is not rigid.
std::int32_t part_rigid_body(std::int32_t p);
// Largest nodal speed; 0 without nodes.
double node_max_speed();
// Largest von Mises stress over the first corner-count points of the part's solid elements;
// 0 when the part has no solid element.
double part_max_effective_stress(std::int32_t p);

} // namespace tervane
