// The entry of the solver core: start-up, reading the command files, the model build, the
// start-up reports, the time loop and the common end of a run.
#include "app/solver_run.hpp"

#include "app/command_line.hpp"
#include "app/engine_reset.hpp"
#include "gpu/gpu_entries.hpp"
#include "gpu/gpu_model_handover.hpp"
#include "vaa/vaa_cpu_grid.hpp"
#include "vaa/vaa_trajectory.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"
#include "output/run_files.hpp"
#include "output/continuation_database.hpp"
#include "output/result_archive.hpp"
#include "output/binary_include.hpp"
#include "build/restart_setup.hpp"
#include "app/run_control.hpp"
#include "app/run_reports.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "app/time_loop.hpp"
#include "core/timers.hpp"
#include "core/version.hpp"
#include "core/attn_log.hpp"
#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "elements/erosion.hpp"
#include "materials/user_material_host.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/parser_bridge.hpp"
#include "input/keyword_reader.hpp"
#include "input/prepass.hpp"
#include "model/curves.hpp"
#include "build/model_build.hpp"
#include "model/model_counts.hpp"
#include "functions/parameters.hpp"
#include "core/run_phase.hpp"
#include "model/run_settings.hpp"
#include "model/tables.hpp"
#include "input/binary_store.hpp"
#include "core/result_files.hpp"
#include "output/result_text_files.hpp"
#include "input/python_code.hpp"
#include "python/python_modes.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace tervane {

DriverState driver_state;

namespace {

// Deletes a file left by an earlier run; one that cannot be removed stays, silently.
void delete_stale(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) std::filesystem::remove(path, ec);
}

// Text of a zero-terminated argument cut to n characters.
std::string arg_text(const std::string& s, std::size_t n) {
    std::string t = s.substr(0, std::min(s.find('\0'), n));
    return t;
}

// True from the reading of the command files to the end of the model build.
bool model_build_running = false;

// A run that stops while its model is read or built has no results: the text result files
// and the result database opened so far hold their headers only and must not pass for the
// results of a run. The echo, the messages and the notes stay; so does the model that check
// mode writes on purpose.
void build_results_discard() {
    if (!model_build_running) return;
    model_build_running = false;
    if (check_mask != 0) return;
    io::unit_close(kBinaryInfoUnit, true);
    const int eroded_list = output_file_unit(OutputFile::ErodedElements);
    for (int unit = 100; unit <= 199; ++unit)
        if (unit != eroded_list && io::unit_is_open(unit)) io::unit_close(unit, true);
}

} // namespace

std::string input_folder(const std::string& name, std::int32_t& length) {
    const std::string field = text::field(name, kNameRecordLength);
    const std::size_t sep = field.find_last_of("/\\");
    if (sep == std::string::npos) {
        length = 0;
        return std::string(kNameRecordLength, ' ');
    }
    length = static_cast<std::int32_t>(sep + 1);
    return text::adjustl(text::field(field.substr(0, sep + 1), kNameRecordLength));
}

void apply_check_mask(std::int32_t mask) {
    check_mask = mask;
    check_switches_from_mask(mask);
    if (check_switches[kCheckEcho] != 1) echo_enabled = 0;
    if (mask > 0) progress_enable_(0);
}

