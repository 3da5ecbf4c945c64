#pragma once
// Sheet forming with Lankford coefficients (type 33): a yield function anisotropic in the
// material directions of the point, set by R00, R45 and R90 (each may be a curve of the
// plastic strain), mixed hardening from a flow-stress curve, a factor raising the flow stress
// away from uniaxial in-plane tension, and damage-driven softening that also turns the
// hardening kinematic. No temperature. A point failing with erosion marks its element.
//
// Parameter block (slot k at [k - 1]): 7 hardening curve, 8 xi, 9..11 R00, R45, R90,
//   12 damage threshold s0, 13 residual flow factor s1, 15 a0 (mode factor weight),
//   16 a1 (damage amplification), 17..19 initial back stress (principal values in the material
//   directions), 24..27 curve indices of xi, R00, R45, R90 (0: constant), 60..93 the damage
//   property, 197 G, 198 K.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_forming_r_model; // type 33

namespace forming_r_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kFlowStress = 2;
inline constexpr std::int32_t kDamage = 3;
inline constexpr std::int32_t kDamage2 = 4;
inline constexpr std::int32_t kDirections = 5;  // 5..13, three rows
inline constexpr std::int32_t kBackStress = 14; // 14..19, tensor shear
inline constexpr std::int32_t kFlowStressCopy = 20;
inline constexpr std::int32_t kThickness = 21; // regularised damage only
inline constexpr std::int32_t kAxes = 22;      // 22..30, rows divided by the thickness
inline constexpr std::int32_t kCount = 30;
} // namespace forming_r_history

// erosion_mark: the element's mark, raised when the point fails with erosion.
void mat_forming_r_update(const double* strain, const double* strain_increment, double* stress,
                          std::int32_t& erosion_mark, double* history, double* params);
void mat_forming_r_init(double* params, double* history, std::int32_t element, std::int32_t type);

} // namespace tervane
