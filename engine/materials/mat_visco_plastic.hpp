#pragma once
// Visco-plastic metal model (type 32): J2 plasticity with two-term exponential (Voce)
// hardening, thermal softening between T0 and Tm and a pressure factor on the yield stress, the
// pressure from the total volume strain with thermal expansion, a non-linear stiffening term of
// the total deviatoric strain and a viscous stress from a curve of the smoothed strain rate.
// The stress is rebuilt every cycle from the model's state (elastic deviatoric strain and
// smoothed rate); the stress passed in is not read.
//
// Parameter block (slot k at [k - 1]): 1 density, 2 E, 7 sigy, 8/9 Q1/C1, 10/11 Q2/C2,
//   12 viscous stress curve (internal index, 0 none), 13 cdec, 14 alpha, 15 beta, 16 m,
//   17 T0, 18 Tm, 19 stiffening exponent (2 when 0), 71/72/74/75 thermal expansion, heat
//   capacity, work fraction, reference temperature, 197/198 G and K, 60..93 damage.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_visco_plastic_model; // type 32

// History of a type-32 point (from 1).
namespace vp_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kDamage = 2;
inline constexpr std::int32_t kInitialDamage = 3;
inline constexpr std::int32_t kTemperature = 4;
inline constexpr std::int32_t kElasticStrain = 8; // 8..13, deviatoric, tensor shear
inline constexpr std::int32_t kRate = 14;         // 14..19, smoothed strain rate
inline constexpr std::int32_t kEnergy = 20;       // stored energy density
inline constexpr std::int32_t kCount = 20;
} // namespace vp_history

// decay, max_shear and viscous_ratio are the element's stiffness values 4, 1 and 3.
void mat_visco_plastic_update(const double* strain, const double* strain_increment, double* stress,
                              std::int32_t& failed_points, double* history, const double* params,
                              double& decay, double& max_shear, double& viscous_ratio);
void mat_visco_plastic_init(double* params, double* stress, double* history, double& zeroed);

} // namespace tervane
