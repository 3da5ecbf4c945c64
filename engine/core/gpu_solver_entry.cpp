#include "core/gpu_solver_entry.hpp"

#include "core/gpu_element_data.hpp"
#include "core/gpu_element_phases.hpp"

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

void gpu_solver_reset() {
    gpu_solver_destroy_();
    gpu_element_fetch_install(ElementFetchRoutines{});
    gpu_element_phases_install(ElementPhaseRoutines{});
    gpu_element_state_flag = 0;
    gpu_fetch_fmat_flag = gpu_fetch_umat_flag = gpu_material40_flag = 0;
}

} // namespace tervane::gpu
