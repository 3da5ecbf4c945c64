#pragma once
// Material type 46, Lee-Tarver: a solid explosive burning into gaseous products by ignition
// and growth. Each point holds the unreacted explosive and its products side by side, each
// with its own JWL equation of state, relative volume and energy; the reacted fraction lambda
// goes from 0 to 1. The unreacted phase carries a power-law yield stress. Per cycle both
// phases are updated, their pressures brought to equilibrium by an iteration on the volume
// split, an artificial bulk viscosity is added and lambda advances.
//
// The JWL routines (jwl_eos.hpp) serve the explosive JWL model (type 71) and the material
// processing.

#include "materials/jwl_eos.hpp"

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_lee_tarver_model;

// The energy per unit volume at which the JWL pressure is 0 at V = 1.
double jwl_zero_pressure_energy(double A, double B, double R1, double R2, double w);

// Parameter slots of type 46 (from 1).
namespace lee_tarver_slot {
inline constexpr std::int32_t kYieldA = 7, kYieldB = 8, kYieldN = 9;
inline constexpr std::int32_t kUnreacted = 10; // A_u, B_u, R1_u, R2_u, ohm_u at 10..14
inline constexpr std::int32_t kProducts = 15;  // A_r, B_r, R1_r, R2_r, ohm_r at 15..19
inline constexpr std::int32_t kChemicalEnergy = 20;
inline constexpr std::int32_t kP0 = 21;
inline constexpr std::int32_t kIgnitionA = 23, kIgnitionB = 24;
inline constexpr std::int32_t kGrowthC = 25, kGrowthD = 26, kGrowthE = 27, kGrowthG = 28;
inline constexpr std::int32_t kIgnitionI = 29, kIgnitionX = 30;
inline constexpr std::int32_t kGrowthY = 31, kGrowthZ = 32;
inline constexpr std::int32_t kF1 = 33, kF2 = 34, kF3 = 35;
inline constexpr std::int32_t kG1 = 36, kG2 = 37;
inline constexpr std::int32_t kLength = 38;
} // namespace lee_tarver_slot

// History of a type-46 point (15, from 1).
namespace lee_tarver_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kLambda = 2;
inline constexpr std::int32_t kIgnited = 4;
inline constexpr std::int32_t kEnergyU = 5; // per unit initial volume of the point
inline constexpr std::int32_t kEnergyR = 6;
inline constexpr std::int32_t kPressureU = 7;
inline constexpr std::int32_t kPressureR = 8;
inline constexpr std::int32_t kVolumeU = 9; // relative volumes
inline constexpr std::int32_t kVolumeR = 10;
inline constexpr std::int32_t kInitialVolume = 11;
inline constexpr std::int32_t kEnergyBook = 12; // eu0 V0 plus the chemical energy released
inline constexpr std::int32_t kSize = 13;
inline constexpr std::int32_t kViscosity = 14;
inline constexpr std::int32_t kCompression = 15;
inline constexpr std::int32_t kCount = 15;
} // namespace lee_tarver_history

// The iteration count after which the pressure equilibrium writes diagnostics, and the one
// that ends the run.
inline constexpr std::int32_t kLeeTarverDiagnosticPass = 50;
inline constexpr std::int32_t kLeeTarverPassLimit = 100;

// One point: deps strain increment (engineering shear), stress in and out, h history, P the
// parameter block, K the element's stiffness for the time step (only raised), e the element,
// p the point and type the element type code (for the diagnostics and the stop).
void mat_lee_tarver_update(const double* deps, double* stress, double* h, const double* P,
                           double& K, std::int32_t e, std::int32_t p, std::int32_t type);
// The same at step dt and time t. With `unsettled` given (the device form) an equilibrium that
// reaches the pass limit sets *unsettled to 1 and keeps its last pass, writing no diagnostics,
// instead of ending the run.
void mat_lee_tarver_update(const double* deps, double* stress, double* h, const double* P,
                           double& K, double dt, double t, std::int32_t e, std::int32_t p,
                           std::int32_t type, std::int32_t* unsettled);

// The stop of an equilibrium without solution: user element id, point, time.
[[noreturn]] void lee_tarver_equilibrium_stop(std::int32_t user, std::int32_t p, double t);

// One point before the first cycle: V0 the point's initial volume, element_volume the
// element's, type its element type code; G and K receive slots 197 and 198.
void mat_lee_tarver_init(double* P, double* h, double V0, double element_volume, std::int32_t type,
                         double& G, double& K);

// Closes the diagnostic file of the pressure equilibrium.
void lee_tarver_reset();

} // namespace tervane
