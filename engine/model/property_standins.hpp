#pragma once
// Set-up routines of features that the element property, contact, boundary condition and first
// load phases of the model build call, but that are not built yet. The phases call each in its
// place with the counts it would return; each is replaced by its feature's own routine (and its
// entry here deleted) when the feature lands.
//
// Two kinds:
// - routines of a command: reached only when their command is present, they stop the run
//   naming it (exit 1);
// - routines that run in every model: they do what a model without their feature needs (return
//   zero counts, mark nothing) and stop naming the command whose feature they would need when
//   the model has it.
//
// The feature arrays are named arrays reached by name; the routines take only the pass or
// stage and return their counts through out-arguments. Main thread only.

#include <cstdint>
#include <span>
#include <string_view>

namespace tervane {

// Ends the run (exit 1) saying that *command is not available yet in this build.
[[noreturn]] void standin_stop(std::string_view command);

// ---- Geometries ------------------------------------------------------------------------------
void geometry_input(std::int32_t pass, std::int32_t& list_length);

// ---- Springs, merges and rigid bodies -------------------------------------------------------
void spring_input();
// The refinement-interface node lists to node indices; nothing without interface nodes.
void merge_node_lists_expand();
void merge_definitions_input(std::int32_t pass, std::int32_t& slave_nodes,
                             std::int32_t& master_nodes, std::int32_t& slave_faces,
                             std::int32_t& master_faces);
void merge_pairs_build(std::int32_t stage, std::int32_t& merge_springs);
void merge_setup_normals();
void spring_setup();
// Run in every model: nothing while there is no merge.
void merge_tie_lists();
void merge_node_areas(std::int32_t& used_slots);
void merge_failure_setup();
void merge_echo();
void spring_end_masses();
// Frames of the component records that are analytic rigid frustums.
void rigid_frustum_setup(std::int32_t shapes);
// Rigid bodies of the parts with a rigid material, of *CONNECTOR_RIGID and of
// *RIGID_BODY_ADD_NODES: bodies and their node count (0 and 0 without any).
void rigid_bodies_count(std::int32_t& bodies, std::int32_t& nodes);
void rigid_body_input();
void rigid_body_add_nodes_input();

// ---- Node splitting and higher-order constraints ---------------------------------------------
// Nodes that need a constraint (constraint marks) and the sizes of the constraint tables: none
// in a model of linear elements without split groups.
void split_node_classes(std::span<std::int32_t> constraint_marks, std::int32_t& c1,
                        std::int32_t& c2);
void node_split_candidates(std::int32_t& springs);
void split_face_pairs_setup();
void split_softening_setup();
void split_group_material_value();
void split_face_softening_setup();

// ---- Shells ----------------------------------------------------------------------------------
void shell_rmat_init();
void shell_material_init();

// ---- Solid thickness measure (modes 1 and 2; inactive until its switches are on) ------------
void solid_thickness_update(std::int32_t mode);

// ---- Restart data and initial states ---------------------------------------------------------
void binary_include_read(std::int32_t mode, std::int32_t status);
void initial_element_state_apply();
void initial_contact_input();

// ---- Initial conditions ----------------------------------------------------------------------
void initial_history_from_nodes();
void initial_stress_from_nodes();
// The four routines of initial damage and flaws run in every model; each works on the commands
// of its own keyword.
void initial_damage_random_input();
void random_damage_field();
void initial_damage_function_input();
void random_surface_flaws_input();
void initial_state_haz_input();
// Random element fields of every model: none without random-field commands.
void random_element_field();
void random_flow_stress_input();
void initial_stress_function_setup();
void material_direction_nodes_input();
void material_direction_input();
void initial_plastic_strain_function_input();
void initial_state_variable_function_input();
void initial_strain_function_input();
void initial_density_variation_input();
void damage_mapping_input();
void detonation_setup();
void balance_mass_input();

// ---- Thermal ---------------------------------------------------------------------------------
void initial_temperature_setup();
void bc_temperature_input(std::int32_t pass, std::int32_t& faces);
void thermal_surface_load_input(std::int32_t pass, std::int32_t& faces);
void thermal_radiation_input(std::int32_t pass, std::int32_t& a, std::int32_t& b, std::int32_t& d);

// ---- Coordinate systems ----------------------------------------------------------------------
void csys_input(std::int32_t stage);

// ---- Refinement ------------------------------------------------------------------------------
void refine_interface_setup(std::int32_t pass, std::int32_t& entries);

// ---- Contact and particles -------------------------------------------------------------------
void contact_accuracy_input(std::int32_t pass, std::span<float> accuracy);
void contact_input(std::int32_t pass, std::int32_t& segments, std::int32_t& gpu_slots);
void contact_init(std::int32_t pass, std::int64_t& points);
void contact_force_output_input(std::int32_t pass, std::int32_t& list_length);
void contact_region_box();
// 2 when an SPH sub-domain exists and the particle domain's first integer is set.
std::int32_t pdomain_has_sph();

// ---- Boundary conditions and loads -----------------------------------------------------------
void bc_motion_input(std::int32_t pass, std::int32_t& prescribed_nodes,
                     std::int32_t& rigid_prescribed);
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

// ---- GPU -------------------------------------------------------------------------------------
// May clear the GPU stress-update switch; without a device it is already off.
void gpu_material_check();

// ---- Sensors and user output -----------------------------------------------------------------
void output_sensor_input();
void sensor_path_input(std::int32_t pass, std::int32_t& points);
void sensor_thickness_input();
void sensor_files_open(std::int32_t pass, std::int32_t& files);
void user_collection_input(std::int32_t pass, std::int32_t& entries);
void sensor_part_input(std::int32_t pass, std::int32_t& nodes, std::int32_t& elements);

} // namespace tervane
