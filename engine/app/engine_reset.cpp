#include "app/engine_reset.hpp"

#include "app/model_data_intrinsics.hpp"
#include "app/run_state_table.hpp"
#include "app/solver_run.hpp"
#include "app/time_loop.hpp"
#include "build/feature_steps.hpp"
#include "build/model_build.hpp"
#include "build/property_phases.hpp"
#include "app/run_control.hpp"
#include "components/component_distribution.hpp"
#include "components/components.hpp"
#include "mesh/trim_holes.hpp"
#include "mesh/trim_lines.hpp"
#include "mesh/trim_slab.hpp"
#include "mesh/refine_mesh.hpp"
#include "connectors/dampers.hpp"
#include "connectors/joints.hpp"
#include "connectors/merge_guard.hpp"
#include "connectors/merges.hpp"
#include "contact/contact.hpp"
#include "connectors/rigid_bodies.hpp"
#include "connectors/bonds.hpp"
#include "connectors/springs.hpp"
#include "core/attn_log.hpp"
#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "core/gpu_errors.hpp"
#include "core/gpu_solver_entry.hpp"
#include "core/io_units.hpp"
#include "core/large_blocks.hpp"
#include "core/material_type_facts.hpp"
#include "core/progress.hpp"
#include "core/messages.hpp"
#include "core/pools.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "core/timers.hpp"
#include "core/units.hpp"
#include "elements/erosion.hpp"
#include "elements/external_faces.hpp"
#include "elements/node_normals.hpp"
#include "elements/solid_families.hpp"
#include "elements/solid_force_gather.hpp"
#include "elements/solid_phases.hpp"
#include "elements/thickness_measure.hpp"
#include "fracture/fragment_cleanup.hpp"
#include "fracture/element_activation.hpp"
#include "fracture/element_cleanup.hpp"
#include "fracture/order_constraints.hpp"
#include "fracture/split_run.hpp"
#include "gpu/cfd_host_run.hpp"
#include "gpu/gpu_entries.hpp"
#include "gpu/particle_contact_run.hpp"
#include "gpu/particle_host_dynamics.hpp"
#include "gpu/particle_state_send.hpp"
#include "functions/expression_parser.hpp"
#include "functions/function_eval.hpp"
#include "functions/function_table.hpp"
#include "functions/inline_expressions.hpp"
#include "functions/parameters.hpp"
#include "functions/python_functions.hpp"
#include "functions/random_generator.hpp"
#include "input/parser_bridge.hpp"
#include "input_parser/binary_mesh.hpp"
#include "input/binary_store.hpp"
#include "input/command_parameters.hpp"
#include "input/command_records.hpp"
#include "input/directives.hpp"
#include "input/field_reader.hpp"
#include "input/keyword_hooks.hpp"
#include "input/keyword_reader.hpp"
#include "input/keyword_table.hpp"
#include "input_parser/parser_hooks.hpp"
#include "input/objects.hpp"
#include "input/prepass.hpp"
#include "input/prepass_collections.hpp"
#include "input/python_code.hpp"
#include "loads/bc_motion.hpp"
#include "loads/face_loads.hpp"
#include "loads/point_loads.hpp"
#include "loads/petrify.hpp"
#include "loads/radial_deformation.hpp"
#include "loads/smoothing.hpp"
#include "loads/teleport.hpp"
#include "thermal/thermal.hpp"
#include "materials/damage.hpp"
#include "materials/mat_lee_tarver.hpp"
#include "materials/material_init.hpp"
#include "materials/material_properties.hpp"
#include "materials/material_registry.hpp"
#include "materials/regularization.hpp"
#include "materials/user_material_host.hpp"
#include "mesh/smooth_mesh.hpp"
#include "model/curve_input.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/solid_families.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_tables.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"
#include "model/grid_maps.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/output_selections.hpp"
#include "model/parts.hpp"
#include "model/paths.hpp"
#include "model/restart_parts.hpp"
#include "model/run_settings.hpp"
#include "model/sets.hpp"
#include "model/geometries.hpp"
#include "model/part_id_change.hpp"
#include "model/shape_value_tables.hpp"
#include "model/smallest_steps.hpp"
#include "model/tables.hpp"
#include "output/binary_include.hpp"
#include "platform/gpu_runtime.hpp"
#include "particles/battery_elements.hpp"
#include "particles/particle_domain.hpp"
#include "particles/particle_ties.hpp"
#include "particles/pdomain_run.hpp"
#include "particles/sph_jet.hpp"
#include "output/output_sensors.hpp"
#include "particles/e2s_convert.hpp"
#include "particles/e2s_resync.hpp"
#include "particles/pressure_smoothing.hpp"
#include "cfd/blast_1d.hpp"
#include "cfd/cfd_domain.hpp"
#include "output/bout_writer.hpp"
#include "output/continuation_database.hpp"
#include "output/result_output.hpp"
#include "output/result_state_entry.hpp"
#include "output/result_text_files.hpp"
#include "output/result_text_output.hpp"
#include "output/runtime_commands.hpp"
#include "output/springback_monitor.hpp"
#include "python/python_modes.hpp"
#include "loads/load_standins.hpp"
#include "solver/added_mass.hpp"
#include "solver/damping.hpp"
#include "solver/frequency_cutoff.hpp"
#include "solver/energy_account.hpp"
#include "solver/nodal_update.hpp"
#include "solver/sms.hpp"
#include "solver/sms_variants.hpp"
#include "solver/time_step.hpp"
#include "shells/shell_forces.hpp"
#include "shells/shell_junctions.hpp"
#include "shells/shell_time_step.hpp"
#include "shells/rebar_run.hpp"
#include "shells/rebar_setup.hpp"
#include "vaa/vaa_commands.hpp"
#include "vaa/vaa_trajectory.hpp"

