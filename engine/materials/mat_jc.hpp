#pragma once
// Johnson-Cook elastic-plastic models: flow stress Theta J (A + B ep^n) with a logarithmic
// strain-rate factor J and a thermal softening factor Theta, von Mises yield test and one-step
// radial return (materials/plasticity.hpp). Incremental in the deviator, total in the
// pressure.
//
// Type 2 reads its parameter block (200 reals, slot k at [k - 1]):
//   1 density, 7 A, 8 B, 9 n, 10 C (0: no rate effect), 11 m (0: no softening), 12 T0,
//   13 Tm, 14 eps0, 15 rate offset, 17 d, 18 e, 20 lower bound of Theta,
//   71 thermal expansion (volumetric), 72 heat capacity (0: no heating), 74 plastic work
//   fraction turned into heat, 75 reference temperature, 60..93 the damage property,
//   197 G, 198 K.
// History of a type-2 point (8, from 1): 1 ep, 2 filtered strain rate, 3 T, 4 damage,
//   5 second damage, 6 the point's A, 7 sigma_y / J, 8 volumetric strain offset.
//
// Type 29 takes every law constant from the point's history, evaluated once at the point by
// the init (each of slots 2..19 may name a function of position in the function-id block):
// History (22, from 1): 1 density (element centre), 2 G, 3 K, 4..10 A, B, n, C, m, T0, Tm,
//   11 eps0, 12 Cp, 13 work fraction, 14..16 Wc0, c1, c2, 17 ep, 18 damage (Cockcroft-Latham
//   work ratio), 19 T, 20 filtered strain rate, 21 critical work of the last step,
//   22 static yield stress.
// Slot 20 of type 29 is its erode flag: 0 zero stress, 1 zero stress and count the point.
//
// The updates take the strain and increment of the point (engineering shear), update the
// stress in place and add 1 to failed_points for a point that fails with erosion.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_jc_model;       // type 2
extern const MaterialDescriptor mat_jc_field_model; // type 29

// History of a type-2 point (from 1).
namespace jc_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kRate = 2; // filtered strain rate
inline constexpr std::int32_t kTemperature = 3;
inline constexpr std::int32_t kDamage = 4;
inline constexpr std::int32_t kDamage2 = 5;
inline constexpr std::int32_t kA = 6;            // the point's A
inline constexpr std::int32_t kStaticYield = 7;  // sigma_y / J
inline constexpr std::int32_t kVolumeOffset = 8; // volumetric strain offset
inline constexpr std::int32_t kCount = 8;
} // namespace jc_history

// History of a type-29 point (from 1).
namespace jc_field_history {
inline constexpr std::int32_t kDensity = 1;
inline constexpr std::int32_t kShear = 2;
inline constexpr std::int32_t kBulk = 3;
inline constexpr std::int32_t kA = 4;
inline constexpr std::int32_t kB = 5;
inline constexpr std::int32_t kN = 6;
inline constexpr std::int32_t kC = 7;
inline constexpr std::int32_t kM = 8;
inline constexpr std::int32_t kT0 = 9;
inline constexpr std::int32_t kTm = 10;
inline constexpr std::int32_t kRate0 = 11;
inline constexpr std::int32_t kCp = 12;
inline constexpr std::int32_t kWorkFraction = 13;
inline constexpr std::int32_t kWc0 = 14;
inline constexpr std::int32_t kC1 = 15;
inline constexpr std::int32_t kC2 = 16;
inline constexpr std::int32_t kPlasticStrain = 17;
inline constexpr std::int32_t kDamage = 18;
inline constexpr std::int32_t kTemperature = 19;
inline constexpr std::int32_t kRate = 20;
inline constexpr std::int32_t kWork = 21;
inline constexpr std::int32_t kStaticYield = 22;
inline constexpr std::int32_t kCount = 22;
} // namespace jc_field_history

void mat_jc_update(const double* strain, const double* strain_increment, double* stress,
                   std::int32_t& failed_points, double* history, double* params);
void mat_jc_init(double* params, double* stress, double* history);

void mat_jc_field_update(const double* strain, const double* strain_increment, double* stress,
                         std::int32_t& failed_points, double* history, double* params);
// function_ids: the material's 200 function-id entries (curve-table positions after
// processing; 0 = the slot's value). stiffness: the element's stiffness words 1 and 2 are
// raised to the point's G and K.
void mat_jc_field_init(double* params, const std::int32_t* function_ids, double* history,
                       double* stiffness, std::int32_t element, std::int32_t point,
                       std::int32_t type);

} // namespace tervane
