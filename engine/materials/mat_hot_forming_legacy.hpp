#pragma once
// Hot forming, legacy form (type 54): thermo-viscoplastic metal. The flow stress follows the
// Zener-Hollomon parameter of a time-averaged plastic strain rate, with saturating work
// hardening and softening by dynamic recrystallisation (Avrami form); beside it a creep strain
// above a threshold stress by a hyperbolic-sine law, adiabatic heating, thermal expansion and
// temperature-dependent E and nu. The pressure is total and elastic (an equation of state may
// follow).
//
// Parameter block (slot k at [k - 1]): 1 density, 2 E, 3 nu, 7..14 c_01, c_02, c_s1, c_s2,
//   c_ss1, c_ss2, c_e1, c_e2, 15 a, 16 b, 17 B, 18 Q, 19 edot_min, 20 t_avg, 23 M, 24 alpha,
//   25 U_0, 26 V_0, 27 v_D, 28, 29 c_r1, c_r2, 31, 32 curves of E and nu, 71 expansion,
//   72 heat capacity, 74 work fraction, 75 reference temperature, 77, 78 curves of expansion
//   and heat capacity, 103 gas constant in the model's units, 104 offset to the absolute
//   temperature, 196..198 E, G, K at 293, 60..93 the damage property.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_hot_forming_legacy_model; // type 54

namespace hot_forming_legacy_history {
inline constexpr std::int32_t kPlasticStrain = 1; // plastic and creep parts
inline constexpr std::int32_t kTemperature = 3;
inline constexpr std::int32_t kDamage = 4;
inline constexpr std::int32_t kDamage2 = 5;
inline constexpr std::int32_t kAveragedRate = 6;
inline constexpr std::int32_t kRate = 7; // plastic strain rate of the last step
inline constexpr std::int32_t kRecrystallised = 8;
inline constexpr std::int32_t kVolumeOffset = 9;
inline constexpr std::int32_t kDamageFlag = 10; // the damage evaluator's integer of the point
inline constexpr std::int32_t kCount = 10;
} // namespace hot_forming_legacy_history

void mat_hot_forming_legacy_update(const double* strain, const double* strain_increment,
                                   double* stress, double* history, double* params,
                                   std::int32_t& failed_points);
// shear, bulk: receive G and K at 293.
void mat_hot_forming_legacy_init(double* params, double& shear, double& bulk);

} // namespace tervane