void solver_run_(const SolverArguments& args) {
    DriverState& d = driver_state;

    // Start-up, common to a new run and a continuation.
    register_atexit_();
    engine_reset();
    py_mode_env_(d.python_mode);
    timers_init_(timer_values);
    timer_start_(kTimerInit);

    d.executable_path = arg_text(args.executablePath, kMaxPathLength);
    d.working_directory = arg_text(args.workingDirectory, kMaxPathLength);
    d.input_count = std::clamp<std::int32_t>(args.inputCount, 0, kMaxNameRecords);
    for (std::int32_t k = 0; k < d.input_count; ++k) {
        const std::size_t at = static_cast<std::size_t>(k) * kNameRecordLength;
        if (at + kNameRecordLength > args.inputRecords.size()) break;
        d.input_names[static_cast<std::size_t>(k)] =
            text::from_field(args.inputRecords.data() + at, kNameRecordLength);
    }
    if (args.databaseCount > 0) {
        continuation_run = 1;
        const std::size_t at = static_cast<std::size_t>(args.databaseCount - 1) * kNameRecordLength;
        if (at + kNameRecordLength <= args.databaseRecords.size())
            d.database_name = text::from_field(args.databaseRecords.data() + at, kNameRecordLength);
    }
    const std::string folder = arg_text(args.outputFolder, kMaxPathLength);
    if (!folder.empty()) output_folder = folder;

    if (args.checkMaskGiven != 0) apply_check_mask(args.checkMask);
    if (args.benchmarkRun != 0) benchmark_run = 1;
    if (!args.userMaterialPath.empty()) {
        // A longer path would be cut to another file's name: refuse it before loading.
        const std::string given(text::trim_right(arg_text(args.userMaterialPath, std::string::npos)));
        if (given.size() > kUserMaterialPathMax) {
            std::printf(" Error: the user material library path (--user-mat) has %zu characters; "
                        "at most %zu are accepted\n",
                        given.size(), kUserMaterialPathMax);
            std::fflush(stdout);
            program_exit_(1);
        }
        user_material_path = given;
        const auto length = static_cast<std::int32_t>(user_material_path.size() + 1);
        user_material_library_open_(user_material_path.c_str(), length);
        user_material_loaded = 1;
    }
    new_parser_enabled = args.parserSwitch;
    d.log_level = args.logLevel;
    d.fail_on = args.failOn;
    d.log_limit = args.logLimit;
    if (!args.pythonMode.empty()) {
        const std::string mode = arg_text(args.pythonMode, 100);
        std::int32_t status = 0;
        py_mode_set_(mode, static_cast<std::int32_t>(text::len_trim(mode)), d.python_mode, status);
        if (status == 0) {
            std::cout << " Error: invalid Python mode\n";
            program_exit_(1);
        }
    }
    if (args.compress != 0) compress_results = 1;
    if (args.disableNewParser != 0) new_parser_enabled = 0;
    if (benchmark_run == 1) {
        d.input_count = std::min<std::int32_t>(d.input_count, 1);
        continuation_run = 0;
        echo_enabled = 0;
    }
    for (std::int32_t k = 0; k < d.input_count; ++k) {
        const auto i = static_cast<std::size_t>(k);
        d.input_folders[i] = input_folder(d.input_names[i], d.folder_lengths[i]);
    }

    result_file_names();
    // The earlier results come first, before anything in the output folder is opened or
    // deleted, so that a refused archive leaves the folder as it was.
    if (continuation_run == 1) archive_extract(d);
    delete_stale(kRunControlFile);
    delete_stale(output_file_path(OutputFile::MessageFile));
    if (continuation_run == 0) delete_stale(output_file_path(OutputFile::ErodedElements));
    delete_stale(output_file_path(OutputFile::IndexFile));

    if (echo_enabled == 1) {
        if (!echo_files_open(continuation_run == 1)) {
            std::cerr << "tervane: cannot create the echo files in the output folder '"
                      << text::trim_right(output_folder) << "'\n";
            program_exit_(1);
        }
        attn_open(std::string(text::trim(output_folder)) + "tervane.attn");
    }
    date_time_text();
    set_c_locale_();
    if (benchmark_run == 0) run_metadata[0].value = version_text();

    if (continuation_run == 1)
        continued_run(args);
    else
        new_run(args);
    common_tail(args);
}

void archive_extract(const DriverState& d) {
    std::string reason;
    const std::string folder = output_file_path(OutputFile::OutputFolder);
    if (!result_archive_extract(folder, d.database_name, reason)) {
        std::cout << " Error: " << result_archive_path(d.database_name) << ": " << reason << '\n'
                  << " Error: archive extraction failed; refusing to continue" << std::endl;
        program_exit_(1);
    }
}

void continued_run(const SolverArguments& args) {
    DriverState& d = driver_state;
    // Python first: the database registers the modules of the dumped run again.
    py_init_(d.executable_path, text::trim_right(output_folder), d.working_directory,
             d.python_mode);
    if (check_mask == 0) banner_print();
    database_read(d.database_name);
    // Arrays added or resized while the model is built need not move every later array.
    pool_slack_allow(true);
    if (d.input_count > 0) read_command_files(d);
    data_phase = 1;
    // What the new command files add goes with the databases this run writes.
    python_registry_pack();
    // The result database goes on in the output folder; without it the states of the earlier
    // run would be lost from the results.
    const std::string trv = output_file_path(OutputFile::OutputFolder) + "tervane.trv";
    if (::access(trv.c_str(), F_OK) != 0) {
        std::cout << " Error: the result database " << trv
                  << " is missing; a continued run appends its states to it" << std::endl;
        program_exit_(1);
    }
    restart_setup(args.gpuDevice);
    // The device modules take the model's arrays where the slot tables put them.
    pools_compact();
    if (check_mask == 0) gpu_model_handover();
    bindata_clear_();
    if (echo_enabled == 1) result_files_open(1);
}

