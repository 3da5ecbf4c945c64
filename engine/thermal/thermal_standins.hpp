#pragma once
// Thermal analysis is not built yet: its set-ups stop the run naming the command, and the
// per-cycle routines only run behind a thermal switch that stays 0.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void thermal_step();

void thermal_contact();

void initial_temperature_setup();

void bc_temperature_input(std::int32_t pass, std::int32_t& faces);

void thermal_surface_load_input(std::int32_t pass, std::int32_t& faces);

void thermal_radiation_input(std::int32_t pass, std::int32_t& a, std::int32_t& b, std::int32_t& d);

// Heat-flux elements and faces: none without thermal properties (conduction is not built, so a
// model with *PROP_THERMAL stops here).
void heat_flux_setup(std::int32_t pass, std::int32_t& elements, std::int32_t& faces);

// First face temperature and heat-flux update: nothing without a thermal analysis.
void thermal_face_init();

// Thermal analysis: slot 42 (thermal energy) of every part := 0. Without the thermal solver no
// material carries a heat capacity, so nothing is added.
void part_thermal_energy(const double* mat_parm, double* part_rdata);

} // namespace tervane
