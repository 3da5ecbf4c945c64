/*
 * Each input routine passes its command name to standin_stop and leaves its reference arguments
 * untouched; the other routines have empty bodies.
 */
#include "thermal/thermal_standins.hpp"

#include "model/command_counts.hpp"

namespace tervane {

void thermal_contact() {}
void thermal_surface_load_input(std::int32_t, std::int32_t&) {
    standin_stop("LOAD_THERMAL_SURFACE");
}
void thermal_radiation_input(std::int32_t, std::int32_t&, std::int32_t&, std::int32_t&) {
    standin_stop("LOAD_THERMAL_RADIATION");
}
void thermal_surface_load_apply() {}
void radiation_exchange() {}

} // namespace tervane
