#pragma once
// Thermal surface loads, heat across contacts and merge ties, and radiation are not built yet:
// their set-ups stop the run naming the command, so their per-cycle routines never have
// anything to do.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void thermal_contact();

void thermal_surface_load_input(std::int32_t pass, std::int32_t& faces);

void thermal_radiation_input(std::int32_t pass, std::int32_t& a, std::int32_t& b, std::int32_t& d);

// Per-thermal-step phases of the surface loads and the radiation exchange: nothing, since
// their inputs stop the run.
void thermal_surface_load_apply();
void radiation_exchange();

} // namespace tervane
