#pragma once
// Metal at forming temperatures (type 56), host update: no yield surface; the deviator relaxes
// by a thermally activated creep law with a hyperbolic-sine stress dependence, beside an
// Arrhenius recrystallisation moving material between a deformed and a recrystallised
// fraction and a grain-size bookkeeping of the two. Adiabatic heating, thermal expansion,
// temperature-dependent E and nu, damage through the damage evaluator.
//
// Parameter block (slot k at [k - 1]): 1 density, 2 E, 3 nu, 15..18 d2..d5, 19 Q_rex (0 or
//   less: no recrystallisation), 20 M, 21 alpha, 22 U_0, 23 V_0, 24 v_D, 25 e_1, 26 e_2,
//   27 L_ref (0 or less: no grain sizes), 28 L_0, 29 L_cap, 30 L_ini, 40 n_p, 71 expansion,
//   72 heat capacity, 74 work fraction, 75 reference temperature, 77, 78 curves of expansion and
//   heat capacity, 101, 102 curves of E and nu, 103 gas constant in the model's units,
//   104 offset to the absolute temperature, 196..198 E, G, K at 293, 60..93 the damage
//   property.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_hot_forming_model; // type 56

namespace hot_forming_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kDeformation = 2; // measure a of the deformed fraction
inline constexpr std::int32_t kTemperature = 3;
inline constexpr std::int32_t kDamage = 4;
inline constexpr std::int32_t kDamage2 = 5;
inline constexpr std::int32_t kFlowStress = 6; // kept for the type table, never written
inline constexpr std::int32_t kCleared = 7;    // 0 after every update
inline constexpr std::int32_t kSecondMeasure = 8;
inline constexpr std::int32_t kVolumeOffset = 9;
inline constexpr std::int32_t kRecrystallisationRate = 11;
inline constexpr std::int32_t kRecrystallised = 12; // fraction X = 1 - f
inline constexpr std::int32_t kGrainRecrystallised = 13;
inline constexpr std::int32_t kGrainDeformed = 14;
inline constexpr std::int32_t kGrainMean = 15;
inline constexpr std::int32_t kCount = 19;
} // namespace hot_forming_history

void mat_hot_forming_update(const double* strain, const double* strain_increment, double* stress,
                            double* history, double* params, std::int32_t& failed_points);
// shear, bulk: receive G and K at 293.
void mat_hot_forming_init(double* params, double* history, double& shear, double& bulk);

} // namespace tervane
