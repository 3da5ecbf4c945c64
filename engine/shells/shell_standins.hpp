#pragma once
// Rebar is not built yet: a deck with rebar stops at the model build, so the per-cycle
// routines here have nothing to do.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void rebar_contact();

void rebar_forces();

void rebar_sensor_output();

void rebar_part_output();

} // namespace tervane
