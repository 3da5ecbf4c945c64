#pragma once
// Entries through which the solid element phases hand their per-cycle work to the GPU solver:
// the kinematics of one family, the clearing and gathering of the device force vectors and
// the internal forces of one family. Each does nothing when no GPU solver object exists; the
// solver installs the routines that reach its devices when it is created.

#include <cstdint>

namespace tervane::gpu {

struct ElementPhaseRoutines {
    // Kinematics of one family; with the stress update on the host, deps holds the strain
    // increments of the cycle on return.
    void (*strains_rotations)(std::int32_t family, std::int32_t* fail, double* coord, double* esize,
                              double* dxi_dx, double* volume, double* deps,
                              double* history) = nullptr;
    void (*init_force)() = nullptr;
    // The stress update of one family on its devices, with the device stress update; the
    // stress work is added to the parts of part_rdata, the point energies copied to energies.
    void (*stress_update)(std::int32_t family, std::int32_t* fail, double* stiffness,
                          double* mat_parm, double* eos_parm, double* eosdata, float* damage,
                          std::int32_t thermal, std::int32_t damage_out, double dt_prev, double dt,
                          double time, double* part_rdata, float* energies) = nullptr;
    // The nodal pressure smoothing of every solid family on its devices (the argument: the
    // modules rebuild their corner index when positive).
    void (*smooth_pressure)(std::int32_t reindex) = nullptr;
    void (*forces)(std::int32_t family, double* stress, double* strain, double* fmat, double* rmat,
                   double* history, double time, double dt, double start_time) = nullptr;
    void (*get_node_forces)(double* force, double& energy) = nullptr;
    void (*sum_node_forces)() = nullptr;
};

// Routines of the GPU solver object; cleared again with a default-constructed record.
void gpu_element_phases_install(ElementPhaseRoutines routines);

void gpu_run_element_strains_rotations_(const std::int32_t& family, std::int32_t* fail,
                                        double* coord, double* esize, double* dxi_dx,
                                        double* volume, double* deps, double* history);
void gpu_set_init_force_();
void gpu_run_element_stress_update_(const std::int32_t& family, std::int32_t* fail,
                                    double* stiffness, double* mat_parm, double* eos_parm,
                                    double* eosdata, float* damage, std::int32_t thermal,
                                    std::int32_t damage_out, double dt_prev, double dt, double time,
                                    double* part_rdata, float* energies);
void gpu_run_element_pressure_smoothing_(std::int32_t reindex);
// The three times are copied; the device work may outlive the call.
void gpu_run_element_forces_(const std::int32_t& family, double* stress, double* strain,
                             double* fmat, double* rmat, double* history, const double& time,
                             const double& dt, const double& start_time);
// Adds the energy sums of the element modules to energy and starts gathering the device force
// vectors; gpu_sum_node_forces_ waits for them and sums them into the host array.
void gpu_get_node_forces_(double* force, double& energy);
void gpu_sum_node_forces_();

} // namespace tervane::gpu
