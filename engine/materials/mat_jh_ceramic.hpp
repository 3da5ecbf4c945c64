#pragma once
// Johnson-Holmquist ceramic (type 20): intact and fractured strength surfaces in pressure
// normalised by the pressure at the Hugoniot elastic limit, a logarithmic rate term, damage
// from plastic strain over a pressure-dependent fracture strain, a polynomial pressure law
// and a bulking pressure fed by the elastic energy that the strength loss releases. Slot 27
// chooses between the two formulations (0: the stepwise return, 1: the closed-form scaling
// with an optional relaxation filter on the effective stress).
//
// Parameter block (slot k at [k - 1]): 1 density, 7 A, 8 B, 9 C, 10 M, 11 N, 12 eps0, 13 T,
//   15 hel, 16 phel, 17 beta, 18/19 D1/D2, 20..22 K1..K3, 23 erode, 24/25 strength caps of the
//   intact and fractured material, 26 filter rate, 27 formulation, 28 sigma_HEL, 81 failure
//   type, 197 G.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_jh_ceramic_model; // type 20

namespace jh_ceramic_slot {
inline constexpr std::int32_t kA = 7, kB = 8, kC = 9, kM = 10, kN = 11, kRate0 = 12, kT = 13,
                              kHel = 15, kPhel = 16, kBeta = 17, kD1 = 18, kD2 = 19, kK1 = 20,
                              kK2 = 21, kK3 = 22, kErode = 23, kSmaxIntact = 24,
                              kSmaxFractured = 25, kFilterRate = 26, kFormulation = 27,
                              kSigmaHel = 28;
} // namespace jh_ceramic_slot

// History of a type-20 point (from 1).
namespace jh_ceramic_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kBulking = 2;
inline constexpr std::int32_t kFilteredStress = 3;
inline constexpr std::int32_t kDamage = 4;
inline constexpr std::int32_t kRelativeVolume = 5;
inline constexpr std::int32_t kCount = 6;
} // namespace jh_ceramic_history

// One point: strain increment (engineering shear), stress in and out, the element's failure
// flag (set to 1 when a point with failure type 1 is fully damaged), history, parameter block,
// point volume and initial volume, and the element's running largest bulk stiffness.
void mat_jh_ceramic_update(const double* strain_increment, double* stress, std::int32_t& flag,
                           double* history, const double* params, double V, double V0,
                           double& bulk_max);
void mat_jh_ceramic_init(double* params, double* history);

} // namespace tervane
