#pragma once
// Phases and model switches of features that are not built yet. The time loop, the driver and
// the run reports call every phase of a cycle in a fixed order and skip by count or switch what
// a model does not have; until a feature exists its switches stay 0 here and its phase has
// nothing to do. Each feature's own code replaces its entries (and moves its switches to its
// own module). A command that needs such a feature never reaches the loop: the model build
// stops the run naming the command.
//
// Main thread only, except where a comment says otherwise.

#include "model/curves.hpp" // curve_step_flags_reset, curve_update_all, part_step_reset
#include "model/gpu_phases.hpp" // gpu_phase_switches

#include <array>
#include <cstdint>

namespace tervane {

// ---- Switches and counts the loop, the driver and the reports gate on ------------------------
extern std::int32_t contact_count;            // contact definitions
extern std::int32_t contact_extra_tasks;      // extra contact tasks (0 after the model build)
extern std::int32_t rebar_contact_switch;     // rebar-to-solid contact on
extern std::int32_t cfd_domain_count;         // 1 with a CFD_DOMAIN command
extern std::int32_t blast_1d_count;           // one-dimensional blast solvers
extern std::int32_t detonation_trigger_count; // triggered detonations
extern std::int32_t pdomain_count;            // PARTICLE_DOMAIN commands
extern std::int32_t pdomain_step_switch;      // particle-domain step on
extern std::int32_t pdomain_sph_flag;         // a particle domain holds SPH particles
extern std::int32_t rigid_body_count;
extern std::int32_t thermal_analysis;     // thermal analysis on
extern std::int32_t springback_monitor;   // on while the springback monitor runs
extern std::int32_t vaa_switch;           // vulnerable-area assessment commands (0 in check mode)
extern std::int32_t split_node_count;     // node-split records
extern std::int32_t python_sensor_count;  // Python-scripted sensors
extern std::int32_t node_velocity_reset_switch;
extern std::int32_t element_energy_gpu;   // element energies kept on the GPU
extern std::int32_t erosion_active;       // rebuild request of the contact set-up
extern std::int32_t cfd_face_export;      // export switches of the end of the run
extern std::int32_t blast_export;
extern std::int32_t element_set_define_count;
extern std::int32_t bc_motion_node_export;
extern std::int32_t debug_flags;          // first integer of the DEBUG command
extern std::int32_t sms_mode;             // selective mass scaling mode, 0 off
extern std::array<std::int32_t, 3> symmetry_switches; // symmetry planes normal to x, y, z
extern std::int32_t powder_burn_flag;     // the model has a powder-burn material
extern std::int32_t crack_tip_switch;     // a damage property needs crack-tip marks
extern std::int32_t pressure_smoothing;   // nodal pressure smoothing setting, 0 off

extern std::int32_t gpu_element_switch; // 1 at start; cleared when the GPU cannot do the stress
extern double dt_upper_limit;           // upper limit of the time step; 1.0e20 none

// Every value above back to its start value.
void phase_standins_reset();

// ---- Phases of the cycle (each a no-op while its feature's switches are 0) -------------------
void runtime_commands();
void csys_update(std::int32_t mode);
void rebar_contact();
void contact_setup();
void c_contact_(std::int32_t extra, std::int32_t contacts);
void c_contact_wait_(std::int32_t extra, std::int32_t contacts, float& seconds);
void shell_edge_angles(std::int32_t mode);
void element_activation_set_status(std::int32_t mode);
void element_activation_update();
void element_cleanup_update();
void thermal_step();
void thermal_contact();
void shell_stress_update();
void damage_mapping_apply(std::int32_t mode);
void trim_lines_update();
void trim_slab_update();
void external_forces();
void cfd_step(std::int32_t mode);
void merge_forces(std::int32_t mode);
void joint_forces();
void spr_forces();
void damper_forces();
void rigid_shape_contact();
void shell_forces();
void powder_burn_step(std::int32_t mode);
// ip_node_geofree: 1, and 0 at the nodes of rigid bodies (model/free_flags.cpp).
void node_free_flags();
void rebar_forces();
void pdomain_step();
void spring_forces();
void shell_junction_bending(std::int32_t mode);
void pdomain_merge_forces(std::int32_t mode);
void glue_line_forces();
void glue_surface_forces();
void spot_weld_forces();
void bc_motion_apply(std::int32_t mode);
void split_node_normals();
void add_mass_update(std::int32_t mode);
void rigid_body_update(std::int32_t mode);
void petrify_update();
void bc_teleport_update();
void springback_monitor_update();
// Node splitting's per-update step (mode 2: one normal per group of copies that hang together).
void node_split_step(std::int32_t mode);
void python_sensor_update();
void geometry_step_reset();
void fragments_update();
void detonation_trigger();
void eigenmode_accumulate();

// ---- Called by the solid element phases ----------------------------------------------------
extern std::int32_t stiffness_damping_switch; // stiffness-proportional damping active
extern double damping_energy_total;           // damping work of the energy balance
void stiffness_damping(std::int32_t mode);    // 1 add the damping stresses, 2 take them off
void stiffness_damping_complete();
void shell_strains_rotations();
void shell_strains_post();
// Passes of the solid families of types 3..9; a deck with such elements stops at the model
// build, so their counts stay 0 here. The point routines leave F as it is.
void tetq_defgrad();
void tetc_defgrad();
void hexq_defgrad();
void hexc_defgrad();
void pril_defgrad();
void priq_defgrad();
void pric_defgrad();
void tetq_strain_update();
void tetc_strain_update();
void hexq_strain_update();
void hexc_strain_update();
void pril_strain_update();
void priq_strain_update();
void pric_strain_update();
void tetq_forces();
void tetc_forces();
void hexq_forces();
void hexc_forces();
void pril_forces();
void priq_forces();
void pric_forces();
void solid_family_defgrad_point(std::int32_t type, std::int32_t e, std::int32_t q, double* f,
                                std::int32_t apply);

// ---- What element erosion hands to other features (gated by their counts) ------------------
void element_energy_gpu_sync(std::int32_t mode);
void cfd_erosion_sync(std::int32_t t);
void cfd_erosion_update(std::int32_t e, std::int32_t t, std::int32_t code);
void gpu_mark_eroded_type(std::int32_t t);
void e2s_convert(std::int32_t e, std::int32_t t);
void erosion_to_particles(std::int32_t e, std::int32_t t);

// ---- What the stress-update phase hands to other features ----------------------------------
void element_activation_factor(std::int32_t mode);
void node_pressure_smoothing();
void e2s_trigger_step();
void cfd_fsi_update();
void gpu_resync_eroded();

// ---- End of the run ------------------------------------------------------------------------
void cfd_face_data_export();
void remesh_box_export();
void contact_relax_export();
void damage_map_export();
void blast_export_write();
void element_set_define_update();
void bc_motion_node_export_write();

// ---- Driver --------------------------------------------------------------------------------
void result_files_delete();
void launcher_summary_write(std::int32_t gpu_memory_mb);
void include_binary_check();
void gpu_model_handover();
void gpu_get_used_memory_(std::int32_t& mb);

} // namespace tervane
