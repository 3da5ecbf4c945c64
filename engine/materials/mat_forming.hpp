#pragma once
// Sheet-forming plasticity (type 6): mixed isotropic/kinematic hardening from a flow-stress
// curve and a yield surface whose anisotropy grows with the accumulated plastic strain tensor,
// written in that tensor's principal frame; an optional distortion of the surface once the
// damage passes a threshold. Newton return in the principal frame; total elastic pressure.
//
// Parameter block (slot k at [k - 1]): 1 density, 7 hardening curve (curve-table index),
//   8 kinematic fraction xi, 9 a0 (shear weight growth), 10 a1 (normal weight amplitude),
//   11 damage threshold of the distortion, 12 distortion factor at full damage,
//   15..17 initial plastic strain and 18..20 initial back stress (principal values in the
//   material directions), 71 expansion, 72 heat capacity, 74 work fraction, 75 reference
//   temperature, 60..93 the damage property, 197 G, 198 K.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_forming_model; // type 6

namespace forming_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kStrainTensor = 2; // 2..7, tensor shear
inline constexpr std::int32_t kBackStress = 8;   // 8..13
inline constexpr std::int32_t kYield = 14;
inline constexpr std::int32_t kDamage = 15;
inline constexpr std::int32_t kDamage2 = 16;
inline constexpr std::int32_t kTemperature = 17;
inline constexpr std::int32_t kCurveStrain = 18; // abscissa of the current flow stress
inline constexpr std::int32_t kDirections = 19;  // 19..27, three rows
inline constexpr std::int32_t kCount = 27;
} // namespace forming_history

void mat_forming_update(const double* strain, const double* strain_increment, double* stress,
                        std::int32_t& failed_points, double* history, double* params);
void mat_forming_init(double* params, double* stress, double* history);

} // namespace tervane
