#pragma once
// Internal forces of the shells, added to ip_node_force once per cycle: membrane forces from
// the point stresses, force couples of the bending moments about every element edge, the
// couples of the moments that neighbouring triangles deposit on shared edges, and the
// quadrilaterals' resistance to out-of-plane warping. Main thread.

namespace tervane {

// Minus the summed warping work of the quadrilaterals after the last force pass.
extern double shell_warping_energy;

void shell_forces();

// Start values (a new run; tests).
void shell_forces_reset();

} // namespace tervane
