#pragma once
// Material type 68, explosive initiation: an explosive whose initiation and growth follow two
// pressure-driven reactions, each with its own ignition pressure, rate, exponent and seed.
// Their released energy feeds an energy-based pressure with a co-volume correction, to which
// a compaction pressure of the unreacted solid is added under compression; the solid keeps a
// shear strength that fades with the first reaction. The same point update serves the CPU loop
// and the host-device launcher; a part with an equation of state has its pressure replaced by
// it afterwards.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_explosive_initiation_model;

// Parameter slots of type 68 (from 1), as the command and the echo give them.
namespace explosive_init_slot {
inline constexpr std::int32_t kCompaction = 8; // compaction exponent n ("gamma")
inline constexpr std::int32_t kYieldA = 9;     // A + B ep^N
inline constexpr std::int32_t kYieldB = 10;
inline constexpr std::int32_t kYieldN = 11;
inline constexpr std::int32_t kGamma = 12;     // energy coefficient of the pressure ("ohm")
inline constexpr std::int32_t kEnergy = 13;    // reaction energy per unit volume ("e_b")
inline constexpr std::int32_t kShare = 14;     // share w of the second reaction ("eps")
inline constexpr std::int32_t kReaction1 = 15; // seed, ignition pressure, time constant,
inline constexpr std::int32_t kReaction2 = 19; // pressure exponent at 15..18 and 19..22
inline constexpr std::int32_t kViscosity = 23; // linear viscosity coefficient ("c")
inline constexpr std::int32_t kSizeExponent = 24;
inline constexpr std::int32_t kResidualShear = 25;
inline constexpr std::int32_t kCoVolume = 26;
inline constexpr std::int32_t kStart = 27;  // init0: 1 starts fully reacted
inline constexpr std::int32_t kCutoff = 28; // pressure floor p_c
inline constexpr std::int32_t kReferenceLength = 29;
} // namespace explosive_init_slot

// History of a type-68 point (20, from 1).
namespace explosive_init_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kLength = 2; // element size
inline constexpr std::int32_t kDensity = 3;
inline constexpr std::int32_t kReacted1 = 4, kReacted2 = 5;
inline constexpr std::int32_t kSize = 6;          // viscosity length: size over the family factor
inline constexpr std::int32_t kEnergyDensity = 7; // per current volume
inline constexpr std::int32_t kEnergy = 8;        // e_b times the point volume
inline constexpr std::int32_t kReleaseRate = 9;
inline constexpr std::int32_t kReacted = 10; // total reacted fraction
inline constexpr std::int32_t kPlasticWork = 11;
inline constexpr std::int32_t kInternalEnergy = 12;
inline constexpr std::int32_t kPressure = 13;
inline constexpr std::int32_t kVolume = 14;
inline constexpr std::int32_t kElasticStrain = 15; // deviatoric, xx .. zx at 15..20
// Set to 1 for a point that starts fully reacted.
inline constexpr std::int32_t kDeveloped[3] = {kReacted1, kReacted2, kReacted};
inline constexpr std::int32_t kCount = 20;
} // namespace explosive_init_history

// One point: total strain and increment (engineering shear), stress out, h history, P the
// parameter block, dt and t the step and the current time. Returns the point's stiffness for
// the time step.
double mat_explosive_init_update(const double* strain, const double* deps, double* stress,
                                 double* h, const double* P, double dt, double t);

// count points that follow one another (their strain, increment and stress records at a stride
// of 6), point k with history h[k], side by side at the run's width for this update: each gets
// what mat_explosive_init_update gives it, its stiffness taken into *K[k] where larger.
void mat_explosive_init_update_points(const double* strain, const double* deps, double* stress,
                                      double* const* h, double* P, double dt, double t,
                                      double* const* K, std::int32_t count);

// One point before the first cycle: V its volume, element_volume the element's, family its
// solid family code; viscous receives the element's third stiffness word.
void mat_explosive_init_init(double* P, double* h, double* stress, double V, double element_volume,
                             std::int32_t family, double& viscous);

} // namespace tervane
