#pragma once
// The passes of the nine solid families in every cycle and the point dispatch of the
// deformation gradient. The passes own the order of the families, the choice between the host
// kernels (each family's entry, elements/solid_families.hpp) and the GPU entries
// (element-processing switch) and the clearing of the nodal force sum; the cycle's element
// phases (solver/element_phases.hpp) put the shells, the stiffness damping and the timers
// around them:
//
//   solid_defgrad_passes   deformation gradients, point volumes, current gradients
//   solid_strain_passes    polar split and strain increments
//   (stress update)
//   solid_force_passes     internal nodal forces
//
// Main thread only; the kernels run element after element and allocate nothing.

#include "elements/hexl.hpp"
#include "elements/tetl.hpp"

#include <cstdint>

namespace tervane {

// Raised by every solid_strain_passes; the time loop sets it to 10 when it starts and the
// continuation database keeps it.
extern std::int32_t phase_run_counter;

void solid_defgrad_passes();
void solid_strain_passes();
// damping_total: the damping work of the energy balance, which the GPU path's forces update.
void solid_force_passes(double* damping_total = nullptr);

// F of point q of element e of type t (1..9) from the current coordinates; F0 applied where
// apply is 1 and the family applies it (not the tetrahedra). Any other type leaves f alone.
void solid_defgrad_point(std::int32_t e, std::int32_t t, std::int32_t q, double* f,
                         std::int32_t apply);

// Shape value and derivative tables of every family (model build and continuation).
void solid_shape_tables();

// Set-up call of the model build: every family's deformation-gradient pass on the initial
// coordinates with the reference gradients (and volumes) in both places, which fixes the
// reference gradients; then the point volumes are copied into the initial volumes.
void solid_reference_setup();

// Where the solid kernels send an eroding element; nullptr: the erosion entry element_erode.
// Tests install a recorder.
using SolidErosionRoutine = void (*)(std::int32_t e, std::int32_t t, std::int32_t code);
extern SolidErosionRoutine solid_erosion_hook;

// No pass run yet and eroding elements sent to the erosion entry.
void solid_phases_reset();

} // namespace tervane
