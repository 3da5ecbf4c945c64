#pragma once
// The process-wide GPU solver object as the solver core sees it: one pointer, created by the
// GPU set-up of model initialisation (gpu/tervane_solver.hpp, gpu_solver_make, which hands over
// the routine that deletes it) and destroyed at the end of the run or before a fatal stop.

namespace tervane::gpu {

class TervaneSolver;

// The one solver object, or nullptr before creation and after destruction.
extern TervaneSolver* gpuSolver;

// Takes ownership of a created solver object together with the routine that destroys it.
// An object already held is destroyed first.
void gpu_solver_adopt(TervaneSolver* solver, void (*destroy)(TervaneSolver*));

// Destroys the solver object, if one exists, and clears the pointer; a second call, or a
// call before creation, does nothing.
void gpu_solver_destroy_();

// No solver object (a held one is destroyed), none of its element routines installed and the
// element state on the host.
void gpu_solver_reset();

} // namespace tervane::gpu
