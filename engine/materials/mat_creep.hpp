#pragma once
// Power-law creep (type 24): a metal at elevated temperature whose creep rate follows
// ((q - 3G dc)/Sd)^c0 with a drag stress Sd growing with the creep strain, rate-independent
// power-law plasticity A + B ep^n on top, thermal expansion and heating by inelastic work.
// Each of E, nu, A, B, n, c0..c3 may be a curve of temperature. The elastic deviatoric strain
// is carried as history; the pressure is total.
//
// Parameter block (slot k at [k - 1]): 1 density, 2 E, 3 nu, 7 A, 8 B, 9 n, 10 c0, 11 c1,
//   12 c2, 13 c3, 14 exponent of the power drag hardening, 22, 23, 27..33 the curve indices
//   of slots 2, 3, 7..13, 71 expansion, 72 heat capacity, 74 work fraction, 75 reference
//   temperature, 77, 78 curves of expansion and heat capacity, 60..93 the damage property.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_creep_model; // type 24

namespace creep_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kCreepStrain = 2;
inline constexpr std::int32_t kVonMises = 3;
inline constexpr std::int32_t kTemperature = 4;
inline constexpr std::int32_t kDamage = 5;
inline constexpr std::int32_t kDamage2 = 6;
inline constexpr std::int32_t kElasticStrain = 7; // 7..12, deviatoric, tensor shear
inline constexpr std::int32_t kYield = 13;
inline constexpr std::int32_t kInitialVolume = 14;
inline constexpr std::int32_t kReferenceTemperature = 15;
inline constexpr std::int32_t kInelasticRate = 16;
inline constexpr std::int32_t kCount = 16;
} // namespace creep_history

// max_shear, max_bulk: the element's running largest moduli.
void mat_creep_update(const double* strain, const double* strain_increment, double* stress,
                      double* history, double* params, double& max_shear, double& max_bulk);
void mat_creep_init(double* params, double* stress, double* history);

} // namespace tervane
