#include "model/model_build.hpp"

#include "app/phase_standins.hpp"
#include "app/run_state.hpp"
#include "core/message_catalogue.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/field_reader.hpp"
#include "model/curve_input.hpp"
#include "model/grid_maps.hpp"
#include "model/paths.hpp"
#include "model/run_settings.hpp"
#include "model/tables.hpp"

#include <iostream>

namespace tervane {

std::int32_t model_init_step_share = 0;

namespace {

constexpr std::int32_t kUnitSystem = 82;

// Keywords whose commands the build handles today: the run-wide settings, the transforms
// that the reader has already turned into include records, and curves, functions, tables,
// grid maps and paths.
constexpr std::int32_t kBuilt[] = {21 /* TIME */,       36 /* OUTPUT */,        42 /* DEBUG */,
                                   43 /* SMP */,        74 /* TRANSFORM */,     kUnitSystem,
                                   130 /* VELOCITY_CAP */, 142 /* TRANSFORM_END */,
                                   23 /* CURVE */,      76 /* FUNCTION */,      145 /* TABLE */,
                                   149 /* MAP */,       62 /* PATH */};

bool built(std::int32_t k) {
    for (std::int32_t b : kBuilt)
        if (b == k) return true;
    return false;
}

void unit_system_read() {
    current_unit_system = 0;
    const std::int32_t n = keyword_counts[kUnitSystem - 1];
    if (n > 1) msg_error(kUnitSystem, 2, 0, 0, 20, 1);
    if (n != 1) return;
    const KeywordRecordSize& size = keyword_record_sizes[kUnitSystem - 1];
    current_unit_system = at(sub(ip_ikey, kUnitSystem), 1);
    std::string temperature;
    if (size.chars >= 15) temperature.assign(&at(sub(ip_ckey, kUnitSystem), 1), 15);
    unit_name_temperature = text::trim_right(text::adjustl(temperature));
    unit_systems_init();
    temperature_unit_mode = 0;
    if (!unit_name_temperature.empty()) {
        if (unit_name_temperature[0] == 'C') temperature_unit_mode = 1;
        if (unit_name_temperature[0] == 'F') temperature_unit_mode = 2;
    }
}

} // namespace

void model_init(std::int32_t& work, std::int32_t /*gpu_device*/) {
    work = 0;
    for (std::int32_t k = 1; k <= kMaxKeywordIds; ++k) {
        if (keyword_counts[static_cast<std::size_t>(k - 1)] == 0 || built(k)) continue;
        const KeywordLookup kw = keyword_lookup(k);
        const std::string name =
            kw.name.empty() ? "keyword " + std::to_string(k) : "*" + std::string(kw.name);
        std::cerr << "tervane: the command " << name
                  << " is not available yet in this build (the model build does not handle it)\n";
        program_exit_(1);
    }
    debug_flags = keyword_counts[41] > 0 ? at(sub(ip_ikey, 42), 1) : 0; // *DEBUG
    unit_system_read();
    // Grid maps, tables, paths, then curves and functions; sampling needs the termination time,
    // and the time and output settings resolve their function references in the curve table.
    termination_time_read();
    maps_setup();
    tables_setup();
    paths_setup();
    curves_setup();
    velocity_cap_read();
    analysis_type_echo();
    thread_count_read();
    time_settings_read();
    output_settings_read();
}

} // namespace tervane
