/*
 * Turns the deck's unit command into run-wide state. The command count is checked first, then the
 * first integer and the temperature label are taken from the record, and the temperature mode is
 * derived last, from the name that the label and unit set-up leave behind.
 */
#include "build/model_build.hpp"

#include "core/run_state.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/field_reader.hpp"
#include "input/keyword_table.hpp"
#include "model/command_titles.hpp"

#include <string>
#include <string_view>

namespace tervane {

namespace {

constexpr std::int32_t kUnitSystem = 82;

// Command codes start at 1, so code 82 reads entry 81.
std::int32_t count(std::int32_t code) { return keyword_counts[static_cast<std::size_t>(code - 1)]; }

std::int32_t first_integer(std::int32_t code) { return at(sub(ip_ikey, code), 1); }

} // namespace

void model_unit_system_read() {
    current_unit_system = 0;
    const std::int32_t n = count(kUnitSystem);
    if (n >= 2) msg_error(kUnitSystem, 2, 0, 0, 64, 1);
    if (n == 0) {
        for (std::string_view name :
             {"FRAGMENT_CLEANUP", "OUTPUT_SENSOR_PATH", "POWDER_BURN_SHAPE_FUNCTION"}) {
            // An unknown name gives code 0, which must not reach count().
            const std::int32_t code = keyword_code_of(name);
            if (code != 0 && count(code) > 0) msg_error(code, 1, 0, 0, 73, 1);
        }
        return;
    }
    const KeywordRecordSize& size = keyword_record_sizes[kUnitSystem - 1];
    current_unit_system = first_integer(kUnitSystem);
    std::string temperature;
    // A record shorter than 15 characters leaves the label empty instead of being read past its
    // end.
    if (size.chars >= 15) temperature.assign(&at(sub(ip_ckey, kUnitSystem), 1), 15);
    std::int32_t given = 0;
    unit_temperature_label_set(temperature, given);
    unit_systems_init();
    temperature_unit_mode = 0;
    if (!unit_name_temperature.empty()) {
        if (unit_name_temperature[0] == 'C') temperature_unit_mode = 1;
        if (unit_name_temperature[0] == 'F') temperature_unit_mode = 2;
    }
}

} // namespace tervane
