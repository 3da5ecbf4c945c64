#pragma once
// Material type 3, metal: elastic-plastic with a yield curve (a tabulated curve or a function
// of the effective plastic strain and the context values), a von Mises or Hosford yield
// surface, mixed isotropic-kinematic hardening, a rate law, thermal softening with adiabatic
// heating and thermal expansion, and damage from the material's damage property that softens
// the flow stress and opens voids. Incremental in the deviator, total in the pressure.
//
// Parameter block P (slot k at P[k - 1]), besides the common slots of material_blocks.hpp:
//   7 yield curve (curve-table index), 8 kinematic fraction xi, 9 yield criterion (0 von Mises,
//   1 Hosford with exponent 16, n >= 2 Hosford with exponent n), 10 rate exponent C (0: rate
//   independent), 11 reference plastic strain rate, 12 thermal softening exponent m, 13 T0,
//   14 melting temperature, 15 damage s0 at which softening begins, 16 strength left at full
//   softening, 17 void-opening strain per unit of softening, 18 viscous coefficient mu of the
//   rate law (0: multiplicative rate factor), 21 lower bound of the thermal factor, 22 plastic
//   strain above which the point no longer yields; 77 running integral of the heat-expansion
//   curve (0: the constant coefficient of slot 71).
// History (31 per point, from 1): metal_history below.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_metal_model;

namespace metal_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kTemperature = 2;
inline constexpr std::int32_t kDamage = 3;
inline constexpr std::int32_t kDamage2 = 4;      // the damage model's own variable
inline constexpr std::int32_t kRadius = 5;       // isotropic yield radius R before the factors
inline constexpr std::int32_t kVolumeOffset = 6; // initial thermal volume strain
inline constexpr std::int32_t kRate = 7;         // effective plastic strain rate
inline constexpr std::int32_t kFlowStress = 8;   // current yield stress H R
inline constexpr std::int32_t kBackStress = 9;   // 6 components
inline constexpr std::int32_t kBackMeasure = 15; // equivalent measure of the back stress
inline constexpr std::int32_t kDirection = 16;   // 3x3, rows
inline constexpr std::int32_t kInitialYield = 25;
inline constexpr std::int32_t kCurveStrain = 26; // start of the next inverse search
inline constexpr std::int32_t kDamageFlag = 27;  // size-cap switch handed to the damage model
inline constexpr std::int32_t kThickness = 28;
inline constexpr std::int32_t kVoidStrain = 29;       // accumulated void-opening volume strain
inline constexpr std::int32_t kSoftening = 30;        // normalised softening x in [0, 1]
inline constexpr std::int32_t kDamagePressure = 31;   // pressure the damage model sees, 0: P
inline constexpr std::int32_t kCount = 31;
} // namespace metal_history

// One point: strain (engineering shear) is read for its trace, the strain increment may lose
// the deviatoric part of the void opening, the stress is updated in place, failed_points
// counts a point that fails with element erosion. volume is handed to the damage model, fields
// (field_total values, nullptr for none) are the point's function-defined field values.
void mat_metal_update(const double* strain, double* deps, double* stress,
                      std::int32_t& failed_points, double* h, double* P, const double& volume,
                      const double* fields);

// Before the first cycle: temperature, initial thermal strain and pressure, the yield radius
// from the curve, the direction matrix. An element marked as restarted is left as it is.
void mat_metal_init(double* P, double* stress, double* h, const double* fields,
                    std::int32_t type, std::int32_t element);

} // namespace tervane
