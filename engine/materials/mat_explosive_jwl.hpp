#pragma once
// Material type 71, explosive JWL: a high explosive in solid elements. Until its lighting time
// a point is an elastic-plastic solid with exponential hardening; from then on it is
// detonation gas under the JWL equation of state (jwl_eos_pressure, jwl_stiffness), with its
// own artificial bulk viscosity and an energy balance per point. The lighting times come from
// the detonation handling; a point nobody lights stays solid (1e8).

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_explosive_jwl_model;

// Parameter slots of type 71 (from 1).
namespace explosive_jwl_slot {
inline constexpr std::int32_t kS0 = 7, kQ = 8, kC = 9; // s0 + Q (1 - exp(-C ep))
inline constexpr std::int32_t kJwl = 15;               // A, B, R1, R2, omega at 15..19
inline constexpr std::int32_t kEnergy = 20;            // e0 per unit initial volume
inline constexpr std::int32_t kVelocity = 21;          // detonation velocity D
inline constexpr std::int32_t kBurnTimeOffset = 22;
} // namespace explosive_jwl_slot

// History of a type-71 point (17, from 1).
namespace explosive_jwl_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kViscosity = 2; // q of the last step
inline constexpr std::int32_t kDensity = 3;
inline constexpr std::int32_t kBurnt = 4;
inline constexpr std::int32_t kLightingTime = 5;
inline constexpr std::int32_t kLength = 6;
inline constexpr std::int32_t kEnergy = 7; // per unit current volume
inline constexpr std::int32_t kElasticEnergy = 8;
inline constexpr std::int32_t kChemicalEnergy = 9; // not yet released
inline constexpr std::int32_t kPressure = 10;      // p + q of the last step
inline constexpr std::int32_t kInitialVolume = 11;
inline constexpr std::int32_t kInternalEnergy = 12; // of the point
inline constexpr std::int32_t kBurnTime = 15;
inline constexpr std::int32_t kDensityFactor = 16;
inline constexpr std::int32_t kTemperature = 17; // a thermal property's; not written here
inline constexpr std::int32_t kCount = 17;
} // namespace explosive_jwl_history

// The lighting time of a point nobody lights.
inline constexpr double kJwlUnlit = 1.0e8;

// One point: strain and increment (engineering shear), stress in and out, h history, P the
// parameter block, K the element's running bulk maximum (only raised), dt and t the step and
// the current time.
void mat_explosive_jwl_update(const double* strain, const double* deps, double* stress, double* h,
                              const double* P, double& K, double dt, double t);
// The same at the run's step and time.
void mat_explosive_jwl_update(const double* strain, const double* deps, double* stress, double* h,
                              const double* P, double& K);

// One point before the first cycle; V0 its volume.
void mat_explosive_jwl_init(const double* P, double* stress, double* h, double V0);

} // namespace tervane
