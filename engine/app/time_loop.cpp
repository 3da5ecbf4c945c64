#include "solver/element_phases.hpp"
#include "app/time_loop.hpp"

#include "cfd/blast_1d.hpp"
#include "cfd/blast_export_file.hpp"
#include "cfd/cfd_sph_coupling.hpp"
#include "cfd/cfd_standins.hpp"
#include "cfd/cfd_step.hpp"
#include "cfd/detonation.hpp"
#include "cfd/powder_burn.hpp"
#include "connectors/bonds.hpp"
#include "connectors/merge_failure.hpp"
#include "connectors/dampers.hpp"
#include "connectors/joints.hpp"
#include "connectors/rigid_bodies.hpp"
#include "connectors/springs.hpp"
#include "connectors/spr.hpp"
#include "contact/contact.hpp"
#include "contact/contact_gpu.hpp"
#include "contact/penetration_relax.hpp"
#include "contact/rigid_shapes.hpp"
#include "elements/free_flags.hpp"
#include "fracture/element_activation.hpp"
#include "fracture/element_cleanup.hpp"
#include "fracture/fragment_analysis.hpp"
#include "fracture/split_run.hpp"
#include "mesh/trim_lines.hpp"
#include "mesh/trim_slab.hpp"
#include "loads/bc_motion.hpp"
#include "loads/external_forces.hpp"
#include "loads/load_standins.hpp"
#include "loads/petrify.hpp"
#include "loads/teleport.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"
#include "model/coordinate_systems.hpp"
#include "model/element_set_define.hpp"
#include "model/geometries.hpp"
#include "output/cfd_face_data.hpp"
#include "output/runtime_commands.hpp"
#include "output/springback_monitor.hpp"
#include "output/keyword_exports.hpp"
#include "model/output_selections.hpp"
#include "output/damage_maps.hpp"
#include "output/eigenmodes.hpp"
#include "output/python_sensors.hpp"
#include "particles/e2s_resync.hpp"
#include "particles/particle_ties.hpp"
#include "particles/pdomain_run.hpp"
#include "shells/shell_forces.hpp"
#include "shells/shell_hinges.hpp"
#include "shells/shell_materials.hpp"
#include "shells/shell_junctions.hpp"
#include "shells/rebar_run.hpp"
#include "solver/added_mass.hpp"
#include "thermal/thermal.hpp"
#include "app/run_control.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/timers.hpp"
#include "app/timing_report.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "elements/element_sizes.hpp"
#include "elements/external_faces.hpp"
#include "elements/node_flags.hpp"
#include "elements/node_normals.hpp"
#include "elements/solid_phases.hpp"
#include "solver/nodal_update.hpp"
#include "solver/time_step.hpp"
#include "core/gpu_solver_entry.hpp"
#include "elements/erosion.hpp"
#include "materials/stress_update.hpp"
#include "model/curves.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"
#include "core/run_phase.hpp"
#include "model/run_settings.hpp"
#include "output/bout_writer.hpp"
#include "output/result_output.hpp"
#include "output/result_state_entry.hpp"
#include "output/result_text_output.hpp"
#include "output/result_text_files.hpp"
#include "python/python_modes.hpp"

#include <cmath>
#include <iostream>

