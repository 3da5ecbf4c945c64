#pragma once
// Material type 68, explosive initiation: on the host an elastic-plastic solid with a
// power-law yield stress (optionally rate dependent), a pressure linear in the accumulated
// volumetric strain, and a progress variable lambda driven by the pressure; a part with an
// equation of state has its pressure replaced by it afterwards. The type's full model runs on
// a GPU device: without one the material processing stops the run (message 306), so this host
// form serves the tests and a device-less fallback.
//
// The update reads slots 7 to 14 as the yield, rate and progress-law constants below, while
// the command and the device model give those slots other meanings; that mismatch is left for
// the device model's issue.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_explosive_initiation_model;

// Parameter slots of type 68 (from 1) as the host update reads them.
namespace explosive_init_slot {
inline constexpr std::int32_t kY0 = 7, kY1 = 8, kN = 9; // Y0 + Y1 ep^N
inline constexpr std::int32_t kRateC = 10;              // 0: rate independent
inline constexpr std::int32_t kRateExponent = 11;
inline constexpr std::int32_t kReferencePressure = 12;
inline constexpr std::int32_t kTimeConstant = 13;
inline constexpr std::int32_t kProgressExponent = 14;
// As the initialisation reads them.
inline constexpr std::int32_t kOmega = 12, kEnergy = 13; // initial pressure omega e_b
inline constexpr std::int32_t kViscosity = 23;           // c
inline constexpr std::int32_t kStart = 27;               // init0: 1 starts fully developed
inline constexpr std::int32_t kCutoff = 28;              // p_c
inline constexpr std::int32_t kReferenceLength = 29;
} // namespace explosive_init_slot

// History of a type-68 point (20, from 1).
namespace explosive_init_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kProgress = 2; // lambda in [0, 1]
inline constexpr std::int32_t kSize = 6;     // element size over the family factor
inline constexpr std::int32_t kEnergyDensity = 7;
inline constexpr std::int32_t kEnergy = 8; // e_b times the point volume
inline constexpr std::int32_t kVolume = 14;
// Set to 1 for a point that starts fully developed (read by the device model).
inline constexpr std::int32_t kDeveloped[3] = {4, 5, 10};
inline constexpr std::int32_t kCount = 20;
} // namespace explosive_init_history

// One point: strain (read for its trace) and increment, engineering shear; stress in and out.
void mat_explosive_init_update(const double* strain, const double* deps, double* stress, double* h,
                               const double* P);

// One point before the first cycle: V its volume, element_volume the element's, family its
// solid family code; viscous receives the element's third stiffness word.
void mat_explosive_init_init(double* P, double* h, double* stress, double V, double element_volume,
                             std::int32_t family, double& viscous);

} // namespace tervane
