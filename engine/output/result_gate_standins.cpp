/*
 * Holds process-wide counts and flags that start at zero, which the code testing them takes as a
 * feature that is not in the model. They are plain variables without locking or derived state, so
 * a reset is a list of assignments.
 */
#include "output/result_gate_standins.hpp"

namespace tervane {

std::int32_t particle_domains_ready = 0;
std::int32_t fe_sensor_count = 0;
std::int32_t rigid_connector_count = 0;
std::int32_t dp_sensor_count = 0;
std::int32_t rebar_sensor_count = 0;
std::int32_t rebar_part_count = 0;
std::int32_t rebar_element_count = 0;
std::int32_t pressure_load_count = 0;
std::int32_t sph_pressure_load_count = 0;
std::int32_t sph_sensor_count = 0;
std::int32_t thermal_surface_load_count = 0;
std::int32_t air_blast_sensor_count = 0;
std::int32_t cfd_sensor_count = 0;
std::int32_t failing_bolt_count = 0;
std::int32_t reactive_particle_count = 0;
std::int32_t em_cable_count = 0;
std::int32_t reactive_material_flag = 0;
std::int32_t fracture_energy_flag = 0;
std::int32_t creep_material_flag = 0;
std::int32_t martensite_material_flag = 0;
std::int32_t spot_weld_count = 0;
std::int32_t impulse_flag = 0;
std::int32_t split_group_count = 0;
std::int32_t contact_wear_flag = 0;
std::int32_t solid_node_max = 0;
std::int32_t heat_flux_count = 0;

// Each variable defined above needs its line here too. One left out would carry its value from one
// run into the next in the same process, and a layout or output step that tests it would then see
// a feature the new model does not have.
void result_gate_standins_reset() {
    particle_domains_ready = 0;
    fe_sensor_count = 0;
    rigid_connector_count = 0;
    dp_sensor_count = 0;
    rebar_sensor_count = 0;
    rebar_part_count = 0;
    rebar_element_count = 0;
    pressure_load_count = 0;
    sph_pressure_load_count = 0;
    sph_sensor_count = 0;
    thermal_surface_load_count = 0;
    air_blast_sensor_count = 0;
    cfd_sensor_count = 0;
    failing_bolt_count = 0;
    reactive_particle_count = 0;
    em_cable_count = 0;
    reactive_material_flag = 0;
    fracture_energy_flag = 0;
    creep_material_flag = 0;
    martensite_material_flag = 0;
    spot_weld_count = 0;
    impulse_flag = 0;
    split_group_count = 0;
    contact_wear_flag = 0;
    solid_node_max = 0;
    heat_flux_count = 0;
}

} // namespace tervane