namespace tervane {

PreviousCycle previous_cycle;
std::int32_t cycle_count = 0;

namespace {

// Per-cycle markers that the phases of other features keep: the largest coordinate change of
// the cycle, the contact-force marker and the erosion marker.
double cycle_max_displacement = 0.0;
std::int32_t contact_force_marker = 0;
std::int32_t erosion_marker = 0;

float contact_seconds = 0.0f;

double curve_at(std::int32_t n, double x) { return curve_value(n, x); }

void take_previous() {
    previous_cycle =
        PreviousCycle{time_data[kTimeStep], time_data[kCurrentTime], time_data[kEndTime]};
}

void console_and_echo(const std::string& line) {
    std::cout << line << '\n';
    std::cout.flush();
    if (echo_enabled != 0) {
        echo_write_line(line);
        io::unit_flush(kEchoUnit);
    }
}

void interval_counters() {
    const auto& td = time_data;
    if (output_intervals_lower()) {
        if (vaa_switch == 0)
            console_and_echo(" Time, dt:" + ffmt::ld_real(td[kCurrentTime]) +
                             ffmt::ld_real(td[kTimeStep]));
        time_to_complete_update();
    }
}

void start() {
    auto& td = time_data;
    if (continuation_run == 0) {
        // A continued run goes on counting its states and dump slots from the database.
        output_count = 0;
        dump_index = 0;
        td[kCurrentTime] = time_start;
        td[kPreviousStep] = td[kTimeStep] = 1.0e-20;
        td[kPlasticWork] = 0.0;
        time_step_start();
        td[kErodedMass] = 0.0;
        element_activation_update();
        // The one-dimensional blasts run to their end before the first cycle, which starts
        // at the time the last one reached.
        for (std::int32_t k = 1; k <= blast_1d_count; ++k)
            cfd_blast_1d_step(k);
    } else {
        // The dump was written inside a bracket: show the soft-inactive elements again.
        element_activation_set_status(2);
    }
    bnfo_close();
    const RunSettings& rs = run_settings;
    if (rs.global_output_function != 0)
        td[kStateInterval] = curve_at(rs.global_output_function, td[kCurrentTime]);
    if (rs.ascii_output_function != 0)
        td[kTextInterval] = curve_at(rs.ascii_output_function, td[kCurrentTime]);
    if (continuation_run == 0) {
        // A continued run keeps its output schedule, output request and cycle counters as the
        // database saved them: re-arming them would write an extra state at the restart and
        // shift every later output and the phases that run every few cycles.
        td[kSinceState] = td[kStateInterval];
        td[kSinceText] = td[kTextInterval];
        td[kSinceDump] = 0.0;
        run_control.output = 1;
        cycle_count = 0;
        cycle_counter = 0;
        phase_run_counter = 10;
        take_previous();
    }
    run_control.dump = run_control.timing = run_control.flush = run_control.terminate = 0;
    // The bodies of a continued run stand where the dump left them: the start-up update would
    // move them and their nodes one step further than the uninterrupted run.
    if (continuation_run == 0) rigid_body_update(1);
    add_mass_update(1);
    install_console_handler_();
    part_step_reset();
    curve_update_all();
}

void cycle() {
    auto& td = time_data;
    const auto& gpu = gpu_phase_switches;
    timer_start_(kTimerCycle);
    cycle_max_displacement = 0.0;
    runtime_commands();
    csys_update(1);
    command_file_poll();
    result_units_flush(run_control.flush);
    // A text result file that could not be written stops the run now, not hours later.
    if (io::unit_write_failed()) program_exit_(1);
    contact_force_marker = 0;

    timer_start_(kTimerStrains);
    if ((gpu[kGpuTimeIntegration] > 0 || gpu[kGpuElements] > 0 || gpu[kGpuParticles] > 0 ||
         gpu[kGpuContact] > 0) &&
        node_total > 0) {
        // The GPU node upload belongs to the GPU host, which runs no phase on these machines.
    }
    timer_stop_(kTimerStrains);
    rebar_contact();
    contact_added_mass = 0;
    // Particle domains have no device module yet: only the contact phase can take the device
    // set-up.
    contact_setup_cycle(gpu[kGpuContact] > 0, false);
    c_contact_(contact_extra_tasks, contact_count);
    solid_strains_rotations();
    shell_edge_angles(0);
    solid_strains_post();
    element_activation_set_status(1);
    thermal_step();
    element_activation_set_status(2);
    erosion_marker = 0;
    stress_update();
    shell_stress_update();
    damage_mapping_apply(0);
    trim_lines_update();
    solid_forces();
    element_activation_set_status(1);
    external_forces();
    cfd_step(1);
    merge_forces(2);
    joint_forces();
    spr_forces();
    damper_forces();
    c_contact_wait_(contact_extra_tasks, contact_count, contact_seconds);
    msg_stop_if_requested();
    timer_add_(kTimerContact, contact_seconds);
    contact_seconds = 0.0f;
    rigid_shape_contact();
    thermal_contact();
    trim_slab_update();
    element_activation_set_status(2);

    if (td[kCurrentTime] == time_start &&
        (check_switches[kCheckStartState] == 1 || check_mask == 0)) {
        element_activation_set_status(1);
        result_output(1);
        element_activation_set_status(2);
    }
    if (check_mask > 0) program_exit_(0);

    result_text_output();
    external_faces_update(0);
    if (run_control.terminate != 1) {
        element_sizes_update_before_step();
        time_step();
    } else {
        element_sizes_update();
    }
    element_activation_set_status(1);

    timer_start_(kTimerInternalForces);
    shell_forces();
    timer_stop_(kTimerInternalForces);

    timer_start_(kTimerMisc);
    powder_burn_step(1);
    if (mesh_changed > 0) node_flags_update();
    rebar_forces();
    if (pdomain_step_switch != 0) {
        gpu_resync_send_pending(); // particles converted since the stress update's re-sync
        timer_stop_(kTimerMisc);
        pdomain_step();
        timer_start_(kTimerMisc);
    }
    // After the particle step's last use of the SPH arrays in the cycle.
    cfd_sph_coupling_step();
    spring_forces();
    shell_junction_bending(0);
    pdomain_merge_forces(1);
    glue_line_forces();
    glue_surface_forces();
    spot_weld_forces();
    bc_motion_apply(1);
    element_activation_set_status(2);
    if (mesh_changed > 0) {
        node_flags_update();
        node_free_flags();
        crack_tip_history_update();
        split_node_normals();
        mesh_changed = -1;
    } else if (mesh_changed == -1) {
        mesh_changed = 0;
    }
    if (contact_update_request == 1) {
        erosion_active = 1;
        contact_update_request = 0;
    }
    add_mass_update(1);
    timer_stop_(kTimerMisc);

    accelerations();
    rigid_body_update(0);

    timer_start_(kTimerMisc);
    powder_burn_step(2);
    petrify_update();
    add_mass_update(2);
    bc_motion_apply(2);
    bc_teleport_update();
    springback_monitor_update();
    timer_stop_(kTimerMisc);

    time_integration_step();
    csys_update(2);
    merge_forces(1);
    node_normals_update();

    timer_start_(kTimerMisc);
    if (python_sensor_count > 0) python_sensor_update();
    interval_counters();
    curve_step_flags_reset();
    time_advance();
    geometry_step_reset();
    ++cycle_count;
    ++cycle_counter;
    element_activation_update();
    element_cleanup_update();
    take_previous();
    if (detonation_trigger_count > 0) detonation_trigger();
    if (run_settings.termination_function != 0 &&
        curve_at(run_settings.termination_function, td[kCurrentTime]) > 0.0)
        run_control.terminate = 1;
    if (std::isnan(td[kPlasticWork])) {
        msg_context_set(0, 0, 0, 0);
        msg_error(0, 0, 0, 0, 101, 1);
    }
    timer_stop_(kTimerMisc);
    eigenmode_accumulate();

    element_activation_set_status(1);
    result_output(0);
    element_activation_set_status(2);
    if (run_control.timing == 1) {
        timing_report();
        run_control.timing = 0;
    }
    timer_stop_(kTimerCycle);
}

void finish() {
    if (cfd_face_export != 0) cfd_face_data_export();
    remesh_box_export();
    contact_relax_export();
    if (vaa_switch == 0) {
        std::cout << " Termination at time " << ffmt::ld_real(time_data[kCurrentTime]) << '\n';
        if (echo_enabled != 0) {
            echo_write_line(" Termination at time " + ffmt::ld_real(time_data[kCurrentTime]));
            io::unit_flush(kEchoUnit);
        }
    }
    std::cout.flush();
    damage_map_export();
    if (blast_export != 0) blast_export_write();
    if (element_set_define_count > 0) element_set_define_export();
    timing_report();
    gpu::gpu_solver_destroy_();
    if (motion_node_count > 0) bc_motion_node_export_write();
    timers_free_();
    if (echo_enabled != 0) io::unit_flush(kEchoUnit);
    bout_close_all_();
    py_finalize_();
}

} // namespace

void time_advance() {
    auto& td = time_data;
    const double t_end = td[kEndTime];
    if (td[kCurrentTime] >= t_end && springback_monitor == 0) {
        run_control.terminate = 1;
        return;
    }
    double dt = td[kTimeStep];
    // A springback phase runs past the termination time until its monitor lets the run end:
    // the last step still lands on t_end, where the phase starts, and time goes on from there.
    if (springback_monitor != 0 && td[kCurrentTime] >= t_end) {
        td[kCurrentTime] += dt;
    } else if (td[kCurrentTime] + dt > t_end || 0.01 * dt > (t_end - td[kCurrentTime]) - dt) {
        dt = t_end - td[kCurrentTime];
        td[kCurrentTime] = t_end;
        if (dt == 0.0) dt = 1.0e-20;
        td[kTimeStep] = dt;
        if (springback_monitor == 0) run_control.terminate = 1;
    } else {
        td[kCurrentTime] += dt;
    }
    part_step_reset();
    curve_update_all();
    td[kSinceState] += dt;
    td[kSinceText] += dt;
    td[kSinceDump] += dt;
    if (t_end <= td[kCurrentTime] + 2.0 * dt) td[kSinceText] = td[kTextInterval];
    part_accumulators_reset();
    // The fragments belong to the state that the output driver writes at the end of this cycle.
    fragments_update(output_cycle_due() &&
                     !(benchmark_run == 1 && text::trim_right(output_folder).empty()));
    const RunSettings& rs = run_settings;
    if (rs.global_output_function != 0)
        td[kStateInterval] = curve_at(rs.global_output_function, td[kCurrentTime]);
    if (rs.ascii_output_function != 0)
        td[kTextInterval] = curve_at(rs.ascii_output_function, td[kCurrentTime]);
    if (rs.dump_output_function != 0) {
        if (curve_at(rs.dump_output_function, td[kCurrentTime]) > 0.0)
            run_control.dump = 1;
        else
            td[kDumpInterval] = 1.0e20;
    }
}

void time_loop() {
    start();
    while (run_control.terminate == 0) cycle();
    result_state_wait();
    // After the run's own last state, text lines and dump.
    eigenmode_animate();
    finish();
}

void time_loop_reset() {
    previous_cycle = PreviousCycle{};
    cycle_count = 0;
    contact_seconds = 0.0f;
}

} // namespace tervane
