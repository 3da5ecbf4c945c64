/*
 * Passes each solid element phase on to a routine of the GPU solver through one file-wide record
 * of function pointers. Every entry first checks gpuSolver and then its own pointer, so a solver
 * may install part of the set and the remaining phases become no-ops. Results come back only
 * through the pointers and references handed in.
 */
#include "core/gpu_element_phases.hpp"

#include "core/gpu_solver_entry.hpp"

namespace tervane::gpu {

namespace {
ElementPhaseRoutines routines_;
} // namespace

// Overwrites all pointers at once; routines from an earlier install do not survive in fields left
// null here.
void gpu_element_phases_install(ElementPhaseRoutines routines) {
    routines_ = routines;
}

void gpu_run_element_strains_rotations_(const std::int32_t& family, std::int32_t* fail,
                                        double* coord, double* esize, double* dxi_dx,
                                        double* volume, double* deps, double* history) {
    // When skipped, fail and the output arrays stay as the caller set them, so an unchanged fail
    // does not prove that the kinematics ran.
    if (gpuSolver == nullptr || routines_.strains_rotations == nullptr) return;
    routines_.strains_rotations(family, fail, coord, esize, dxi_dx, volume, deps, history);
}

void gpu_set_init_force_() {
    if (gpuSolver == nullptr || routines_.init_force == nullptr) return;
    routines_.init_force();
}

void gpu_run_element_stress_update_(const std::int32_t& family, std::int32_t* fail,
                                    double* stiffness, double* mat_parm, double* eos_parm,
                                    double* eosdata, float* damage, std::int32_t thermal,
                                    std::int32_t damage_out, double dt_prev, double dt, double time,
                                    double* part_rdata, float* energies) {
    if (gpuSolver == nullptr || routines_.stress_update == nullptr) return;
    routines_.stress_update(family, fail, stiffness, mat_parm, eos_parm, eosdata, damage, thermal,
                            damage_out, dt_prev, dt, time, part_rdata, energies);
}

void gpu_run_element_pressure_smoothing_(std::int32_t reindex) {
    if (gpuSolver == nullptr || routines_.smooth_pressure == nullptr) return;
    routines_.smooth_pressure(reindex);
}

void gpu_run_element_forces_(const std::int32_t& family, double* stress, double* strain,
                             double* fmat, double* rmat, double* history, const double& time,
                             const double& dt, const double& start_time) {
    if (gpuSolver == nullptr || routines_.forces == nullptr) return;
    // The routine takes the times by value, so the references need not outlive this call, while
    // the array pointers are passed on as they are.
    routines_.forces(family, stress, strain, fmat, rmat, history, time, dt, start_time);
}

// Must come before gpu_sum_node_forces_ in a cycle, as that call waits for the gathering started
// here. When skipped, energy keeps its value.
void gpu_get_node_forces_(double* force, double& energy) {
    if (gpuSolver == nullptr || routines_.get_node_forces == nullptr) return;
    routines_.get_node_forces(force, energy);
}

void gpu_sum_node_forces_() {
    if (gpuSolver == nullptr || routines_.sum_node_forces == nullptr) return;
    routines_.sum_node_forces();
}

} // namespace tervane::gpu
