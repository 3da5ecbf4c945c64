// The run-state table: every module variable that a later cycle reads, in the order in which the
// continuation database saves it. A variable added to a module that a cycle reads belongs here;
// adding, removing or resizing an entry changes the fingerprint, so a database of another layout
// is refused instead of being read into the wrong variables.
//
// Not listed on purpose: what a continued run decides afresh (the output folder, the
// continuation switch, the benchmark switch, user-material paths), what the start-up rebuilds
// from constants (shape and material-type tables, the material registry), what the model build
// alone reads (its work arrays and set-up counters), the clock-based time-to-complete estimate,
// and what lives in the memory pools, which are saved whole.
#include "app/run_state_table.hpp"

#include "app/time_loop.hpp"
#include "build/feature_steps.hpp"
#include "build/property_phases.hpp"
#include "cfd/cfd_domain.hpp"
#include "cfd/cfd_step.hpp"
#include "components/components.hpp"
#include "connectors/merge_failure.hpp"
#include "connectors/rigid_bodies.hpp"
#include "core/echo.hpp"
#include "core/gpu_element_data.hpp"
#include "core/messages.hpp"
#include "core/progress.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/units.hpp"
#include "elements/erosion.hpp"
#include "elements/external_faces.hpp"
#include "elements/solid_phases.hpp"
#include "functions/expression_parser.hpp"
#include "functions/parameters.hpp"
#include "functions/random_generator.hpp"
#include "fracture/element_activation.hpp"
#include "fracture/fragment_analysis.hpp"
#include "fracture/element_cleanup.hpp"
#include "fracture/order_constraints.hpp"
#include "loads/bc_motion.hpp"
#include "loads/face_loads.hpp"
#include "loads/point_loads.hpp"
#include "materials/material_init.hpp"
#include "materials/material_properties.hpp"
#include "materials/regularization.hpp"
#include "model/curve_input.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"
#include "model/grid_maps.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/output_selections.hpp"
#include "model/parts.hpp"
#include "model/paths.hpp"
#include "model/restart_parts.hpp"
#include "model/run_settings.hpp"
#include "model/sets.hpp"
#include "input/command_records.hpp"
#include "output/continuation_database.hpp"
#include "particles/particle_domain.hpp"
#include "particles/particle_ties.hpp"
#include "particles/pdomain_run.hpp"
#include "particles/pdomain_setup.hpp"
#include "particles/pressure_smoothing.hpp"
#include "shells/rebar_run.hpp"
#include "shells/rebar_setup.hpp"
#include "shells/shell_forces.hpp"
#include "shells/shell_junctions.hpp"
#include "output/result_output.hpp"
#include "output/result_text_output.hpp"
#include "output/runtime_commands.hpp"
#include "solver/energy_account.hpp"
#include "solver/nodal_update.hpp"
#include "solver/sms_variants.hpp"
#include "solver/time_step.hpp"
#include "thermal/thermal.hpp"

#include <cstddef>
#include <vector>

