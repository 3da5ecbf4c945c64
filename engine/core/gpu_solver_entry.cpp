#include "core/gpu_solver_entry.hpp"

namespace tervane::gpu {

TervaneSolver* gpuSolver = nullptr;

namespace {
void (*solver_destroy)(TervaneSolver*) = nullptr;
} // namespace

void gpu_solver_adopt(TervaneSolver* solver, void (*destroy)(TervaneSolver*)) {
    gpu_solver_destroy_();
    gpuSolver = solver;
    solver_destroy = destroy;
}

void gpu_solver_destroy_() {
    TervaneSolver* solver = gpuSolver;
    void (*destroy)(TervaneSolver*) = solver_destroy;
    // Cleared first: the destroy routine may end in a fatal message that calls back here.
    gpuSolver = nullptr;
    solver_destroy = nullptr;
    if (solver && destroy) destroy(solver);
}

} // namespace tervane::gpu
