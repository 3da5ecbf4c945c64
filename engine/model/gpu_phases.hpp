#pragma once
// Which phases of a cycle run on GPUs, on which devices and with which device-memory settings,
// decided once at the start of the model build from the GPU commands (GPU, GPU_ADVANCED,
// GPU_DEVICE, GPU_PRIORITY, GPU_MEMORY) and the device of the command line. The GPU solver
// object receives the results when it is created.
//
// Without a CUDA device the GPU phases run on host devices, and the console says so once.

#include <array>
#include <cstdint>

namespace tervane {

// GpuPhaseSwitches (index = switch - 1): time integration, element processing (device count),
// discrete particles and surface SPH, contact, CFD, vulnerable area assessment, and two more
// that count only in the test whether any switch is on. A phase runs on the GPU while its
// switch is positive.
inline constexpr int kGpuTimeIntegration = 0;
inline constexpr int kGpuElements = 1;
inline constexpr int kGpuParticles = 2;
inline constexpr int kGpuContact = 3;
inline constexpr int kGpuCfd = 4;
inline constexpr int kGpuAssessment = 5;
extern std::array<std::int32_t, 8> gpu_phase_switches;
// 1 when the run asked for GPU phases (a GPU command or the device of the command line), kept
// after gpu_phases_host_devices has switched phases back to the CPU.
extern std::int32_t gpu_phases_requested;
// 1 when the deck asked for the CFD phase on the GPU, recorded before gpu_phases_host_devices
// clears the switch: the CFD domain then runs its advance on the CPU.
extern std::int32_t gpu_cfd_requested;
// 1 when the deck asked for the contact phase on the GPU: its contact surfaces are kept on a
// host device, also when the search is forced onto the CPU.
extern std::int32_t gpu_contact_requested;
// 1 when the deck asked for the particle phase on the GPU: the discrete particles then run the
// device step on a host device.
extern std::int32_t gpu_particles_requested;
// The switches as the GPU commands and the command line set them, before
// gpu_phases_host_devices sent phases back to the CPU: a continued run starts its own choice
// from these, so that it takes the device paths the dumped run took.
extern std::array<std::int32_t, 8> gpu_phase_requests;
// The device (-1: none), the priority and six further settings the GPU host interprets.
extern std::int32_t gpu_device;
extern std::int32_t gpu_priority;
extern std::array<std::int32_t, 6> gpu_settings_extra;

// GpuDeviceLists: list k (index k - 1) holds the devices of GPU_ADVANCED group k; -1 unused.
using GpuDeviceLists = std::array<std::array<std::int32_t, 10>, 7>;
extern GpuDeviceLists gpu_device_lists;

// GpuMemoryTable: 100 (key, value) pairs from GPU_MEMORY; (-1, -1) unset.
using GpuMemoryTable = std::array<std::array<std::int32_t, 2>, 100>;
extern GpuMemoryTable gpu_memory_table;

// Start values of everything above (a new run; tests).
void gpu_settings_reset();

// Fills the switches, device lists, device and priority. reset 1 clears the switches and
// settings first (a fresh run); 0 keeps those restored from a database. A GPU_ADVANCED group
// count outside 0..7 ends the run with exit code 1. In check mode only the reset and the
// overrides apply.
void gpu_phase_select(std::int32_t reset, std::int32_t command_line_device);

// The phases whose device module is not built go back to the CPU (their switches off); the
// nodal update, the element phases and the contact search stay on (the last two unless the
// environment forces them onto the CPU). Without a CUDA device the GPU phases run on host devices, and the
// console says so once. Called right after gpu_phase_select.
void gpu_phases_host_devices();

// A continued run's GPU phases: the dumped run's requests, changed by the continuation's GPU
// commands and command line device (gpu_phase_select without its reset), then sent to host
// devices as at the start of the dumped run.
void gpu_phases_continue(std::int32_t command_line_device);

// The GpuMemoryTable from the GPU_MEMORY pairs: a later pair of a stored key replaces its
// value, pairs with a value of 0 or below are skipped, keys below 1 become 0.
void gpu_memory_table_build();

} // namespace tervane
