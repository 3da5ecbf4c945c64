#pragma once
// The solid phase of the powder-burn propellants: type 39 (powder burn) and type 70 (porous
// powder burn). In the solid elements each keeps only the strength of its grains or skeleton:
// a hypoelastic pressure, von Mises plasticity with the yield stress A + B ep^n and an
// optional damage property. The burn and the gas belong to the powder-burn coupling of the
// blast solver, which reads and writes the other history variables; without it a model with
// either material stops at set-up.
//
// Parameter block (slot k at P[k - 1]): 1 density, 2 Young's modulus (0: no solid strength,
// the update leaves the point alone), 16, 17, 18 A, B, n, 60.. and 80.. the damage property,
// 197 G, 198 K; type 70 also 9 e0 (specific energy) and 15 eta (initial burn state).

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_powder_burn_model;        // type 39
extern const MaterialDescriptor mat_powder_burn_porous_model; // type 70

namespace powder_burn_slot {
inline constexpr std::int32_t kYoungsModulus = 2;
inline constexpr std::int32_t kEnergy = 9; // type 70: e0 per unit mass
inline constexpr std::int32_t kEta = 15;   // type 70: initial burn state
inline constexpr std::int32_t kA = 16, kB = 17, kN = 18;
} // namespace powder_burn_slot

// History of a type-39 point (7, from 1); the others belong to the coupling.
namespace powder_burn_history {
inline constexpr std::int32_t kPlasticStrain = 5;
inline constexpr std::int32_t kDamage = 6;
inline constexpr std::int32_t kDamage2 = 7;
inline constexpr std::int32_t kCount = 7;
} // namespace powder_burn_history

// History of a type-70 point (6, from 1); 1 and 6 belong to the coupling after set-up.
namespace powder_burn_porous_history {
inline constexpr std::int32_t kBurnState = 2;
inline constexpr std::int32_t kPlasticStrain = 3;
inline constexpr std::int32_t kDamage = 4;
inline constexpr std::int32_t kDamage2 = 5;
inline constexpr std::int32_t kEnergy = 6; // of the point
inline constexpr std::int32_t kCount = 6;
} // namespace powder_burn_porous_history

// A point whose burn state is above this counts as failed.
inline constexpr double kPowderBurntOut = 0.999;

// One point: strain and increment (engineering shear), stress in and out; failed counts a
// point that fails with erosion.
void mat_powder_burn_update(const double* strain, const double* deps, double* stress,
                            std::int32_t& failed, double* h, const double* P);
void mat_powder_burn_porous_update(const double* strain, const double* deps, double* stress,
                                   std::int32_t& failed, double* h, const double* P);

// Type 70 before the first cycle: the burn state from eta, the energy e0 rho V.
void mat_powder_burn_porous_init(const double* P, double* h, double V);

} // namespace tervane
