#pragma once
// The element phases of every cycle as the time loop calls them, each under its category
// timer: the solid family passes (elements/solid_phases.hpp) with the shells beside them and
// the stiffness damping around the forces, the stress update of the solid points
// (materials/stress_update.hpp) with the features that act on the stresses around it, and the
// nodal normals of the geometry phase. An element that a phase erodes is handed to the features
// that take it on at the end of the phase (erosion_commit).
//
//   solid_strains_rotations   deformation gradients, point volumes, current gradients
//   solid_strains_post        polar split and strain increments
//   stress_update             stresses of every solid point
//   solid_forces              internal nodal forces, bracketed by stiffness damping
//   node_normals_update       nodal normals and areas, then the split-node normals
//
// Main thread only; nothing allocates per cycle.

namespace tervane {

void solid_strains_rotations();
void solid_strains_post();
void stress_update();
void solid_forces();
void node_normals_update();

} // namespace tervane
