#pragma once
// TRIP steel (type 48): a parent phase 1 that transforms into phase 2 on cooling below M_s
// towards an equilibrium fraction, releasing latent heat. Each phase hardens towards its own
// saturation stress, sigma_i(ep) = sqrt(ss^2 - (ss^2 - sa^2) exp(-k ep)), with temperature
// laws asinh(exp(a/T + b))/alpha and k = k1/T + k0 (T absolute). The mixture flows by von
// Mises; below the yield stress the transformation itself drives plastic flow of phase 1
// (transformation-induced plasticity), found by bisection on the stress scale. Pressure from
// the total strain, the thermal strains of both phases and the transformation volume change.
// No damage, no failure.
//
// Parameter block (slot k at [k - 1]): 1 density, 2/3 E and nu (curves of T in 33/34),
// 7..14 phase 1 (a1_0, b1_0, alpha1_0, a1_s, b1_s, alpha1_s, k1_0, k1_1), 15..22 phase 2,
// 23 M_s, 24 cmpdff, 25/26 a_g, b_g, 27 curve of the equilibrium fraction, 28 L_pt, 31 x_0,
// 50..54 and 55..59 the two thermal properties (3 alpha, c, conductivity, work fraction,
// reference temperature), 60..63 and 64..67 their curves (thermal strain, c, conductivity,
// 3 alpha).

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_trip_model; // type 48

// History of a type-48 point (from 1).
namespace trip_history {
inline constexpr std::int32_t kStrain1 = 1;
inline constexpr std::int32_t kStrain2 = 2;
inline constexpr std::int32_t kIncrement1 = 3;
inline constexpr std::int32_t kInherited = 4;
inline constexpr std::int32_t kTemperature = 5;
inline constexpr std::int32_t kLastTemperature = 6;
inline constexpr std::int32_t kFraction1 = 7;
inline constexpr std::int32_t kFraction2 = 8;
inline constexpr std::int32_t kHeatCapacity = 9;
inline constexpr std::int32_t kExpansion = 10;
inline constexpr std::int32_t kConductivity = 11;
inline constexpr std::int32_t kWorkFraction = 12;
inline constexpr std::int32_t kReferenceMix = 13;
inline constexpr std::int32_t kElasticStrain = 14; // 14..19, tensor shears
inline constexpr std::int32_t kFlowStress = 20;
inline constexpr std::int32_t kPlasticStrain = 21;
inline constexpr std::int32_t kLowestTemperature = 22;
inline constexpr std::int32_t kVolumeOffset = 23;
inline constexpr std::int32_t kTransformationVolume = 25;
inline constexpr std::int32_t kReference1 = 26;
inline constexpr std::int32_t kReference2 = 27;
inline constexpr std::int32_t kCount = 28;
} // namespace trip_history

// One point; G_max and K_max (stiffness words 1 and 2) rise to the point's G and K.
void mat_trip_update(const double* strain, const double* strain_increment, double* stress,
                     double* history, const double* params, double& G_max, double& K_max);
// One point at set-up, from the temperature in its history (positive, checked by the caller)
// and its stress; G_max and K_max rise to its moduli.
void mat_trip_init(const double* params, const double* stress, double* history, double& G_max,
                   double& K_max);

} // namespace tervane
