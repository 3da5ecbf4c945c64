#include "thermal/thermal_standins.hpp"

#include "input/keyword_table.hpp"
#include "model/command_counts.hpp"
#include "model/feature_counts.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "core/named_arrays.hpp"
#include "model/parts.hpp"
#include "model/part_reals.hpp"

namespace tervane {

namespace {

constexpr std::int32_t kLoadThermalBody = 59;
constexpr std::int32_t kBcTemperature = 79;
// Parameter slots (from 1) of the thermal property in a material's block.
constexpr std::int32_t kSlotConductivity = 73;
constexpr std::int32_t kSlotConductivityCurve = 79;
constexpr std::int32_t kTripMaterial = 48;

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
// Heat conduction is not built: a model stops only where some part's material would conduct
// heat (a conductivity or its curve, or the TRIP model, on a type that carries a temperature).
// Thermal properties that give expansion, heat capacity or heating by plastic work alone run.
void heat_flux_setup(std::int32_t /*pass*/, std::int32_t& elements, std::int32_t& faces) {
    elements = 0;
    faces = 0;
    for (std::int32_t p = 1; p <= part_total; ++p) {
        const std::int32_t m = at(ip_part_matid, p);
        if (m < 1 || m > material_total) continue;
        const std::int32_t type = at(ip_mat_type, m);
        const double* P = ptr(ip_mat_parm) + static_cast<std::int64_t>(m - 1) * kMatParmWords;
        const bool conducts = P[kSlotConductivityCurve - 1] != 0.0 ||
                              P[kSlotConductivity - 1] != 0.0 || type == kTripMaterial;
        if (conducts && material_type_entry(material_type_table.temperature, type) != 0)
            feature_absent(kw::prop_thermal);
    }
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
