#pragma once
// MM ceramic (type 53): a pressure linear in the volume with bulking, one strength surface
// (a line c1 p + c2 meeting an exponential cap) lowered by damage through a remaining
// fraction alpha, rate hardening with a pressure shift, a limit on the largest principal
// deviatoric stress, a dilatant return, compressive and tensile damage, and a viscous stress
// from a filtered strain rate.
//
// Parameter block (slot k at [k - 1]): 1 density, 2 E, 7 sig_c, 8 sig_x, 9 p_x, 10 cap, 11
//   alpha, 12 epsp_f, 13 yield, 15 K, 16 beta, 17 epsv_max, 18 c, 19 eps0, 20 psi, 21 d
//   (viscosity), 22 d_dec, 23..26 c1..c4 (derived), 197 G.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_mm_ceramic_model; // type 53

namespace mm_ceramic_slot {
inline constexpr std::int32_t kSigC = 7, kSigX = 8, kPx = 9, kCap = 10, kAlpha = 11, kEpspF = 12,
                              kYield = 13, kK = 15, kBeta = 16, kEpsvMax = 17, kRateExponent = 18,
                              kRate0 = 19, kPsi = 20, kViscosity = 21, kFilterTime = 22, kC1 = 23,
                              kC2 = 24, kC3 = 25, kC4 = 26;
} // namespace mm_ceramic_slot

// History of the MM ceramic points (from 1); the MM-Vel ceramic uses the same positions.
namespace mm_ceramic_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kBulking = 2;
inline constexpr std::int32_t kInitialDamage = 3;
inline constexpr std::int32_t kCompressionDamage = 4;
inline constexpr std::int32_t kTensionDamage = 5;
inline constexpr std::int32_t kDamage = 6;
inline constexpr std::int32_t kRate = 7; // 7..12, tensor shear
inline constexpr std::int32_t kCount = 13;
} // namespace mm_ceramic_history

// One point: accumulated strain, strain increment (engineering shear), stress in and out,
// history, parameter block; out: the bulk modulus and, once the run has left its start time,
// the filter factor of the strain rate.
void mat_mm_ceramic_update(const double* strain, const double* strain_increment, double* stress,
                           double* history, const double* params, double& bulk,
                           double& filter_factor);
// Moves the initial damage into the damage variables; returns the viscous length.
void mat_mm_ceramic_init(const double* params, double* history, double& viscous_length);

} // namespace tervane
