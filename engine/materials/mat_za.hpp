#pragma once
// Zerilli-Armstrong metal model (type 41): flow stress
//   sigma_a + B exp(-(beta0 - beta1 ln r) T) + K ep^n + B0 sqrt(ep) exp(-(alpha0 - alpha1 ln r) T),
// r = max(rate/e0, 1), with an athermal part sigma_a = sig_g + k_h / sqrt(l), temperature-
// dependent elastic constants, adiabatic heating, thermal expansion and the damage evaluator.
// The plastic increment is solved at the plastic rate of the step itself.
//
// Parameter block (slot k at [k - 1]): 1 density, 2 E, 3 nu, 7 sig_g, 8 k_h, 9 l, 10 K, 11 n,
//   12 B, 13 B0, 15/16 alpha0/alpha1, 17/18 beta0/beta1, 19 e0, 30 sigma_a, 31/32 curves of
//   E and nu against temperature, 71/72/74/75 thermal expansion, heat capacity, work fraction,
//   reference temperature, 196/197/198 E, G and K at set-up, 60..93 the damage property.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_za_model; // type 41

// History of a type-41 point (from 1).
namespace za_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kFlowStress = 2;
inline constexpr std::int32_t kTemperature = 3;
inline constexpr std::int32_t kDamage = 4;
inline constexpr std::int32_t kDamage2 = 5;
inline constexpr std::int32_t kCount = 6;
} // namespace za_history

void mat_za_update(const double* strain, const double* strain_increment, double* stress,
                   double* history, const double* params, std::int32_t& failed_points);
// Sets E, G and K at the reference temperature of the curves (293) into the block and returns
// G and K.
void mat_za_init(double* params, double* history, double& G, double& K);

} // namespace tervane
