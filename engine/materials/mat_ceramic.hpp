#pragma once
// Ceramic (type 31): a polynomial pressure law, a strength that is linear in pressure and
// moves from the intact to the failed surface as the plastic strain uses up eps_fail, bulking
// that turns part of the plastic flow into volumetric strain and pressure, and a spall damage
// from the brittle damage formula against the spall strength that the strength damage leaves.
//
// Parameter block (slot k at [k - 1]): 1 density, 7/8 A0/B0, 9/10 Af/Bf, 11 eps_fail,
//   12 sig_spall, 13/14 t_spall/alpha_spall, 15..17 K1..K3, 18 beta, 19 Kc, 20/21 caps of the
//   intact and failed strengths, 22 bulking strain limit, 60..93 the damage property (the
//   update writes the current spall strength into 82), 197 G.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_ceramic_model; // type 31

namespace ceramic_slot {
inline constexpr std::int32_t kA0 = 7, kB0 = 8, kAf = 9, kBf = 10, kEpsFail = 11, kSpall = 12,
                              kK1 = 15, kK2 = 16, kK3 = 17, kBeta = 18, kIntactMax = 20,
                              kFailedMax = 21, kBulkingLimit = 22;
} // namespace ceramic_slot

// History of a type-31 point (from 1).
namespace ceramic_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kBulkingStrain = 2;
inline constexpr std::int32_t kDamage = 4;
inline constexpr std::int32_t kSpallDamage = 5;
inline constexpr std::int32_t kTotalDamage = 6;
inline constexpr std::int32_t kCount = 6;
} // namespace ceramic_history

// One point: accumulated strain, strain increment (engineering shear), stress in and out,
// history, parameter block (slot 82 is rewritten) and the element's running largest bulk
// stiffness.
void mat_ceramic_update(const double* strain, const double* strain_increment, double* stress,
                        double* history, double* params, double& bulk_max);
void mat_ceramic_init(double* params);

} // namespace tervane
