#include "build/restart_setup.hpp"

#include "core/messages.hpp"
#include "elements/solid_phases.hpp"
#include "model/command_counts.hpp"
#include "model/command_words.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"
#include "model/material_type_table.hpp"
#include "model/restart_parts.hpp"
#include "model/run_settings.hpp"
#include "model/sets.hpp"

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
    gpu_phase_select(0, command_line_device);
    const std::int32_t springbacks = cmd::count(kSpringback);
    if (springbacks > 1) msg_error(kSpringback, 2, 0, 0, 20, 1);
    // The springback monitor of the cycle is not built: with it on the run would never end.
    if (springbacks == 1) unbuilt_stop(kSpringback);
    springback_monitor = 0;
}

} // namespace tervane
