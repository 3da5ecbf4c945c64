#pragma once
// Fetching element state from the GPU devices and putting host changes back. While the GPU
// solver holds the element state (gpu_element_state_flag 1), the host copies of stress and
// history are current only after a fetch, and a host change reaches the devices only by an
// upload. All three do nothing when no GPU solver object exists; the solver installs the
// routines that reach its devices when it is created.

#include <cstdint>

namespace tervane::gpu {

// 1 while the GPU solver holds the element state; 0 otherwise (always 0 without a device).
extern std::int32_t gpu_element_state_flag;

// Fetches the CPU stress update makes first while the GPU keeps the element kinematics: the
// deformation gradient (code 2) and the umat array (code 4); 0 when the GPU does the stress
// update itself. gpu_material40_flag: the model has material type 40.
extern std::int32_t gpu_fetch_fmat_flag;
extern std::int32_t gpu_fetch_umat_flag;
extern std::int32_t gpu_material40_flag;

// Quantity codes of the fetches.
inline constexpr std::int32_t kGpuStress = 6;
inline constexpr std::int32_t kGpuStrain = 7;
inline constexpr std::int32_t kGpuHistory = 9;
inline constexpr std::int32_t kGpuPointValue = 11;  // one value per point, e.g. plastic strain
inline constexpr std::int32_t kGpuPointEnergy = 13; // 4-byte internal energy per point
inline constexpr std::int32_t kGpuTemperature = 14; // upload only: the temperatures of the history

struct ElementFetchRoutines {
    // Values of one element (index within its solid family) for every integration point.
    void (*value)(std::int32_t type, std::int32_t quantity, std::int32_t index,
                  double* out) = nullptr;
    // One quantity of a whole solid family into its host array.
    void (*data)(std::int32_t family, std::int32_t quantity, double* host) = nullptr;
    // One quantity of a whole solid family from its host array onto the devices.
    void (*upload)(std::int32_t family, std::int32_t quantity, const double* host) = nullptr;
    // The same for the 4-byte quantities.
    void (*data_float)(std::int32_t family, std::int32_t quantity, float* host) = nullptr;
    void (*upload_float)(std::int32_t family, std::int32_t quantity, const float* host) = nullptr;
};

// Routines of the GPU solver object; cleared again with a default-constructed record.
void gpu_element_fetch_install(ElementFetchRoutines routines);

void gpu_get_element_value_(const std::int32_t& type, const std::int32_t& quantity,
                            const std::int32_t& index, double* out);
void gpu_get_element_data_(const std::int32_t& family, const std::int32_t& quantity, double* host);
void gpu_set_element_data_(const std::int32_t& family, const std::int32_t& quantity,
                           const double* host);
void gpu_get_element_data_float_(const std::int32_t& family, const std::int32_t& quantity,
                                 float* host);
void gpu_set_element_data_float_(const std::int32_t& family, const std::int32_t& quantity,
                                 const float* host);

} // namespace tervane::gpu
