#pragma once
// Material type 72, explosive HVRB: a pressure-driven reactive burn. A reaction history lambda
// grows with the pressure above a threshold, the burn fraction F follows from lambda, and the
// point is a mixture of the unreacted solid (shock Mie-Gruneisen pressure with a two-segment
// linear shock-velocity law, elastic-plastic while unreacted) and the detonation products (JWL
// pressure). With the two-phase switch each phase keeps its own relative volume and energy,
// and the volumes are iterated towards equal pressures. The same point update serves the CPU
// loop and the host-device launcher.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_explosive_hvrb_model;

// Parameter slots of type 72 (from 1).
namespace hvrb_slot {
inline constexpr std::int32_t kY0 = 7, kYh = 8, kC = 9; // Y0 + Yh (1 - exp(-c ep))
inline constexpr std::int32_t kC0 = 10, kS1 = 11;       // first shock segment
inline constexpr std::int32_t kC02 = 12, kS2 = 13;      // second shock segment
inline constexpr std::int32_t kGamma = 14;
inline constexpr std::int32_t kJwl = 15; // A, B, R1, R2, omega at 15..19
inline constexpr std::int32_t kEnergy = 20;
inline constexpr std::int32_t kThreshold = 23, kReference = 24, kExponentZ = 25;
inline constexpr std::int32_t kExponentM = 26, kShape = 27, kTau = 28;
inline constexpr std::int32_t kTwoPhase = 29, kViscosity = 30;
} // namespace hvrb_slot

// History of a type-72 point (from 1).
namespace hvrb_history {
// Position 1 is what the result files show as effective plastic strain; the burn fraction is
// the type's damage, so that the element output's damage column follows the burn.
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kViscous = 2;
inline constexpr std::int32_t kDensity = 3;
inline constexpr std::int32_t kBurnFraction = 4;
inline constexpr std::int32_t kDamage = kBurnFraction;
inline constexpr std::int32_t kLength = 6;        // cube root of the point volume
inline constexpr std::int32_t kMixtureEnergy = 7; // per current volume
inline constexpr std::int32_t kColdEnergy = 8;
inline constexpr std::int32_t kEnergy = 9; // chemical energy not yet released
inline constexpr std::int32_t kPressure = 10;
inline constexpr std::int32_t kInitialVolume = 11; // the point volume
inline constexpr std::int32_t kInternalEnergy = 12;
inline constexpr std::int32_t kPlasticWork = 13;
inline constexpr std::int32_t kReaction = 14; // lambda
inline constexpr std::int32_t kEnergyS = 15, kEnergyG = 16;
inline constexpr std::int32_t kVolumeS = 17, kVolumeG = 18;
inline constexpr std::int32_t kCount = 18;
} // namespace hvrb_history

// Parameter slot of the detonation energy per unit volume.
inline constexpr std::int32_t kHvrbEnergySlot = 20;

// One point: total strain (its trace the log of the relative volume) and increment, both with
// engineering shear; stress in and out; h history; P the parameter block; dt and t the step
// and the current time. Returns the point's stiffness for the time step (1.2 times the
// mixture's bulk stiffness).
double mat_explosive_hvrb_update(const double* strain, const double* deps, double* stress,
                                 double* h, const double* P, double dt, double t);

// count points that follow one another (their strain, increment and stress records at a stride
// of 6), point k with history h[k], side by side at the run's width for this update: each gets
// what mat_explosive_hvrb_update gives it, its stiffness taken into *K[k] where larger.
void mat_explosive_hvrb_update_points(const double* strain, const double* deps, double* stress,
                                      double* const* h, double* P, double dt, double t,
                                      double* const* K, std::int32_t count);

// One point before the first cycle; V its current volume.
void mat_explosive_hvrb_init(const double* P, double* h, double V);

} // namespace tervane
