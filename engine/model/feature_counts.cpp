/*
 * Defines the model-wide counts, switches and flags as plain namespace-level variables and puts
 * them back to their start values in one function. Nearly all start at zero; the exceptions are
 * the upper time step limit and the GPU element switch. Two rebar names are references into the
 * run settings and the element counts, so writing through them changes those structures directly.
 * feature_counts_reset repeats the start values by hand and finishes with the GPU settings, so a
 * start value changed at a definition must be changed there too.
 */
#include "model/feature_counts.hpp"

#include "model/element_types.hpp"
#include "model/gpu_phases.hpp"
#include "model/run_settings.hpp"

namespace tervane {

// Contact
std::int32_t contact_count = 0;
std::int32_t contact_extra_tasks = 0;
std::int32_t contact_extra_count = 0;
std::int32_t contact_wear_flag = 0;
std::int32_t erosion_active = 0;

// Shells and rebar
std::int32_t& rebar_contact_switch = run_settings.rebar_contact;
// Has storage of its own, unlike the rebar switch and the rebar element count on either side,
// which are aliases of fields in other structures.
std::int32_t rebar_part_count = 0;
std::int32_t& rebar_element_count = element_counts.rebar;

// Particle domains, discrete particles and SPH
std::int32_t pdomain_count = 0;
std::int32_t pdomain_step_switch = 0;
std::int32_t pdomain_sph_flag = 0;
std::int32_t particle_domains_ready = 0;
std::int32_t particle_count = 0;
std::int32_t sph_particle_count = 0;

// CFD blast, detonation and powder burn
std::int32_t cfd_domain_count = 0;
std::int32_t blast_1d_count = 0;
std::int32_t detonation_trigger_count = 0;
std::int32_t cfd_face_export = 0;
std::int32_t blast_export = 0;
std::int32_t powder_burn_flag = 0;
// The empty braces matter: they zero both entries, and the reset assigns the same empty value.
std::array<std::int32_t, 2> powder_burn_material_present{};
double powder_energy_pending = 0.0;
std::int32_t cfd_domain_flag = 0;
std::int32_t cfd_set_up_flag = 0;
std::int32_t reactive_particle_count = 0;

// Rigid bodies, connectors and ties
std::int32_t rigid_body_count = 0;
std::int32_t rigid_connector_count = 0;
std::int32_t failing_bolt_count = 0;
std::int32_t bolt_load_count = 0;
std::int32_t spot_weld_count = 0;
std::int32_t merge_tie_count = 0;
std::int32_t spring_total = 0;

// Prescribed motion and loads
std::array<std::int32_t, 3> symmetry_switches{};
std::int32_t bc_motion_node_export = 0;
std::int32_t pressure_load_count = 0;
std::int32_t sph_pressure_load_count = 0;
std::int32_t em_cable_count = 0;
std::int32_t impulse_flag = 0;

// Thermal analysis
std::int32_t thermal_analysis = 0;
std::int32_t thermal_surface_load_count = 0;
std::int32_t heat_flux_count = 0;

// Fracture, node splitting and fragments
std::int32_t split_group_count = 0;
std::int32_t fragment_count = 0;
std::int32_t sph_fragment_count = 0;
std::int32_t mixed_fragment_count = 0;

// Materials
std::int32_t crack_tip_switch = 0;
std::int32_t reactive_material_flag = 0;
std::int32_t fracture_energy_flag = 0;
std::int32_t creep_material_flag = 0;
std::int32_t martensite_material_flag = 0;

// Mesh refinement
std::int32_t refine_interface_count = 0;

// Model data
std::int32_t element_set_define_count = 0;
std::int32_t solid_node_max = 0;
std::int32_t debug_flags = 0;

// Time integration
std::int32_t sms_mode = 0;
std::int32_t frequency_cutoff_switch = 0;
// Not zero like its neighbours: as a ceiling, 1.0e20 leaves any ordinary step unchanged, since the
// smaller of 2.0e-6 and 1.0e20 is 2.0e-6. The reset holds the same literal, and the two must
// agree.
double dt_upper_limit = 1.0e20;
std::int32_t stiffness_damping_switch = 0;
std::int32_t node_velocity_reset_switch = 0;

// Solid elements
std::int32_t pressure_smoothing = 0;
std::int32_t forming_output = 0;

// GPU solver
std::int32_t gpu_element_switch = 1;
std::int32_t element_energy_gpu = 0;

// Vulnerable area assessment
std::int32_t vaa_switch = 0;
std::int32_t vaa_flag = 0;
std::int32_t vaa_count = 0;

// Sensors and derived outputs
std::int32_t springback_monitor = 0;
std::int32_t python_sensor_count = 0;
std::int32_t fe_sensor_count = 0;
std::int32_t dp_sensor_count = 0;
std::int32_t rebar_sensor_count = 0;
std::int32_t sph_sensor_count = 0;
std::int32_t air_blast_sensor_count = 0;
std::int32_t cfd_sensor_count = 0;
std::int32_t part_sensor_count = 0;
std::int32_t user_collection_count = 0;
std::int32_t section_count = 0;
std::int32_t section_request = 0;
std::int32_t jintegral_count = 0;
std::int32_t witness_count = 0;

// Assigns every variable defined above one by one, so a new one needs a line here as well, or its
// value from an earlier model survives the reset. No assignment reads another variable, so their
// order is free.
void feature_counts_reset() {
    contact_count = 0;
    contact_extra_tasks = 0;
    contact_extra_count = 0;
    contact_wear_flag = 0;
    erosion_active = 0;
    // Writes through the reference and so clears run_settings.rebar_contact itself; no other field
    // of run_settings is assigned directly here. A reset made after that setting has been filled
    // loses it.
    rebar_contact_switch = 0;
    rebar_part_count = 0;
    // Likewise clears element_counts.rebar, while the counts of the other element families are not
    // assigned here. Code that still needs the rebar count must read it before the reset.
    rebar_element_count = 0;
    pdomain_count = 0;
    pdomain_step_switch = 0;
    pdomain_sph_flag = 0;
    particle_domains_ready = 0;
    particle_count = 0;
    sph_particle_count = 0;
    cfd_domain_count = 0;
    blast_1d_count = 0;
    detonation_trigger_count = 0;
    cfd_face_export = 0;
    blast_export = 0;
    powder_burn_flag = 0;
    // Assigning an empty array value clears both entries at once, so this line stays right if the
    // array size changes.
    powder_burn_material_present = {};
    powder_energy_pending = 0.0;
    cfd_domain_flag = 0;
    cfd_set_up_flag = 0;
    reactive_particle_count = 0;
    rigid_body_count = 0;
    rigid_connector_count = 0;
    failing_bolt_count = 0;
    bolt_load_count = 0;
    spot_weld_count = 0;
    merge_tie_count = 0;
    spring_total = 0;
    symmetry_switches = {};
    bc_motion_node_export = 0;
    pressure_load_count = 0;
    sph_pressure_load_count = 0;
    em_cable_count = 0;
    impulse_flag = 0;
    thermal_analysis = 0;
    thermal_surface_load_count = 0;
    heat_flux_count = 0;
    split_group_count = 0;
    fragment_count = 0;
    sph_fragment_count = 0;
    mixed_fragment_count = 0;
    crack_tip_switch = 0;
    reactive_material_flag = 0;
    fracture_energy_flag = 0;
    creep_material_flag = 0;
    martensite_material_flag = 0;
    refine_interface_count = 0;
    element_set_define_count = 0;
    solid_node_max = 0;
    debug_flags = 0;
    sms_mode = 0;
    frequency_cutoff_switch = 0;
    // Must return to the large value, not to 0, which as an upper limit would leave no positive
    // step.
    dt_upper_limit = 1.0e20;
    stiffness_damping_switch = 0;
    node_velocity_reset_switch = 0;
    pressure_smoothing = 0;
    forming_output = 0;
    // Returns to 1, so the switch is on again after a reset even if the previous model had turned
    // it off.
    gpu_element_switch = 1;
    element_energy_gpu = 0;
    vaa_switch = 0;
    vaa_flag = 0;
    vaa_count = 0;
    springback_monitor = 0;
    python_sensor_count = 0;
    fe_sensor_count = 0;
    dp_sensor_count = 0;
    rebar_sensor_count = 0;
    sph_sensor_count = 0;
    air_blast_sensor_count = 0;
    cfd_sensor_count = 0;
    part_sensor_count = 0;
    user_collection_count = 0;
    section_count = 0;
    section_request = 0;
    jintegral_count = 0;
    witness_count = 0;
    // The GPU settings have their own reset; calling it from here means one call to
    // feature_counts_reset covers both groups.
    gpu_settings_reset();
}

} // namespace tervane
