#pragma once
// The stress update of the solid points: once per cycle (the stress-update phase of
// solver/element_phases.hpp) every solid integration point gets its stress from the model of
// its material type. Per family the elements are walked in groups (runs of
// consecutive elements of one part, ip_solid_group), so that part, material, type and
// parameter block are resolved once per group: the part's erosion criteria run first, then
// the model's update for every point of every active element, the element's failure is
// decided and its stiffness words are reported to the critical time step, the part's equation
// of state gives the mean stress where the type runs one (materials/eos.hpp), and the stress
// work is booked before and after (the two bookings give V (sigma_old + sigma_new) / 2 . deps).
//
// Per family (element e, point p, n points per element; arrays as the element tables hold
// them): strain, deps, stress 6 per point; history from lochis(e), history count per point;
// fail 1 per element (0 active, 1 failed, >= 2 an ErosionCode to apply); stiffness 6 per
// element (words 1 G, 2 K, 3 viscous term, 4 its reduction factor; a word a model does not
// report keeps its value); eint 4-byte per point.
//
// Main thread only; nothing allocates per cycle.

#include <cstdint>

namespace tervane {

// One family (code 1..9) with n points per element.
// With defer_work, the last split group's work may still be on its way to the part when this
// returns: it is added beside the next split loop (core/smp.hpp, side task), and a reader of a
// part's work before that loop calls smp_side_task_finish.
void material_update(std::int32_t family, std::int32_t n, bool defer_work = false);

// After the device updated a family: flags of 2 or more are applied through element_erode,
// except the strain-increment code 8 of powder-burn elements (type 39), which is cleared.
void material_update_device_flags(std::int32_t family);

// Whether the stress update has a model for solid points of material type m; types that
// have no update by design (rigid and the shell-only types) count as served.
bool material_update_available(std::int32_t m);

// At set-up, before the first cycle: a part whose material type has no update yet, whose
// equation of state has no pressure law for solid elements, or whose material needs what this
// build lacks (node splitting for failure types 2 to 5; element axes and the solid thickness
// update for damage types 14, 16, 17 and 19) stops the run with a message naming the command.
void material_update_check();

} // namespace tervane