namespace tervane {

namespace {

// A record of 8-byte reals kept as a plain struct.
template <class S> RunStateEntry real_record(std::string_view name, S& s) {
    // The record is saved and read back as raw bytes, which the language permits for trivially
    // copyable types only; a struct with a std::string or std::vector member is refused here. The
    // remainder test makes sure the bytes divide into whole reals. It looks at the size and not at
    // the members: two 4-byte integers also make 8 bytes and would pass as one real, and a pointer
    // would pass and come back as an address of the earlier process. Use this for structs whose
    // members are all doubles.
    static_assert(std::is_trivially_copyable_v<S> && sizeof(S) % sizeof(double) == 0);
    // The struct is seen as an array of doubles that begins at its first member, with the count
    // taken from its size: 40 bytes give 5 values. A member added to the struct is therefore saved
    // without an edit in the table and raises the count. Swapping two members changes neither name
    // nor count, yet values saved before the swap would then belong to the other member, so new
    // members are best added at the end and existing ones left in place.
    return state_values(name, reinterpret_cast<double*>(&s),
                        static_cast<std::int32_t>(sizeof(S) / sizeof(double)));
}

// A record of 4-byte integers kept as a plain struct.
template <class S> RunStateEntry integer_record(std::string_view name, S& s) {
    // The alignment test does work that the size test cannot. A struct of two integers and a
    // double has 16 bytes, which divides by 4, but on a platform where doubles are aligned to 8
    // its alignment is 8 and it is refused; the same goes for 8-byte integers and pointers there.
    // A float member has the size and alignment of an integer and does pass: its bits would be
    // carried unchanged, but the entry would describe it as an integer.
    static_assert(std::is_trivially_copyable_v<S> && sizeof(S) % sizeof(std::int32_t) == 0 &&
                  alignof(S) == alignof(std::int32_t));
    // One name covers the whole record. run_control shows the use: the switches that
    // command_file_poll sets for timing, flush, output, dump and termination travel together, and
    // a further 4-byte switch in that struct would be included without a new line in the table.
    // The parameter is a non-const reference, so an accessor such as bc_motion_counts() has to
    // return a reference to the live record; a function that returned a copy would not compile
    // here.
    return state_values(name, reinterpret_cast<std::int32_t*>(&s),
                        static_cast<std::int32_t>(sizeof(S) / sizeof(std::int32_t)));
}

// The integers of a gravity slot lie before its scale, one after the other.
constexpr std::int32_t kGravitySlotCodes = 4;
// The table saves the codes of a slot as 4 integers starting at direction. This is right only
// while direction is at byte 0 and system, the last of them, at byte (4 - 1) * 4 = 12, so that the
// four fill bytes 0 to 15 without a gap. An integer inserted between them moves system to byte 16
// and stops the build, instead of leaving system out of the saved state. A new code after system
// is not noticed by this check: it needs a larger kGravitySlotCodes and the new last member in the
// condition.
static_assert(offsetof(GravitySlot, system) == (kGravitySlotCodes - 1) * sizeof(std::int32_t) &&
              offsetof(GravitySlot, direction) == 0);
// The slots are written out by hand in the table, each one twice: its scale among the reals and
// its codes among the integers. Without this check a fourth slot would compile, work during the
// first run and be absent after a continuation. Whoever raises the number adds two entries per
// slot and then changes the 3. The entry names count from 1 and the array from 0, so
// "gravity_slots[2].scale" belongs to gravity_slots[1].
static_assert(kGravitySlots == 3);

// Makes one entry per variable from its name and the variable itself, in three ways: state_entry
// for a single variable or array, the record templates for a struct taken whole, and state_values
// or state_text where a start address and a length have to be given, as for the gravity codes and
// the unit names of 20 characters. Accessors such as face_friction_fresh() and
// random_generator_state() are called once, while the table is built, so they must refer to an
// object that stays where it is for the rest of the run.
std::vector<RunStateEntry> build_table() {
    // This and the five names below are references, and have to be. Entries are made from the
    // variables they reach; with a plain copy they would describe a local object that is gone when
    // build_table returns, and a continued run would not get its settings back. The settings are
    // listed member by member, so a new member of RunSettings that a cycle reads needs a line of
    // its own, unlike a member of a struct that is passed whole to one of the record templates.
    RunSettings& rs = run_settings;
    // Its members are divided between the two halves of the table: smallest and compared stand
    // with the reals, while the element and type that belong to the smallest step, the step count
    // and the two flags follow with the integers. The parts describe one state, so a change to the
    // struct has to be checked in both places. Saving one half without the other would pair a
    // restored step with an element from somewhere else.
    TimeStepState& ts = time_step_state;
    // The entries of this module stand together in the integer half, next to the other particle
    // counts, although that half begins with the element counts. The place of an entry in the list
    // does not decide how it is stored; the variable passed to state_entry does. A new member goes
    // beside its relatives here.
    PdomainModule& pm = pdomain_module;
    // Both this state and pdomain_module have a member called records, and both are saved. The
    // entry names carry the full name of the struct, not the short alias used in the code, which
    // keeps "pdomain_module.records" and "pdomain_setup_state.records" apart. Keep to this form
    // for new entries, so that two of them never share a name.
    PdomainSetupState& ps = pdomain_setup_state;
    // Several members have a namesake outside the struct that is saved as well: jintegral_count,
    // witness_count and reactive_particle_count appear with and without the feature_state prefix,
    // and heat_flux_elements and heat_flux_faces also under thermal_control. These are not
    // repeated lines. Removing one of a pair as a duplicate would take that variable out of the
    // saved state, and code that reads it after a continuation would find whatever the start-up
    // left there.
    FeatureState& fs = feature_state;
    // One member, sensor_output_real, stands with the reals near the top, and five others close
    // the list. They are picked singly, so a member of PropertyCounts that is not named below is
    // not part of the saved state; before a cycle starts to read such a member, it needs an entry.
    PropertyCounts& pc = property_counts;
    // The elements of a braced list are evaluated from first to last, so the order of the lines is
    // the order of the table. Moving a line shifts the entries between its old and its new place
    // even though no variable changed, and so counts as a change of layout just like adding one.
    // Results of decisions made during set-up are in the list too: gpu_element_switch, for
    // instance, which gpu_acceleration_report may have cleared, is saved with that outcome and not
    // with its start value.
    return {
        // ---- reals, time_data first ----
        state_entry("time_data", time_data.words),
        state_entry("time_start", time_start),
        real_record("energy_account", energy_account),
        real_record("step_bounds", step_bounds),
        state_entry("time_step_state.smallest", ts.smallest),
        state_entry("time_step_state.compared", ts.compared),
        state_entry("previous_cycle.dt", previous_cycle.dt),
        state_entry("previous_cycle.t", previous_cycle.t),
        state_entry("previous_cycle.t_end", previous_cycle.t_end),
        state_entry("acceleration_max", acceleration_max),
        state_entry("face_size_max", face_size_max),
        state_entry("dt_upper_limit", dt_upper_limit),
        state_entry("run_settings.velocity_cap_nodes", rs.velocity_cap_nodes),
        state_entry("run_settings.velocity_cap_soil", rs.velocity_cap_soil),
        state_entry("run_settings.velocity_cap_gas", rs.velocity_cap_gas),
        state_entry("run_settings.velocity_cap_cfd", rs.velocity_cap_cfd),
        state_entry("run_settings.mass_scaling_max", rs.mass_scaling_max),
        state_entry("feature_state.connector_time_mark", fs.connector_time_mark),
        state_entry("merge_interface_energy", merge_interface_energy),
        state_entry("shell_junction_elastic", shell_junction_elastic),
        state_entry("property_counts.sensor_output_real", pc.sensor_output_real),
        state_entry("unit_factor_table", unit_factor_table),
        state_entry("current_unit_factors", current_unit_factors),
        state_values("gravity_slots[1].scale", &gravity_slots[0].scale, 1),
        state_values("gravity_slots[2].scale", &gravity_slots[1].scale, 1),
        state_values("gravity_slots[3].scale", &gravity_slots[2].scale, 1),
        state_entry("shell_warping_energy", shell_warping_energy),

        // ---- integers: the element counts first ----
        integer_record("element_counts", element_counts),
        state_entry("cycle_counter", cycle_counter),
        state_entry("cycle_count", cycle_count),
        state_entry("output_count", output_count),
        state_entry("dump_index", dump_index),
        state_entry("result_database_words", result_database_words),
        state_entry("face_friction_fresh", face_friction_fresh()),
        state_entry("motion_sample_count", motion_sample_count),
        state_entry("data_phase", data_phase),
        state_entry("face_data_flag", face_data_flag),
        state_entry("phase_run_counter", phase_run_counter),
        integer_record("run_control", run_control),
        state_entry("error_level", error_level),
        state_entry("time_step_state.smallest_element", ts.smallest_element),
        state_entry("time_step_state.smallest_type", ts.smallest_type),
        state_entry("time_step_state.step_count", ts.step_count),
        state_entry("time_step_state.sms_system_changed", ts.sms_system_changed),
        state_entry("time_step_state.first_cycle", ts.first_cycle),
        state_entry("velocity_cap_reported", velocity_cap_reported),
        state_entry("mesh_changed", mesh_changed),
        state_entry("contact_update_request", contact_update_request),
        state_entry("split_update_request", split_update_request),
        state_entry("random_generator_state", random_generator_state()),
        state_entry("generator_seeded", generator_seeded),
        state_entry("python_counts", python_counts_saved()),
        state_entry("command_lists.main_count", command_lists.main_count),
        state_entry("command_lists.repeat_count", command_lists.repeat_count),
        state_entry("command_lists.cursor", command_lists.cursor),
        // run settings
        state_entry("run_settings.assessment", rs.assessment),
        state_entry("run_settings.thread_count", rs.thread_count),
        state_entry("run_settings.rebar_contact", rs.rebar_contact),
        state_entry("run_settings.termination_function", rs.termination_function),
        state_entry("run_settings.dt_min_function", rs.dt_min_function),
        state_entry("run_settings.dt_max_function", rs.dt_max_function),
        state_entry("run_settings.global_output_function", rs.global_output_function),
        state_entry("run_settings.ascii_output_function", rs.ascii_output_function),
        state_entry("run_settings.dump_output_function", rs.dump_output_function),
        state_entry("run_settings.fragment_list_mode", rs.fragment_list_mode),
        state_entry("run_settings.output_option1", rs.output_option1),
        state_entry("run_settings.output_option2", rs.output_option2),
        state_entry("run_settings.restart_entity_type", rs.restart_entity_type),
        state_entry("run_settings.restart_entity_id", rs.restart_entity_id),
        state_entry("run_settings.state_output", rs.state_output),
        state_entry("run_settings.dump_file_count", rs.dump_file_count),
        state_entry("run_settings.no_dump", rs.no_dump),
        state_entry("run_settings.fragment_output_flags", rs.fragment_output_flags),
        state_entry("run_settings.fragment_tracking", rs.fragment_tracking),
        // the command line of the run that wrote the database
        state_entry("check_mask", check_mask),
        state_entry("check_switches", check_switches),
        state_entry("new_parser_enabled", new_parser_enabled),
        state_entry("compress_results", compress_results),
        state_entry("echo_enabled", echo_enabled),
        // units
        state_entry("current_unit_system", current_unit_system),
        state_entry("temperature_unit_mode", temperature_unit_mode),
        state_entry("convert_from_system", convert_from_system),
        state_text("unit_name_mass", unit_name_mass, 20),
        state_text("unit_name_length", unit_name_length, 20),
        state_text("unit_name_time", unit_name_time, 20),
        state_text("unit_name_temperature", unit_name_temperature, 20),
        // model counts
        state_entry("node_total", node_total),
        state_entry("node_id_max", node_id_max),
        state_entry("part_total", part_total),
        state_entry("part_id_max", part_id_max),
        state_entry("material_total", material_total),
        state_entry("eos_total", eos_total),
        state_entry("element_id_max", element_id_max),
        state_entry("edge_total", edge_total),
        state_entry("face_total", face_total),
        state_entry("csys_total", csys_total),
        state_entry("field_total", field_total),
        state_entry("table_total", table_total),
        state_entry("map_count", map_count),
        state_entry("path_count", path_count),
        state_entry("path_id_max", path_id_max),
        state_entry("part_set_total", part_set_total),
        state_entry("element_set_total", element_set_total),
        state_entry("face_set_total", face_set_total),
        state_entry("output_element_count", output_element_count),
        state_entry("output_node_count", output_node_count),
        state_entry("motion_node_count", motion_node_count),
        state_entry("restart_part_count", restart_part_count),
        state_entry("curve_count", curve_count),
        state_entry("function_count", function_count),
        state_entry("curve_integral_count", curve_integral_count),
        state_entry("curve_entry_count", curve_entry_count),
        state_entry("curve_id_max", curve_id_max),
        state_entry("generated_id_base", generated_id_base),
        state_entry("parm_count", parm_count),
        state_entry("eos_in_use", eos_in_use),
        state_entry("part_table_built", part_table_built),
        state_entry("damage_array_request", damage_array_request),
        state_entry("element_part_fallback", element_part_fallback),
        state_entry("element_part_id_max", element_part_id_max),
        state_entry("solid_group_counts", solid_group_counts),
        state_entry("node_split_switch", node_split_switch),
        state_entry("mass_scaling_second_switch", mass_scaling_second_switch),
        state_entry("remesh_box_count", remesh_box_count),
        state_entry("order_constraint_state.levels", order_constraint_state.levels),
        state_entry("order_constraint_state.active", order_constraint_state.active),
        // material switches
        state_entry("stress_split_flag", stress_split_flag),
        state_entry("fracture_energy_switch", fracture_energy_switch),
        state_entry("trip_switch", trip_switch),
        state_entry("regularization_switch", regularization_switch),
        state_entry("explosive_present", explosive_present),
        state_entry("node_split_switches", node_split_switches),
        state_entry("user_material_used", user_material_used),
        // expression switches the build set
        state_entry("impulse_intensity_switch", impulse_intensity_switch),
        state_entry("element_damage_switch", element_damage_switch),
        state_entry("acceleration_max_switch", acceleration_max_switch),
        state_entry("python_function_ref_count", python_function_ref_count),
        // feature counts and switches
        state_entry("contact_count", contact_count),
        state_entry("contact_extra_tasks", contact_extra_tasks),
        state_entry("contact_extra_count", contact_extra_count),
        state_entry("contact_wear_flag", contact_wear_flag),
        state_entry("erosion_active", erosion_active),
        state_entry("rebar_contact_switch", rebar_contact_switch),
        state_entry("rebar_part_count", rebar_part_count),
        state_entry("rebar_element_count", rebar_element_count),
        state_entry("rebar_node_count", rebar_node_count),
        state_entry("rebar_dt_min", rebar_dt_min),
        state_entry("rebar_kinetic_energy", rebar_kinetic_energy),
        state_entry("rebar_elastic_energy", rebar_elastic_energy),
        state_entry("rebar_plastic_work", rebar_plastic_work),
        state_entry("rebar_slip_energy", rebar_slip_energy),
        state_entry("pdomain_count", pdomain_count),
        state_entry("pdomain_step_switch", pdomain_step_switch),
        state_entry("pdomain_sph_flag", pdomain_sph_flag),
        state_entry("particle_domains_ready", particle_domains_ready),
        state_entry("particle_count", particle_count),
        state_entry("sph_particle_count", sph_particle_count),
        // The particle step reads the domain's module values every cycle (the SPH neighbour
        // capacity among them); a continued run does not read the domain commands again.
        state_entry("pdomain_module.present", pm.present),
        state_entry("pdomain_module.candidates", pm.candidates),
        state_entry("pdomain_module.step_estimate", pm.step_estimate),
        state_entry("pdomain_module.totals", pm.totals),
        state_entry("pdomain_module.cleanups", pm.cleanups),
        state_entry("pdomain_module.nodes", pm.nodes),
        state_entry("pdomain_module.faces", pm.faces),
        state_entry("pdomain_module.particles", pm.particles),
        state_entry("pdomain_module.records", pm.records),
        state_entry("pdomain_module.part_records", pm.part_records),
        state_entry("pdomain_module.part_particles", pm.part_particles),
        state_entry("pdomain_module.smoothing_factor", pm.smoothing_factor),
        state_entry("pdomain_module.grid", pm.grid),
        state_entry("pdomain_contact_bound", pdomain_contact_bound),
        state_entry("pdomain_contact_works", pdomain_contact_works),
        state_entry("pdomain_wall_work", pdomain_wall_work),
        state_entry("pdomain_setup_state.energy", ps.energy),
        state_entry("pdomain_setup_state.kinetic", ps.kinetic),
        state_entry("pdomain_setup_state.smoothing_max", ps.smoothing_max),
        state_entry("pdomain_setup_state.sph_step", ps.sph_step),
        state_entry("pdomain_setup_state.particle_step", ps.particle_step),
        state_entry("pdomain_setup_state.surface_cells", ps.surface_cells),
        state_entry("pdomain_setup_state.records", ps.records),
        state_entry("cfd_domain_count", cfd_domain_count),
        state_entry("blast_1d_count", blast_1d_count),
        state_entry("detonation_trigger_count", detonation_trigger_count),
        state_entry("cfd_face_export", cfd_face_export),
        state_entry("blast_export", blast_export),
        state_entry("powder_burn_flag", powder_burn_flag),
        state_entry("cfd_domain_flag", cfd_domain_flag),
        state_entry("cfd_set_up_flag", cfd_set_up_flag),
        state_entry("cfd_domain_present", cfd_domain_present),
        state_entry("cfd_dt", cfd_dt),
        state_entry("cfd_dt_candidate", cfd_dt_candidate),
        state_entry("cfd_internal_energy", cfd_internal_energy),
        state_entry("cfd_kinetic_energy", cfd_kinetic_energy),
        state_entry("cfd_undetonated_energy", cfd_undetonated_energy),
        state_entry("cfd_boundary_energy", cfd_boundary_energy),
        state_entry("cfd_heat_transfer_energy", cfd_heat_transfer_energy),
        state_entry("cfd_total_energy", cfd_total_energy),
        state_entry("reactive_particle_count", reactive_particle_count),
        state_entry("rigid_body_count", rigid_body_count),
        state_entry("rigid_connector_count", rigid_connector_count),
        state_entry("rigid_node_update_mode", rigid_node_update_mode),
        state_entry("rigid_damping_pairs", rigid_damping_pairs),
        state_entry("failing_bolt_count", failing_bolt_count),
        state_entry("bolt_load_count", bolt_load_count),
        state_entry("spot_weld_count", spot_weld_count),
        state_entry("merge_tie_count", merge_tie_count),
        state_entry("merge_definition_count", merge_definition_count),
        state_entry("spring_total", spring_total),
        state_entry("symmetry_switches", symmetry_switches),
        state_entry("bc_motion_node_export", bc_motion_node_export),
        integer_record("bc_motion_counts", bc_motion_counts()),
        state_entry("face_load_count", face_load_count),
        integer_record("face_load_counts", face_load_counts()),
        integer_record("point_load_counts", point_load_counts()),
        state_values("gravity_slots[1].codes", &gravity_slots[0].direction, kGravitySlotCodes),
        state_values("gravity_slots[2].codes", &gravity_slots[1].direction, kGravitySlotCodes),
        state_values("gravity_slots[3].codes", &gravity_slots[2].direction, kGravitySlotCodes),
        state_entry("pressure_load_count", pressure_load_count),
        state_entry("sph_pressure_load_count", sph_pressure_load_count),
        state_entry("em_cable_count", em_cable_count),
        state_entry("impulse_flag", impulse_flag),
        state_entry("thermal_analysis", thermal_analysis),
        state_entry("thermal_surface_load_count", thermal_surface_load_count),
        state_entry("heat_flux_count", heat_flux_count),
        state_entry("split_group_count", split_group_count),
        state_entry("fragment_count", fragment_count),
        state_entry("fragment_cleanup_count", fragment_cleanup_count),
        state_entry("sph_fragment_count", sph_fragment_count),
        state_entry("mixed_fragment_count", mixed_fragment_count),
        state_entry("crack_tip_switch", crack_tip_switch),
        state_entry("reactive_material_flag", reactive_material_flag),
        state_entry("fracture_energy_flag", fracture_energy_flag),
        state_entry("creep_material_flag", creep_material_flag),
        state_entry("martensite_material_flag", martensite_material_flag),
        state_entry("refine_interface_count", refine_interface_count),
        state_entry("element_set_define_count", element_set_define_count),
        state_entry("solid_node_max", solid_node_max),
        state_entry("debug_flags", debug_flags),
        state_entry("sms_mode", sms_mode),
        state_entry("sms_cluster_count", sms_cluster_count),
        state_entry("stiffness_damping_switch", stiffness_damping_switch),
        state_entry("node_velocity_reset_switch", node_velocity_reset_switch),
        state_entry("pressure_smoothing", pressure_smoothing),
        state_entry("pressure_smoothing_countdown", pressure_smoothing_countdown),
        state_entry("forming_output", forming_output),
        state_entry("gpu_element_switch", gpu_element_switch),
        state_entry("element_energy_gpu", element_energy_gpu),
        state_entry("gpu_element_state_flag", gpu::gpu_element_state_flag),
        state_entry("vaa_switch", vaa_switch),
        state_entry("vaa_flag", vaa_flag),
        state_entry("vaa_count", vaa_count),
        state_entry("springback_monitor", springback_monitor),
        state_entry("runtime_lines_done", runtime_lines_done),
        state_entry("python_sensor_count", python_sensor_count),
        state_entry("fe_sensor_count", fe_sensor_count),
        state_entry("dp_sensor_count", dp_sensor_count),
        state_entry("rebar_sensor_count", rebar_sensor_count),
        state_entry("sph_sensor_count", sph_sensor_count),
        state_entry("air_blast_sensor_count", air_blast_sensor_count),
        state_entry("cfd_sensor_count", cfd_sensor_count),
        state_entry("part_sensor_count", part_sensor_count),
        state_entry("user_collection_count", user_collection_count),
        state_entry("section_count", section_count),
        state_entry("section_request", section_request),
        state_entry("jintegral_count", jintegral_count),
        state_entry("witness_count", witness_count),
        state_entry("particle_tie_count", particle_tie_count),
        state_entry("particle_pair_record_count", particle_pair_record_count),
        // GPU settings (restart_setup may change them from the continuation's commands)
        state_entry("gpu_phase_switches", gpu_phase_switches),
        state_entry("gpu_phase_requests", gpu_phase_requests),
        state_entry("gpu_device", gpu_device),
        state_entry("gpu_priority", gpu_priority),
        state_entry("gpu_settings_extra", gpu_settings_extra),
        // feature set-up results the cycle reads
        state_entry("feature_state.forming_mode", fs.forming_mode),
        state_entry("feature_state.forming_companion", fs.forming_companion),
        state_entry("feature_state.particle_output_mode", fs.particle_output_mode),
        state_entry("feature_state.scale_mass_count", fs.scale_mass_count),
        state_entry("feature_state.trim_count", fs.trim_count),
        state_entry("feature_state.trim_slab_count", fs.trim_slab_count),
        state_entry("feature_state.teleport_count", fs.teleport_count),
        state_entry("feature_state.rigid_damping_count", fs.rigid_damping_count),
        state_entry("feature_state.prescribed_state_count", fs.prescribed_state_count),
        state_entry("feature_state.jet_kind", fs.jet_kind),
        state_entry("feature_state.sph_tie_count", fs.sph_tie_count),
        state_entry("feature_state.joint_count", fs.joint_count),
        state_entry("feature_state.gravity_slots", fs.gravity_slots),
        state_entry("feature_state.particle_load_switch", fs.particle_load_switch),
        state_entry("feature_state.heat_flux_elements", fs.heat_flux_elements),
        state_entry("feature_state.heat_flux_faces", fs.heat_flux_faces),
        state_entry("feature_state.thermal_body_count", fs.thermal_body_count),
        state_entry("thermal_control.step_time", thermal_control.step_time),
        state_entry("thermal_control.critical_step", thermal_control.critical_step),
        state_entry("thermal_control.external_work", thermal_control.external_work),
        state_entry("thermal_control.skipped", thermal_control.skipped),
        state_entry("thermal_control.two_phase", thermal_control.two_phase),
        state_entry("thermal_control.heat_flux_elements", thermal_control.heat_flux_elements),
        state_entry("thermal_control.heat_flux_faces", thermal_control.heat_flux_faces),
        integer_record("thermal_load_counts", thermal_load_counts()),
        state_entry("feature_state.activation_count", fs.activation_count),
        state_entry("activation_record_count", activation_record_count),
        state_entry("feature_state.added_mass_switch", fs.added_mass_switch),
        state_entry("feature_state.spot_weld_points", fs.spot_weld_points),
        state_entry("feature_state.jintegral_count", fs.jintegral_count),
        state_entry("feature_state.regularisation_switch", fs.regularisation_switch),
        state_entry("feature_state.cleanup_count", fs.cleanup_count),
        state_entry("cleanup_command_count", cleanup_command_count),
        state_entry("feature_state.witness_count", fs.witness_count),
        state_entry("feature_state.petrify_count", fs.petrify_count),
        state_entry("feature_state.apollo_count", fs.apollo_count),
        state_entry("feature_state.cfd_particle_interaction_count",
                    fs.cfd_particle_interaction_count),
        state_entry("feature_state.cfd_structure_interaction_count",
                    fs.cfd_structure_interaction_count),
        state_entry("feature_state.reactive_particle_count", fs.reactive_particle_count),
        state_entry("feature_state.damage_map_count", fs.damage_map_count),
        state_entry("feature_state.penetration_relax_count", fs.penetration_relax_count),
        state_entry("feature_state.eigenmode_count", fs.eigenmode_count),
        state_entry("feature_state.radial_deformation_count", fs.radial_deformation_count),
        state_entry("property_counts.merge_ties_flag", pc.merge_ties_flag),
        state_entry("property_counts.contact_activity", pc.contact_activity),
        state_entry("property_counts.damage_copy_request", pc.damage_copy_request),
        state_entry("property_counts.node_curve_length", pc.node_curve_length),
        state_entry("property_counts.sensor_output_ints", pc.sensor_output_ints),
    };
}

} // namespace

// Hands out a view of the one table, so code that walks the entries for saving and code that walks
// them for reading sees the same variables in the same order and cannot drift apart. The view
// stays valid until the static objects are destroyed at the end of the program, and calling again
// costs next to nothing. It shows which variables belong to the state; their values are whatever
// they are when the caller gets to them.
std::span<const RunStateEntry> run_state_entries() {
    // Built at the first call and not at program start, so it does not depend on the order in
    // which the modules initialize their own globals. The language runs this initialization once,
    // even if two threads arrive together. Entries describe places in memory, so a listed variable
    // must not move after the first call: an element of a vector that grows later would leave its
    // entry pointing at freed memory. The const keeps the table from growing, which would
    // invalidate the views already handed out.
    static const std::vector<RunStateEntry> table = build_table();
    // The vector converts to a span, that is a pointer and a length, so no entry is copied. This
    // is sound only because the table is static; with an ordinary local vector the view would
    // point at memory released on return.
    return table;
}

} // namespace tervane
