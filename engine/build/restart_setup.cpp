#include "build/restart_setup.hpp"

#include "build/build_support.hpp"
#include "build/feature_steps.hpp"
#include "core/messages.hpp"
#include "elements/solid_phases.hpp"
#include "model/command_counts.hpp"
#include "model/command_words.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "core/named_arrays.hpp"
#include "model/restart_parts.hpp"
#include "model/run_settings.hpp"
#include "model/sets.hpp"
#include "output/sensor_paths.hpp"
#include "output/user_outputs.hpp"
#include "particles/sph_jet.hpp"

namespace tervane {

namespace {

constexpr std::int32_t kSpringback = 40;

} // namespace

void restart_setup(std::int32_t command_line_device) {
    solid_shape_tables();
    material_type_tables();
    continuation_settings_read();
    if (cmd::count(cmd::kSetPart) > 0) {
        part_set_build(1);
        part_set_build(2);
    }
    // Always rebuilt, at its new length: a selection the continuation dropped must not stay.
    restart_parts_rebuild();
    // The GPU phases as the dumped run took them, with the solver object they need: the
    // hand-over that follows sets the device modules up again from the restored arrays.
    gpu_phases_continue(command_line_device);
    if (build::gpu_device_present()) build::gpu_solver_build();
    // The curve files of the sensor paths go on with the ids of their records.
    sensor_path_files_declare();
    // The jet analysis goes on; its curve files are declared again at their next output.
    sph_jet_mode = feature_state.jet_kind;
    sph_jet_continuation_setup();
    // The user output and collection history files go on where the dumped run left them.
    if (user_output_file_count() + user_collection_total() > 0) user_files_reopen();
    const std::int32_t springbacks = cmd::count(kSpringback);
    if (springbacks > 1) msg_error(kSpringback, 2, 0, 0, 20, 1);
    springback_monitor = 0;
    if (springbacks == 1) {
        // The continued run's command sets the phase anew: with its started flag at 0 a phase in
        // progress starts again, with the nodes stopped and a new reference.
        springback_monitor = 1;
        if (room(ip_sback_data) < 20) db_resize(ip_sback_data, 0, 20 - room(ip_sback_data));
        if (room(ip_sback_coord) < 3 * std::int64_t{node_total})
            db_resize(ip_sback_coord, 0, 3 * std::int64_t{node_total} - room(ip_sback_coord));
        for (std::int64_t k = 1; k <= 8; ++k)
            at(ip_sback_data, k) =
                k <= cmd::real_length(kSpringback) ? cmd::real_word(kSpringback, k) : 0.0;
    }
}

} // namespace tervane
