#pragma once
// Granular material with cap (type 27): a linear pressure-dependent shear strength with a
// cohesion, closed in compression by an elliptical cap whose size follows the plastic
// volumetric strain through a curve, elastic moduli that may follow that strain too, damage
// from deviatoric plastic flow and from hydrostatic tension, and a tension cut-off at the
// cohesion. The pressure is advanced with the current bulk modulus.
//
// Parameter block (slot k at [k - 1]): 2 E, 3 nu, 7 cap pressure curve c1, 8 cohesion curve c2
//   (0: none), 9 xi (cap onset, 0: no cap), 10 eta, 11 sig_cap, 12 B0, 13 B1, 14 tensile damage
//   strain, 31/32 curves of E and nu against the plastic volumetric strain (0: constants).

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_granular_cap_model; // type 27

namespace granular_cap_slot {
inline constexpr std::int32_t kCapCurve = 7, kCohesionCurve = 8, kXi = 9, kEta = 10, kSigCap = 11,
                              kB0 = 12, kB1 = 13, kTensileStrain = 14, kECurve = 31, kNuCurve = 32;
} // namespace granular_cap_slot

namespace granular_cap_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kVolumeState = 2; // exp(-tr eps) - p / K
inline constexpr std::int32_t kCapStrain = 3;   // plastic volumetric strain, compaction positive
inline constexpr std::int32_t kFlowStress = 4;
inline constexpr std::int32_t kDamage = 5;
inline constexpr std::int32_t kCount = 5;
} // namespace granular_cap_history

// Passes of the cap return.
inline constexpr int kGranularCapPasses = 10;

// One point: accumulated strain, strain increment (engineering shear), stress in and out,
// history, parameter block.
void mat_granular_cap_update(const double* strain, const double* strain_increment, double* stress,
                             double* history, const double* params);
// The time-step stiffness from the largest E and nu (of their curves where given).
void mat_granular_cap_init(const double* params, double* history, double& G, double& K);

} // namespace tervane
