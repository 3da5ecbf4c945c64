#pragma once
// The per-cycle rebar routines are not built yet: the set-up builds the trusses in their hosts,
// and rebar_forces stops the run at the first cycle while trusses exist, so that no run goes on
// without their forces.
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