void new_run(const SolverArguments& args) {
    DriverState& d = driver_state;
    if (d.input_count == 0) program_exit_(0);
    parm_count = 0;
    if (check_mask == 0) banner_print();
    db_init();
    // Arrays added or resized while the model is built need not move every later array.
    pool_slack_allow(true);
    parm_arrays_create();
    db_resize(ip_file_tree, 0, 300'000);
    parm_set(text::field("seed", kParmNameLength), 1.0);
    at(ip_parm_size, 1) = 1;
    at(ip_parm_nrow, 1) = 1;
    py_init_(d.executable_path, text::trim_right(output_folder), d.working_directory,
             d.python_mode);

    model_build_running = true;
    program_exit_cleanup_add(build_results_discard);
    read_command_files(d);
    data_phase = 1;
    python_registry_pack();

    if (benchmark_run == 1) delete_stale(d.input_names[0]);
    result_files_delete();
    std::int32_t work = 0;
    model_init(work, args.gpuDevice);
    if (std::any_of(gpu_phase_switches.begin(), gpu_phase_switches.end(),
                    [](std::int32_t s) { return s > 0; }))
        progress_show_(100 - model_init_step_share, "Allocating GPU memory");
    // The device modules take the model's arrays where the slot tables put them.
    pools_compact();
    if (check_mask == 0) {
        gpu_model_handover();
        include_binary_check();
    }
    bindata_clear_();
    model_build_running = false;
    if (echo_enabled == 1) result_files_open(0);
    progress_show_(100, "Finished");
    progress_end_();
    // Elements with a flat or inverted shape are taken out before the first cycle; the run
    // goes on without them, which a user must not miss.
    if (const std::int64_t n = eroded_element_count(); n > 0)
        std::cout << ' ' << n << " elements eroded at set-up, see eroded_elements.info\n";
}

void read_command_files(DriverState& d) {
    std::vector<std::string> names(d.input_names.begin(), d.input_names.begin() + d.input_count);
    // Expressions in the command files read tables; cells come from the pre-pass rows until it
    // ends, then from the table commands.
    function_services_install();
    // With the newer parser on, it reads the deck first and hands over its nodes and elements;
    // the classic reader then reads every command the parser did not deliver.
    new_parser_run(names, user_material_path, d.log_level, d.fail_on, d.log_limit);
    input_prepass(names);
    parser_element_positions_add();
    table_source_switch = 0;
    input_read_keywords();
}

void common_tail(const SolverArguments& args) {
    DriverState& d = driver_state;
    gpu::gpu_get_used_memory_(d.gpu_memory_mb);
    if (echo_enabled == 1) parm_echo();
    db_keys_release();
    command_list_indices_release();
    // The cycles find every array where the slot table puts it.
    pool_slack_allow(false);
    if (benchmark_run == 1) mem_file_write();
    db_trim("c");
    db_trim("s");
    db_trim("i");
    db_trim("r");
    memory_report(d.gpu_memory_mb);
    // The worker threads of *SMP, once for the whole run.
    smp_start(run_settings.thread_count);
    thread_report(smp_threads());
    gpu_acceleration_report();
    launcher_summary_write(d.gpu_memory_mb);
    if (args.listOutputs != 0) list_out_write();
    timer_stop_(kTimerInit);
    if (vaa_switch == 1) {
        // Word 12 marks the *VAA command; 0 is the older assessment.
        if (room(ip_va_idata) >= 12 && at(ip_va_idata, 12) != 0)
            vaa_run();
        else
            vaa_cpu_run(4);
    }
    time_loop();
    smp_stop();
    date_time_text();
    run_control.flush = 1;
    result_units_flush(run_control.flush);
}

void solver_run_reset() {
    model_build_running = false;
}

} // namespace tervane
