#include "thermal/thermal_standins.hpp"

#include "input/keyword_table.hpp"
#include "model/command_counts.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/part_reals.hpp"

namespace tervane {

namespace {

constexpr std::int32_t kLoadThermalBody = 59;
constexpr std::int32_t kBcTemperature = 79;

} // namespace

void thermal_step() {}
void thermal_contact() {}
void initial_temperature_setup() {
    standin_stop("INITIAL_TEMPERATURE");
}
void bc_temperature_input(std::int32_t, std::int32_t&) {
    standin_stop("BC_TEMPERATURE");
}
void thermal_surface_load_input(std::int32_t, std::int32_t&) {
    standin_stop("LOAD_THERMAL_SURFACE");
}
void thermal_radiation_input(std::int32_t, std::int32_t&, std::int32_t&, std::int32_t&) {
    standin_stop("LOAD_THERMAL_RADIATION");
}
void heat_flux_setup(std::int32_t /*pass*/, std::int32_t& elements, std::int32_t& faces) {
    feature_absent(kw::prop_thermal);
    elements = 0;
    faces = 0;
}
void thermal_face_init() {
    if (thermal_analysis == 0) return;
    for (std::int32_t code : {kBcTemperature, kLoadThermalBody, kw::prop_thermal})
        feature_absent(code);
}
void part_thermal_energy(const double*, double* part_rdata) {
    for (std::int32_t p = 1; p <= part_total; ++p)
        part_reals(part_rdata, p)[PartReal::thermal_energy] = 0.0;
}

} // namespace tervane
