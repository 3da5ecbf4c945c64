#pragma once
// The entries through which the solver core reaches the GPU solver object. Every argument is
// passed by reference (an array as the address of its first element); an entry reads its
// scalars when it runs and passes array addresses on, so the caller keeps those arrays in
// place. Except where said, an entry does nothing while no solver object exists.
//
// The set-up and run entries with long argument lists take the addresses of their arguments in
// order (args[k - 1] is parameter k), which is what their argument records are filled from.
// Main thread only.

#include "gpu/gpu_records.hpp"

#include <cstdint>

namespace tervane::gpu {

// Creates the run's solver object. phaseDevices: 7 rows of 10 devices (-1 unused); devicePairs:
// (device, MB) pairs ended by a device of -1, or null. The texts are NUL-terminated. The first
// creation of the process registers an exit handler that writes out the information log of a
// solver still present when the process ends.
void gpu_solver_create_(const std::int32_t& nodeCount, const char* version,
                        const char* outputFolder, const char* userMaterialLibrary,
                        const std::int32_t& requestedDeviceCount,
                        const std::int32_t& requestedDevice, const std::int32_t& deviceOption,
                        const std::int32_t* phaseDevices, const std::int32_t* devicePairs,
                        const std::int32_t& debugOptions, const std::int32_t& modelOption,
                        const std::int32_t& outputSwitch, std::int32_t* stopRequest);

// 0 without a CUDA driver, else the runtime's major version (an old driver ends the run).
std::int64_t gpu_check_driver_();

// result = 1 when the material type runs on the GPU, else 0. The first call fixes the
// library the answers come from; later paths are ignored.
void gpu_material_supported_(const char* userMaterialLibrary, const std::int32_t& materialType,
                             std::int32_t& result);

// Adds the solver's device memory (MB) to mb.
void gpu_get_used_memory_(std::int32_t& mb);

void gpu_allocate_device_memory_();

// Set-up entries: parameter counts 5, 43, 31, 15, 16, 48 and 20.
void gpu_setup_conjugate_gradient_(GpuArgs args);
void gpu_setup_element_processing_(GpuArgs args);
void gpu_setup_time_integration_(GpuArgs args);
void gpu_setup_contact_(GpuArgs args);
void gpu_setup_polygons_(GpuArgs args);
// The last argument is the address of a completion flag (or null): 0 on entry, also without a
// solver object, and 1 once the assessment module was set up.
void gpu_setup_vaa_(GpuArgs args);
void gpu_setup_cfd_(GpuArgs args);
// The particle domain (35 parameters, in the order of its record): the solver object builds
// its particle module from the record; every array is read during the call.
void gpu_setup_particles_(GpuArgs args);

// The particle entries. gpu_run_particles_ steps the particle module one cycle with the 60
// arguments of its record (the particle update's GPU branch, which lists them); with no solver
// object or no particle module it stops the run, since a step that did nothing would leave the
// particles standing. The surface: 4 floats per particle (the SPH particles'); the switches:
// the surface after every step, and a wait for it; the data: a quantity code (6 stresses,
// 9 history, 18 pressures), a block number from 0 and the host array.
void gpu_run_particles_(GpuArgs args);
void gpu_get_particle_surface_(float* surface);
void gpu_release_particles_();
void gpu_set_particle_switches_(const std::int32_t& surfaceEveryStep,
                                const std::int32_t& waitForSurface);
void gpu_set_particle_data_(const std::int32_t& quantity, const std::int32_t& block,
                            float* values);

// Per-cycle entries of the nodal update: 7, 15 and 23 parameters.
void gpu_set_time_integration_data_(GpuArgs args);
void gpu_run_accelerations_(GpuArgs args);
void gpu_run_time_integration_(GpuArgs args);

// The contact surfaces of a cycle: the pre-pass (13 parameters) and the curvature update (per
// polygon two surface keys, per face a sign, per polygon a penetration offset).
void gpu_run_contact_pre_(GpuArgs args);
void gpu_update_polygons_(const std::int32_t* surfaceKeys, const std::int32_t* faceSigns,
                          const float* penetrationOffsets);
// After a teleport of nodes: the moved host coordinates (3 per node) as every polygon module's
// previous coordinates.
void gpu_set_contact_update_prev_coord_(const double* coordinates);

// The contact search of a cycle (14 parameters) and the wait for its results.
void gpu_run_contact_search_(GpuArgs args);
void gpu_wait_contact_();

// The assessment runs: the protected-volume run (33 parameters) and the vital-volume run (43);
// the run's status (0 done, 1 refused), 0 without a solver object.
std::int64_t gpu_run_vaa_(GpuArgs args);
std::int64_t gpu_run_vaa_full_(GpuArgs args);

// seventh may be null (counts as 0).
void gpu_get_vaa_model_data_(float* reals, std::int32_t* a, std::int32_t* b, std::int32_t* c,
                             std::int32_t* d, std::int32_t* e, const std::int32_t* option);

} // namespace tervane::gpu
