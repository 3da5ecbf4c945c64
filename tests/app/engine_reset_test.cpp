// The engine-wide reset: whatever a run or a test left in any layer, engine_reset puts back to
// the start value, releases files and memory, and installs the callbacks of the higher layers.

#include "app/engine_reset.hpp"
#include "app/solver_run.hpp"
#include "app/time_loop.hpp"
#include "build/feature_steps.hpp"
#include "build/model_build.hpp"
#include "build/property_phases.hpp"
#include "components/components.hpp"
#include "connectors/merges.hpp"
#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/gpu_element_data.hpp"
#include "core/gpu_solver_entry.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/progress.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "core/units.hpp"
#include "elements/erosion.hpp"
#include "elements/external_faces.hpp"
#include "elements/solid_phases.hpp"
#include "functions/expression_parser.hpp"
#include "functions/function_eval.hpp"
#include "functions/function_table.hpp"
#include "functions/inline_expressions.hpp"
#include "functions/parameters.hpp"
#include "functions/python_functions.hpp"
#include "functions/random_generator.hpp"
#include "input/binary_store.hpp"
#include "input/command_records.hpp"
#include "input/directives.hpp"
#include "input/field_reader.hpp"
#include "input/keyword_reader.hpp"
#include "input/prepass.hpp"
#include "input/prepass_collections.hpp"
#include "input/python_code.hpp"
#include "materials/damage.hpp"
#include "materials/material_init.hpp"
#include "materials/material_properties.hpp"
#include "materials/property_records.hpp"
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
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/output_selections.hpp"
#include "model/parts.hpp"
#include "model/paths.hpp"
#include "model/restart_parts.hpp"
#include "model/run_settings.hpp"
#include "model/sets.hpp"
#include "model/shape_value_tables.hpp"
#include "model/smallest_steps.hpp"
#include "model/tables.hpp"
#include "output/bout_writer.hpp"
#include "output/result_output.hpp"
#include "output/result_text_output.hpp"
#include "python/python_modes.hpp"
#include "solver/energy_account.hpp"
#include "solver/nodal_update.hpp"
#include "solver/time_step.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tervane;