#include <algorithm>

namespace tervane {

namespace {

// Where lower layers call up: each higher layer's routine goes into its slot.
// The rigid bodies' kinetic energy of the step and the work done on them.
void rigid_energy_receive(double kinetic, double work) {
    energy_account.rigid_kinetic = kinetic;
    energy_account.external_work += work;
}

// The springs' energies of the cycle; the damping losses add up over the run.
void spring_energy_receive(double elastic, double kinetic, double dissipated) {
    energy_account.spring_elastic = elastic;
    energy_account.spring_kinetic = kinetic;
    energy_account.spring_dissipated += dissipated;
}

// The joints' energies and stable step of the cycle.
void joint_totals_receive(double elastic, double dissipated, double step) {
    energy_account.joint_elastic = elastic;
    energy_account.joint_dissipated = dissipated;
    step_bounds.rigid_joint = step;
}

// The dampers' energies of the cycle.
void smoothing_energy_receive(double removed) {
    energy_account.damping_dissipated += removed;
}

void damper_energy_receive(double elastic, double dissipated) {
    energy_account.damper_elastic = elastic;
    energy_account.damper_dissipated = dissipated;
}

// The cohesive forces' work of the cycle on opening split faces.
void split_dissipation_receive(double energy) {
    energy_account.fracture_dissipated += energy;
}

// The glue and spot weld energies: elastic now, dissipated over the run.
void bond_energy_receive(double glue_elastic, double glue_dissipated, double weld_elastic,
                         double weld_dissipated) {
    energy_account.glue_elastic = glue_elastic;
    energy_account.glue_dissipated = glue_dissipated;
    energy_account.spot_weld_elastic = weld_elastic;
    energy_account.spot_weld_dissipated = weld_dissipated;
}

// What binary includes of an earlier run hold of particle data, from their header pass.
PdomainLoadedData pdomain_loaded_data() {
    PdomainLoadedData d;
    if (binary_include_read(12, -1) == -1) return d;
    const ParticleIncludeCounts& c = particle_include_counts;
    d.present = true;
    d.kinds = c.groups;
    d.sph_records = c.sph_records;
    d.records = c.subdomains_a + c.subdomains_b;
    return d;
}

// The VAA sub-commands as the newer parser holds them: its counts, and one instance copied
// out of the bridge buffer before the next load overwrites it.
std::int32_t vaa_parsed_count(std::int32_t kind) {
    if (kind < 1 || kind > kParserKinds) return 0;
    return parsed_instance_count[static_cast<std::size_t>(kind - 1)];
}

void vaa_parsed_load(std::int32_t kind, std::int32_t instance, VaaParsedInstance& out) {
    std::int32_t status = 2;
    parser_command_load(kind, instance, status);
    out.status = status;
    if (status != 0) return;
    const ParsedCommandBuffer& b = parsed_command;
    out.title = b.title;
    out.ints_allocated = b.ints != nullptr;
    if (out.ints_allocated) out.ints.assign(b.ints, b.ints + std::max(b.int_count, 0));
    out.reals_allocated = b.reals != nullptr;
    if (out.reals_allocated) out.reals.assign(b.reals, b.reals + std::max(b.real_count, 0));
}

void callbacks_install() {
    platform::host_device_blocks_install({large_block_map, large_block_unmap});
    vaa_parser_bridge = {vaa_parsed_count, vaa_parsed_load};
    pdomain_loaded_reader_install(pdomain_loaded_data);
    pdomain_data_pass_install([](std::int32_t m) { return binary_include_read(12, m); });
    gpu::gpu_final_output_install(result_output_final_);
    user_material_registration_set(user_material_register);
    result_unit_namer_install(result_unit_file);
    rigid_energy_sink_set(rigid_energy_receive);
    spring_energy_sink_set(spring_energy_receive);
    joint_totals_sink_set(joint_totals_receive);
    damper_energy_sink_set(damper_energy_receive);
    element_smoothing_energy_sink_set(smoothing_energy_receive);
    split_dissipation_sink_set(split_dissipation_receive);
    bond_energy_sink_set(bond_energy_receive);
    function_services_install();
    command_line_locator_install(command_data_line_locate);
    eval_services.model_data = model_data_intrinsic;
    material_type_facts_install(material_registry_facts);
    run_state_table_install(run_state_entries);
    smp_loop_end_install(erosion_marks_commit);
    mass_damping_forces_install(mass_damping_forces_apply);
    particle_damping_install(particle_damping);
    particle_device_routines_install(
        {gpu::particle_device_hand_over, gpu::gpu_run_particles_, gpu::gpu_release_particles_,
         gpu::particle_host_dynamics_reset,
         gpu::particle_device_contact_takes, gpu::particle_device_contact,
         gpu::particle_device_contact_reset});
    cfd_device_routines_install({gpu::cfd_host_advance, gpu::cfd_host_advance_reset,
                                 gpu::cfd_host_takes_sph, gpu::cfd_host_sph_coupling});
    e2s_sensor_routines_install({sensor_sph_convert, sensor_particle_ids_set});
    particle_send_install(gpu::particle_state_send);
    distribution_run_control_install({install_console_handler_, command_file_poll});
    vaa_run_control_install(command_file_poll);
    vaa_device_run_install(nullptr);
    SolidShapeRoutine shapes[kSolidFamilyCount];
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
        shapes[t - 1] = solid_kernels(t).shape;
    solid_shape_routines_install(shapes);
    rebar_step_hook_install([](std::int32_t truss, double& dt) {
        if (frequency_cutoff_count() > 0) frequency_cutoff_element_dt(truss, dt);
    });
    // Keywords the newer parser's schema lacks are left to the classic reader when it reads
    // them (with a valid sub-type where its family has one).
    input_parser::classic_keyword_check_install([](std::string_view name) {
        const KeywordMatch m = keyword_find("*" + std::string(name));
        return m.code != 0 && m.valid;
    });
    python_services_install();
    SphJetCurveWriter jet_files;
    jet_files.remove = bout_remove_;
    jet_files.create = bout_create_;
    jet_files.add_attribute = bout_add_attribute_;
    jet_files.append = bout_append_;
    jet_files.begin_time_block = bout_begin_time_block_;
    jet_files.begin_id_block = bout_begin_id_block_;
    jet_files.end_time_block = bout_end_time_block_;
    sph_jet_curve_writer_install(jet_files);
    Blast1dCurveWriter blast_files;
    blast_files.remove = bout_remove_;
    blast_files.create = bout_create_;
    blast_files.add_attribute = bout_add_attribute_;
    blast_files.append = bout_append_;
    blast_files.begin_time_block = bout_begin_time_block_;
    blast_files.begin_id_block = bout_begin_id_block_;
    blast_files.end_time_block = bout_end_time_block_;
    blast_1d_curve_writer_install(blast_files);
}

} // namespace

// Stays on purpose: the program start from which the timers count, the thread that waits for
// the console signals (started once per process), the thread that counts as the main one for
// messages, the locks, the tables that are filled once from constants (the rule tables of
// the node normals, the point derivatives of the linear solids, the array-name index, the
// phase names, the contour histories, the material registry), the growth counters of the pools
// (a guard compares two readings, so they only ever count up) and the scratch buffers that carry
// nothing from one call to the next.
void engine_reset() {
    engine_reset(PoolStorage::release);
}

void engine_reset(PoolStorage pools) {
    // What holds open files, devices or memory goes first, while the units and pools it refers
    // to still exist: the worker threads, the result database, the curve files, the
    // eroded-element list, the GPU solver and the suspicious-parameter log; then every
    // remaining unit and the pools.
    smp_reset();
    result_database_release();
    bout_close_all_();
    erosion_reset();
    thickness_measure_reset();
    solver_run_reset();
    add_mass_reset();
    damping_reset();
    frequency_cutoff_reset();
    gpu::gpu_solver_reset();
    attn_log_close();
    io::unit_close_all();
    io::unit_write_failure_reset();
    if (pools == PoolStorage::keep)
        pools_clear();
    else
        pools_reset();

    // core
    run_state_reset();
    run_phase_reset();
    run_control_reset();
    msg_state_reset();
    echo_reset();
    result_file_names_reset();
    units_reset();
    timers_reset();
    command_records_clear();

    // functions
    function_eval_reset();
    function_table_reset();
    expression_state_reset();
    inline_expressions_reset();
    parameters_reset();
    py_functions_reset();
    random_generator_reset();

    // input
    prepass_state_reset();
    objects_reset();
    command_records_reset();
    parm_declarations_clear();
    repeat_table_reset();
    field_reader_reset();
    curve_quantities_reset();
    keyword_reader_reset();
    parser_bridge_reset();
    bin_mesh_clear_();
    TBM::releaseBuffers();
    prepass_collections_reset();
    py_code_reset();
    bindata_clear_();
    binary_include_reset();
    pdomain_reset();
    pdomain_run_reset();
    particle_ties_reset();
    sph_jet_reset();
    battery_elements_reset();
    pressure_smoothing_reset();
    e2s_resync_reset();
    fragment_cleanup_reset();

    // model
    curve_input_reset();
    curve_table_reset();
    tables_reset();
    grid_maps_reset();
    paths_reset();
    id_map_counts_reset();
    model_counts_reset();
    feature_counts_reset();
    run_settings_reset();
    gpu_settings_reset();
    cfd_domain_reset();
    material_type_table_reset();
    element_tables_reset();
    element_accessors_reset();
    sms_reset();
    sms_variants_reset();
    element_connectivity_reset();
    ip_state_reset();
    faces_reset();
    smooth_mesh_reset();
    parts_reset();
    restart_parts_reset();
    sets_reset();
    geometries_reset();
    part_id_change_reset();
    output_selections_reset();
    smallest_steps_reset();
    shape_value_tables_reset();

    // elements
    external_faces_reset();
    node_normals_reset();
    solid_phases_reset();
    solid_force_gather_reset();
    shell_forces_reset();
    shell_junction_reset();
    shell_time_step_reset();
    rebar_state_reset();
    rebar_run_reset();

    // materials
    damage_formulas_reset();
    material_init_reset();
    material_properties_reset();
    regularization_reset();
    user_material_host_reset();
    lee_tarver_reset();

    // build
    model_build_reset();
    property_phases_reset();
    feature_state_reset();

    // connectors
    rigid_bodies_reset();
    springs_reset();
    merges_reset();
    bonds_reset();
    contact_reset();
    merge_guard_reset();

    // components
    components_reset();
    trim_holes_reset();
    trim_slab_reset();
    trim_lines_reset();
    refine_mesh_reset();

    // loads
    bc_motion_reset();
    face_loads_reset();
    point_loads_reset();
    teleport_reset();
    petrify_reset();
    radial_deformation_reset();
    thermal_reset();

    // solver
    energy_account_reset();
    nodal_update_reset();
    order_constraints_reset();
    split_run_reset();
    element_activation_reset();
    element_cleanup_reset();
    time_step_reset();

    // output
    result_output_reset();
    continuation_database_reset();
    result_text_output_reset();
    runtime_commands_reset();
    springback_monitor_reset();

    // python
    py_layer_reset();

    // app
    time_loop_reset();
    driver_state = DriverState{};

    callbacks_install();
}

} // namespace tervane
