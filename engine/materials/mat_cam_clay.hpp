#pragma once
// Modified Cam clay (type 49): a critical-state soil with a bulk modulus from the void ratio
// and the pressure, an elliptic yield surface whose size is the preconsolidation pressure,
// hardening of that pressure with the plastic volume change of the cap, and no tension.
//
// Parameter block (slot k at [k - 1]): 1 density, 2 E0 (written at initialisation), 3 nu,
//   7 M, 8 lambda, 9 kappa, 10 e0, 11 K_min, 12 cp, 197/198 G0/K0 (written at initialisation).

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_cam_clay_model; // type 49

namespace cam_clay_slot {
inline constexpr std::int32_t kNu = 3, kM = 7, kLambda = 8, kKappa = 9, kE0 = 10, kKMin = 11,
                              kCp = 12;
} // namespace cam_clay_slot

namespace cam_clay_history {
inline constexpr std::int32_t kShearStrain = 1;
inline constexpr std::int32_t kCapIncrement = 2; // plastic volume of this step's last cap pass
inline constexpr std::int32_t kVolume = 3;       // accumulated plastic volumetric strain
inline constexpr std::int32_t kYield = 4;
inline constexpr std::int32_t kState = 5;
inline constexpr std::int32_t kPreconsolidation = 6;
inline constexpr std::int32_t kVoidRatio = 7;
inline constexpr std::int32_t kMises = 8;
inline constexpr std::int32_t kPressure = 9;
inline constexpr std::int32_t kCount = 10;
} // namespace cam_clay_history

// Passes of the cap correction.
inline constexpr int kCamClayCapPasses = 10;

// One point: accumulated strain, strain increment (engineering shear), stress in and out,
// history, parameter block, and the element's running largest shear and bulk moduli.
void mat_cam_clay_update(const double* strain, const double* strain_increment, double* stress,
                         double* history, const double* params, double& G_max, double& K_max);
void mat_cam_clay_init(double* params, const double* stress, double* history, double& G_max,
                       double& K_max);

} // namespace tervane