namespace {

// One piece of run-wide state: how a run leaves it changed, and whether it is at its start.
struct Case {
    // Names the case in the failure messages; all cases run inside one test, so nothing else would
    // tell them apart.
    const char* what;
    // Must change at least one value that at_start looks at, or the test reports that the setting
    // changed nothing.
    std::function<void()> set;
    // Called three times: after a first reset, after all the settings, and after the reset under
    // test. Some of these checks act on the state they probe, for example by drawing a random
    // number or writing a log entry, so they are not free to be repeated at will.
    std::function<bool()> at_start;
};

// Filled in by the test before the cases are checked. It is a global, so the lambda that compares
// with it needs no capture and sees the value current at the time of the call.
double unseeded_first_draw = 0.0;
int solvers_destroyed = 0;
// Only its address is used, as a non-null handle for the GPU solver; the destroy function handed
// over with it just counts its calls.
int solver_token = 0;

// Empty functions with the signatures of the hooks. What matters is that their addresses differ
// from the start values, which are null or the built-in formula.
void no_erosion(std::int32_t, std::int32_t, std::int32_t) {}
void no_damage(DamagePoint&) {}
void no_frame(std::int32_t, std::int32_t, std::int32_t, double*) {}

// Builds the list in the order of the layers, from core up to app. The lambdas copy the paths they
// need, because the local strings are gone when the cases run. To cover a new piece of state, add
// a case whose setting differs from its start value; note that some starts are not zero.
std::vector<Case> cases(const std::string& dir) {
    const std::string unit_path = dir + "/unit77.txt";
    const std::string attn_path = dir + "/tervane.attn";
    return {
        // core
        {"pools", [] { db_resize(ip_node_coord, 0, 30); },
         [] { return room(ip_node_coord) == 0 && pool_r.data == nullptr && offset(ip_rend) == 1; }},
        {"io units", [unit_path] { io::unit_open(77, unit_path, io::OpenMode::Replace); },
         [] { return io::unit_file(77) == nullptr; }},
        {"suspicious-parameter log", [attn_path] { attn_log_open(attn_path, "1", "1"); },
         [attn_path] {
             // The log is probed from outside: delete its file, write one entry, and see whether
             // the file comes back. An open log creates it again, while a closed one leaves
             // nothing behind.
             std::filesystem::remove(attn_path);
             attn_begin(1);
             attn_add_string("note", "probe");
             attn_end();
             return !std::filesystem::exists(attn_path);
         }},
        {"run state",
         [] {
             // One array entry stands for the whole of keyword_counts here, as with the other
             // tables below.
             check_mask = 3;
             benchmark_run = 1;
             keyword_counts[4] = 2;
             output_folder = "elsewhere";
         },
         [] {
             return check_mask == 0 && benchmark_run == 0 && keyword_counts[4] == 0 &&
                    output_folder.empty();
         }},
        {"run phase and time_data",
         [] {
             // The start value is -1, so 0 is already a change; a reset that merely zeroed
             // everything would fail this case.
             data_phase = 0;
             time_data[kCurrentTime] = 1.5;
             time_data[kTimeStep] = 1.0e-6;
         },
         [] { return data_phase == -1 && time_data[kCurrentTime] == 0.0 && time_data[kTimeStep] == 0.0; }},
        {"run control", [] { run_control.terminate = 1; },
         [] { return run_control.terminate == 0; }},
        {"messages",
         [] {
             error_level = 2;
             message_context.keyword = 5;
         },
         [] { return error_level == 0 && message_context.keyword == 0; }},
        {"echo switches",
         [] {
             // The echo starts enabled and not muted, so both switches are turned the other way.
             echo_enabled = 0;
             echo_muted = 1;
         },
         [] { return echo_enabled == 1 && echo_muted == 0; }},
        {"output file names",
         [] {
             // The folder must be set before result_file_names is called, since the names are
             // built from it. After a reset the echo file is plain tervane.info again, with no
             // folder in front.
             output_folder = "results";
             result_file_names();
         },
         [] {
             return output_file_path(OutputFile::EchoFile) == "tervane.info" &&
                    output_folder_length == 0;
         }},
        {"unit system",
         [] {
             current_unit_system = 2;
             unit_systems_init();
             convert_from_system = 4;
         },
         [] {
             // Unit system 0 has to be selected, but the factor table must be filled: row 1 begins
             // with a nonzero factor. A reset therefore has to rebuild the table as well as clear
             // the selection.
             return current_unit_system == 0 && unit_name_mass.empty() &&
                    convert_from_system == 0 && current_unit_factors == unit_factor_table[0] &&
                    unit_factor_table[1][0] != 0.0;
         }},
        {"timers",
         [] {
             // The timers need their init call before an add has a result. After a reset they are
             // back before that call, so the check expects an add of 1.0 to return 0. Timer
             // numbers count from 1, hence the index kTimerCycle - 1.
             timers_init_(timer_values);
             timer_add_(kTimerCycle, 2.0f);
         },
         [] { return timer_values[kTimerCycle - 1] == 0.0f && timer_add_(kTimerCycle, 1.0f) == 0.0f; }},
        {"GPU solver",
         [] {
             // Hands over a stand-alone address with a function that counts its calls. The test
             // reads that count afterwards to see that the reset gave up the solver exactly once.
             gpu::gpu_solver_adopt(reinterpret_cast<gpu::TervaneSolver*>(&solver_token),
                                   [](gpu::TervaneSolver*) { ++solvers_destroyed; });
             gpu::gpu_element_state_flag = 1;
         },
         [] { return gpu::gpuSolver == nullptr && gpu::gpu_element_state_flag == 0; }},
        // functions
        {"parameters",
         [] {
             parm_count = 5;
             // Gives scope 3 the parent 1; after a reset the parent reads 0 again.
             parm_scope_parent_set(3, 1);
         },
         [] { return parm_count == 0 && parm_scope_parent(3) == 0; }},
        {"evaluator",
         [] {
             eval_context[152] = 3.0;
             eval_result_count = 4;
         },
         [] { return eval_context[152] == 0.0 && eval_result_count == 0; }},
        {"tokeniser switches",
         [] {
             impulse_intensity_switch = 1;
             expr_blank_quotes = 1;
             repeat_cycle_counters[0] = 2;
         },
         [] {
             return impulse_intensity_switch == 0 && expr_blank_quotes == 0 &&
                    repeat_cycle_counters[0] == 0;
         }},
        {"inline expansion", [] { inline_expansion_switch = 1; },
         [] { return inline_expansion_switch == 0; }},
        {"function result count", [] { function_result_count = 9; },
         [] { return function_result_count == 0; }},
        {"random generator",
         [] {
             // The flag alone would not show that the generator's inner state is back, so the
             // check also draws a number and compares it with the first draw after a reset. The
             // flag is tested first, so no number is drawn while the generator is seeded. Each
             // draw moves the sequence on, which makes the check good for one call per reset.
             random_seed_fill(7);
             generator_seeded = 1;
         },
         [] { return generator_seeded == 0 && random_draw_double() == unseeded_first_draw; }},
        {"Python function registry",
         [] {
             // Looking up a name that is not known yet enters it in the registry, and this is the
             // change wanted here; the index and failure results are ignored.
             std::int32_t index = 0, failure = 0;
             py_find_function_("module.function", index, failure);
         },
         [] { return py_function_count() == 0; }},
        {"callbacks into lower layers", [] { eval_services = EvalServices{}; },
         [] {
             // Here the start is not empty. The setting clears the callbacks, and the reset must
             // install them again, since the lower layers reach curves, tables and maps through
             // them.
             return eval_services.curve_index != nullptr && eval_services.table_value != nullptr &&
                    eval_services.map_value != nullptr;
         }},
        // input
        {"pre-pass", [] { prepass.skip_mode = 1; },
         [] { return prepass.skip_mode == 0 && prepass.levels.empty(); }},
        {"command context",
         [] {
             // The scope is compared with that of a fresh CommandContext, so this case follows the
             // default if it is ever changed.
             command_context.scope = 3;
             concealment_depth = 2;
         },
         [] { return command_context.scope == CommandContext{}.scope && concealment_depth == 0; }},
        {"reader progress and record sizes",
         [] {
             // The progress shown starts at 2, not 0.
             reading_progress_shown = 50;
             keyword_record_sizes[0].ints = 3;
             input_parser_ran = 1;
         },
         [] {
             return reading_progress_shown == 2 && keyword_record_sizes[0].ints == 0 &&
                    input_parser_ran == 0;
         }},
        {"pre-pass collections and *DEBUG",
         [] {
             prepass_table_count = 3;
             solver_debug_counter = 999;
         },
         [] { return prepass_table_count == 0 && solver_debug_counter == 0; }},
        {"~repeat cycles", [] { repeat_cycles[0] = 4; }, [] { return repeat_cycles[0] == 0; }},
        {"Python code blocks", [] { py_code_add_("block", "x = 1"); },
         [] { return py_code_block_count() == 0; }},
        {"binary includes",
         [] {
             std::int32_t status = 0;
             // The length 5 counts the four characters of *END and the line end. The text is then
             // held under the name held.k, without a file of that name on disk.
             bindata_load_("held.k", "*END\n", 5, status);
         },
         [] { return !bindata_exists_("held.k"); }},
        // model
        {"model counts", [] { node_total = 12; }, [] { return node_total == 0; }},
        {"feature counts",
         [] {
             contact_count = 2;
             // The upper limit starts at 1.0e20, large enough not to bind, so 1.0 is a real
             // change.
             dt_upper_limit = 1.0;
         },
         [] { return contact_count == 0 && dt_upper_limit == 1.0e20; }},
        {"curve table", [] { curve_count = 3; }, [] { return curve_count == 0; }},
        {"tables, maps and paths",
         [] {
             table_total = 2;
             // -1 is the start of this switch, so setting it to 0 is what moves it.
             table_source_switch = 0;
             map_count = 1;
             path_count = 1;
         },
         [] {
             return table_total == 0 && table_source_switch == -1 && map_count == 0 &&
                    path_count == 0;
         }},
        {"run settings", [] { run_settings.assessment = 1; },
         [] { return run_settings.assessment == 0; }},
        {"GPU settings",
         [] {
             gpu_phase_switches[kGpuContact] = 1;
             // A device of 0 would be a real device, so the start for none is -1.
             gpu_device = 2;
         },
         [] { return gpu_phase_switches[kGpuContact] == 0 && gpu_device == -1; }},
        {"material type table", [] { material_type_table.history_count[3] = 10; },
         [] { return material_type_table.history_count[3] == 0; }},
        {"element counts and tables",
         [] {
             // These four values belong to different tables that share one case; if it fails, look
             // at each of them, as the message names only the group.
             element_counts.solid[1] = 2;
             element_part_id_max = 9;
             damage_array_request = 1;
             csys_total = 2;
         },
         [] {
             return element_counts.solid[1] == 0 && element_part_id_max == 0 &&
                    damage_array_request == 0 && csys_total == 0;
         }},
        {"faces, parts and sets",
         [] {
             face_total = 7;
             part_table_built = 1;
             part_set_total = 2;
             restart_part_count = 2;
             output_element_count = 3;
         },
         [] {
             return face_total == 0 && part_table_built == 0 && part_set_total == 0 &&
                    restart_part_count == 0 && output_element_count == 0;
         }},
        {"element switches",
         [] {
             node_split_switch = 1;
             sms_mode = 1;
             // A hook left from an earlier run would be called by the next one, so the reset must
             // put it back to null.
             shellq_local_to_global = no_frame;
         },
         [] {
             return node_split_switch == 0 && sms_mode == 0 &&
                    shellq_local_to_global == nullptr;
         }},
        {"generated curve ids", [] { generated_id_base = 5; },
         [] { return generated_id_base == 10000000; }},
        {"smallest steps", [] { smallest_steps.count = 3; },
         [] { return smallest_steps.count == 0; }},
        {"shape value tables", [] { shape_value_table(kHexLinear)[0] = 1.0; },
         [] { return shape_value_table(kHexLinear)[0] == 0.0; }},
        // elements
        {"erosion", [] { mesh_changed = 1; }, [] { return mesh_changed == 0; }},
        {"external faces", [] { face_size_max = 2.0; }, [] { return face_size_max == 0.0; }},
        {"solid phases",
         [] {
             // The hook and the run counter are both kept between phases, so a new run must find
             // them at null and 0.
             solid_erosion_hook = no_erosion;
             phase_run_counter = 10;
         },
         [] { return solid_erosion_hook == nullptr && phase_run_counter == 0; }},
        // materials
        {"damage formulas", [] { damage_formulas[5] = no_damage; },
         [] { return damage_formulas[5] == damage_formula_builtin(5); }},
        {"user materials used", [] { user_material_used[0] = 1; },
         [] { return user_material_used[0] == 0; }},
        {"material switches", [] { explosive_present = 1; },
         [] { return explosive_present == 0; }},
        {"property record switches",
         [] {
             solid_thickness_switch = 1;
             mixed_crack_switch = 1;
             split_normals_switch = 1;
         },
         [] {
             return solid_thickness_switch == 0 && mixed_crack_switch == 0 &&
                    split_normals_switch == 0;
         }},
        // connectors
        {"merge definitions",
         [] {
             // The count and the interface lists are separate state: a zero count with slaves
             // still in the list would not be a full reset.
             merge_definition_count = 2;
             merge_interface.slaves = {3};
         },
         [] { return merge_definition_count == 0 && merge_interface.slaves.empty(); }},
        // build
        {"feature state", [] { feature_state.trim_count = 2; },
         [] { return feature_state.trim_count == 0; }},
        {"property counts", [] { property_counts.springs = 3; },
         [] { return property_counts.springs == 0; }},
        {"build progress share", [] { model_init_step_share = 5; },
         [] { return model_init_step_share == 0; }},
        // components
        {"component boxes", [] { remesh_box_count = 2; }, [] { return remesh_box_count == 0; }},
        // solver
        {"energy account", [] { energy_account.kinetic_total = 1.0; },
         [] { return energy_account.kinetic_total == 0.0; }},
        {"nodal update", [] { acceleration_max = 3.0; }, [] { return acceleration_max == 0.0; }},
        {"time step", [] { time_step_state.step_count = 4; },
         [] { return time_step_state.step_count == 0; }},
        // output
        {"result output counters",
         [] {
             // Counters carried over would make the next run number its output from the wrong
             // place.
             output_count = 3;
             motion_sample_count = 2;
         },
         [] { return output_count == 0 && motion_sample_count == 0; }},
        {"curve-file writers", [dir] { bout_create_((dir + "/sensor.bout").c_str(), "m/kg/s/K"); },
         [dir] {
             // The lookup throws std::invalid_argument for a name it does not hold, so the
             // exception is the good outcome here. A normal return means that the writer is still
             // registered.
             try {
                 trv_output::findBoutWriter(dir + "/sensor.bout");
                 return false;
             } catch (const std::invalid_argument&) {
                 return true;
             }
         }},
        // python
        {"Python layer", [] { py_init_("exe", "out", "wd", kPythonUnrestricted); },
         [] { return py_mode() == -1; }},
        // app
        {"time loop",
         [] {
             // previous_cycle belongs to the time loop as well; a step left in it would reach into
             // the first cycle of the next run.
             cycle_count = 4;
             previous_cycle.dt = 1.0;
         },
         [] { return cycle_count == 0 && previous_cycle.dt == 0.0; }},
        {"driver state", [] { driver_state.input_count = 2; },
         [] { return driver_state.input_count == 0; }},
    };
}

// Every case is at its start after a reset, each setting really moves it away, and one reset
// brings all of them back at once.
TEST(EngineReset, EveryLayerBackToItsStart) {
    tervane::testing::TempDir dir;
    // Tests that ran earlier in the same process may have left state behind, so the start is
    // established here and not assumed.
    engine_reset();
    unseeded_first_draw = random_draw_double();
    // The draw above moved the generator on; a second reset puts it back, so that the first check
    // of the random case sees the same number.
    engine_reset();
    // Set to zero after the preparing resets, so that only destructions from here on are counted.
    solvers_destroyed = 0;
    const std::vector<Case> all = cases(dir.str());
    for (const Case& c : all) EXPECT_TRUE(c.at_start()) << c.what << ": not at the start";
    // All settings are made before any is checked, so the single reset below faces every change at
    // once, and a setting that undoes an earlier one shows up in the next loop.
    for (const Case& c : all) c.set();
    for (const Case& c : all) EXPECT_FALSE(c.at_start()) << c.what << ": the setting changed nothing";
    engine_reset();
    for (const Case& c : all) EXPECT_TRUE(c.at_start()) << c.what;
    EXPECT_EQ(solvers_destroyed, 1); // the held GPU solver object was destroyed, once
    // With no solver held any more, a further reset must not call the destroy function again for
    // the old pointer.
    engine_reset();
    EXPECT_EQ(solvers_destroyed, 1);
}

// The reset leaves the pools ready for arrays at once and the unit closed on its file intact.
TEST(EngineReset, PoolsUsableAndFilesFlushed) {
    tervane::testing::TempDir dir;
    engine_reset();
    const std::string path = dir.str() + "/kept.txt";
    ASSERT_TRUE(io::unit_open(78, path, io::OpenMode::Replace));
    // The unit adds the line end itself, which is why the file must read "line" and a newline.
    io::unit_write(78, "line");
    // The unit is still open here. The reset has to close it with its text written out, or the
    // file could be read back short.
    engine_reset();
    EXPECT_EQ(tervane::testing::slurp(path), "line\n");
    // Offsets count from 1. With 6 values the coordinates take places 1 to 6, so the velocity
    // array that follows starts at 7; other offsets would mean that the reset left an array with a
    // size.
    db_resize(ip_node_coord, 0, 6);
    EXPECT_EQ(offset(ip_node_coord), 1);
    EXPECT_EQ(offset(ip_node_velo), 7);
    // Releases the resized pool, so that later tests do not inherit it.
    engine_reset();
}

} // namespace
