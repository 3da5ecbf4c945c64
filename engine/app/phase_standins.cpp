/*
 * Gives the switches and counts their start values and the phases empty bodies, so the time loop
 * and the driver can call a phase whose feature does not exist and nothing changes. The bodies
 * read no switch and write to no argument, so calling one has the same result as skipping it.
 * phase_standins_reset sets each variable defined here back to its start value, which makes a
 * second run in the same process begin like the first. When a feature gets its own code, the empty
 * body has to leave here, because two definitions of one function do not link.
 */
#include "app/phase_standins.hpp"

#include "app/timers.hpp"
#include "core/io_units.hpp"
#include "model/model_counts.hpp"
#include "model/run_phase.hpp"

#include <algorithm>

namespace tervane {

// These are constant initializers, so the values are in place before any start-up code of another
// module runs and can be read from there.
std::int32_t contact_count = 0;
std::int32_t contact_extra_tasks = 0;
std::int32_t rebar_contact_switch = 0;
std::int32_t cfd_domain_count = 0;
std::int32_t blast_1d_count = 0;
std::int32_t detonation_trigger_count = 0;
std::int32_t pdomain_count = 0;
std::int32_t pdomain_step_switch = 0;
std::int32_t pdomain_sph_flag = 0;
std::int32_t rigid_body_count = 0;
std::int32_t thermal_analysis = 0;
std::int32_t springback_monitor = 0;
std::int32_t vaa_switch = 0;
std::int32_t split_node_count = 0;
std::int32_t python_sensor_count = 0;
std::int32_t node_velocity_reset_switch = 0;
std::int32_t element_energy_gpu = 0;
std::int32_t erosion_active = 0;
std::int32_t cfd_face_export = 0;
std::int32_t blast_export = 0;
std::int32_t element_set_define_count = 0;
std::int32_t bc_motion_node_export = 0;
std::int32_t debug_flags = 0;
std::int32_t sms_mode = 0;
std::int32_t pressure_smoothing = 0;
std::int32_t gpu_element_switch = 1;
double dt_upper_limit = 1.0e20;
std::int32_t stiffness_damping_switch = 0;
double damping_energy_total = 0.0;


std::array<std::int32_t, 3> symmetry_switches{};
std::int32_t crack_tip_switch = 0;
std::int32_t powder_burn_flag = 0;

// Repeats the initial values above one by one. A variable added above needs a line here too,
// otherwise it carries the value of the previous model into the next one.
void phase_standins_reset() {
    symmetry_switches = {0, 0, 0};
    crack_tip_switch = 0;
    powder_burn_flag = 0;
    // The chained assignments run from right to left and hand on the 0, so each name in the chain
    // gets it.
    contact_count = contact_extra_tasks = rebar_contact_switch = 0;
    cfd_domain_count = blast_1d_count = detonation_trigger_count = 0;
    pdomain_count = pdomain_step_switch = pdomain_sph_flag = 0;
    rigid_body_count = thermal_analysis = springback_monitor = vaa_switch = 0;
    split_node_count = python_sensor_count = 0;
    node_velocity_reset_switch = element_energy_gpu = erosion_active = 0;
    cfd_face_export = blast_export = element_set_define_count = bc_motion_node_export = 0;
    debug_flags = sms_mode = pressure_smoothing = 0;
    gpu_settings_reset();
    // Together with dt_upper_limit this is the exception among the values here: it goes back to 1,
    // not 0. gpu_acceleration_report clears it for a model without solid elements, and without
    // this line the next model would start with it cleared.
    gpu_element_switch = 1;
    dt_upper_limit = 1.0e20;
    stiffness_damping_switch = 0;
    damping_energy_total = 0.0;
}


// seconds keeps the value the caller gave it, so it has to be set before the call if it is read or
// added up afterwards.
void c_contact_wait_(std::int32_t, std::int32_t, float&) {}
// The argument stays untouched here as well. A caller that starts with 0 and hands the number to
// memory_report gets a report without GPU lines, since those are printed for values above 0 only.
void gpu_get_used_memory_(std::int32_t&) {}

void runtime_commands() {}
void csys_update(std::int32_t) {}
void rebar_contact() {}
void contact_setup() {}
void c_contact_(std::int32_t, std::int32_t) {}
void shell_edge_angles(std::int32_t) {}
void element_activation_set_status(std::int32_t) {}
void element_activation_update() {}
void element_cleanup_update() {}
void thermal_step() {}
void thermal_contact() {}
void shell_stress_update() {}
void damage_mapping_apply(std::int32_t) {}
void trim_lines_update() {}
void trim_slab_update() {}
void external_forces() {}
void cfd_step(std::int32_t) {}
void merge_forces(std::int32_t) {}
void joint_forces() {}
void spr_forces() {}
void damper_forces() {}
void rigid_shape_contact() {}
void shell_forces() {}
void powder_burn_step(std::int32_t) {}
void rebar_forces() {}
void pdomain_step() {}
void spring_forces() {}
void shell_junction_bending(std::int32_t) {}
void pdomain_merge_forces(std::int32_t) {}
void glue_line_forces() {}
void glue_surface_forces() {}
void spot_weld_forces() {}
void bc_motion_apply(std::int32_t) {}
void split_node_normals() {}
void add_mass_update(std::int32_t) {}
void rigid_body_update(std::int32_t) {}
void petrify_update() {}
void bc_teleport_update() {}
void springback_monitor_update() {}
void node_split_step(std::int32_t) {}
void python_sensor_update() {}
void geometry_step_reset() {}
void fragments_update() {}
void detonation_trigger() {}
void eigenmode_accumulate() {}
void cfd_face_data_export() {}
void remesh_box_export() {}
void contact_relax_export() {}
void damage_map_export() {}
void blast_export_write() {}
void element_set_define_update() {}
void bc_motion_node_export_write() {}
void element_energy_gpu_sync(std::int32_t) {}
void cfd_erosion_sync(std::int32_t) {}
void cfd_erosion_update(std::int32_t, std::int32_t, std::int32_t) {}
void gpu_mark_eroded_type(std::int32_t) {}
void e2s_convert(std::int32_t, std::int32_t) {}
void erosion_to_particles(std::int32_t, std::int32_t) {}
void element_activation_factor(std::int32_t) {}
void node_pressure_smoothing() {}
void e2s_trigger_step() {}
void cfd_fsi_update() {}
void gpu_resync_eroded() {}
void result_files_delete() {}
void launcher_summary_write(std::int32_t) {}
void include_binary_check() {}
void gpu_model_handover() {}
void stiffness_damping(std::int32_t) {}
void stiffness_damping_complete() {}
void shell_strains_rotations() {}
void shell_strains_post() {}
void tetq_defgrad() {}
void tetc_defgrad() {}
void hexq_defgrad() {}
void hexc_defgrad() {}
void pril_defgrad() {}
void priq_defgrad() {}
void pric_defgrad() {}
void tetq_strain_update() {}
void tetc_strain_update() {}
void hexq_strain_update() {}
void hexc_strain_update() {}
void pril_strain_update() {}
void priq_strain_update() {}
void pric_strain_update() {}
void tetq_forces() {}
void tetc_forces() {}
void hexq_forces() {}
void hexc_forces() {}
void pril_forces() {}
void priq_forces() {}
void pric_forces() {}
void solid_family_defgrad_point(std::int32_t, std::int32_t, std::int32_t, double*, std::int32_t) {}

} // namespace tervane
