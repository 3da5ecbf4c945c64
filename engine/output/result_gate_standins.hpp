#pragma once
// Counts and switches of features not built yet that decide which text result files exist and
// which of their columns hold results. They stay 0 here until their feature exists; its own code
// then takes the entry over (and removes it here). Counts that exist elsewhere (part_total,
// rigid_body_total, csys_total, the output selections, the contact, particle-domain and
// powder-burn switches of the phase stand-ins, the keyword counts) are read where they live.

#include <cstdint>

namespace tervane {

extern std::int32_t particle_domains_ready;     // particle-domain input checked
extern std::int32_t fe_sensor_count;            // finite element sensors
extern std::int32_t rigid_connector_count;      // rigid connectors
extern std::int32_t dp_sensor_count;            // discrete particle sensors
extern std::int32_t rebar_sensor_count;         // rebar sensors
extern std::int32_t rebar_part_count;           // rebar parts
extern std::int32_t rebar_element_count;        // rebar elements
extern std::int32_t pressure_load_count;        // pressure loads, SPH ones included
extern std::int32_t sph_pressure_load_count;    // pressure loads on SPH particles
extern std::int32_t sph_sensor_count;           // SPH sensors
extern std::int32_t thermal_surface_load_count; // thermal surface loads
extern std::int32_t air_blast_sensor_count;     // empirical air-blast sensors
extern std::int32_t cfd_sensor_count;           // CFD sensors
extern std::int32_t failing_bolt_count;         // bolts that can fail
extern std::int32_t reactive_particle_count;    // reactive CFD particles
extern std::int32_t em_cable_count;             // electromagnetic cable loads
extern std::int32_t reactive_material_flag;     // 1 with a reactive material
extern std::int32_t fracture_energy_flag;       // 1 when fracture energy is dissipated
extern std::int32_t creep_material_flag;        // 1 with a creep material
extern std::int32_t martensite_material_flag;   // 1 with a martensite material
extern std::int32_t spot_weld_count;            // spot welds
extern std::int32_t impulse_flag;               // impulse intensity computed
extern std::int32_t split_group_count;          // node-split groups
extern std::int32_t contact_wear_flag;          // 1 when a contact computes wear
extern std::int32_t solid_node_max;             // largest node of the solid elements
extern std::int32_t heat_flux_count;            // heat fluxes

// Every value above back to 0 (start of a run; tests).
void result_gate_standins_reset();

} // namespace tervane
