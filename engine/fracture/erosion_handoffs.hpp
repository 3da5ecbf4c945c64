#pragma once
// The hand-over of eroded elements to the features that take them on: the CFD cells coupled
// to an element, its conversion to SPH particles and to discrete particles. Element erosion
// inside a phase only marks and lists the element (elements/erosion.hpp); the hand-overs, which
// may grow the pools, run here at the commit point after the phase, on the main thread, in the
// order the elements were eroded.

namespace tervane {

// Hands every pending erosion over and empties the list. Called after each phase that can
// erode (the cycle's element phases, the time step and the nodal update).
void erosion_commit();

} // namespace tervane
