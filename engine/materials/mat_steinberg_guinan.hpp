#pragma once
// Steinberg-Guinan metal model (type 57) for shock-loaded metals: shear modulus and yield
// stress grow with pressure and compression and fall with temperature, and strength vanishes
// at a melting temperature that itself rises with compression. The model writes only the
// deviator; the pressure of the new cycle comes from the part's Gruneisen equation of state,
// which the stress update runs after it. G and Y take the previous cycle's pressure (the mean
// of the stress the update receives).
//
// Parameter block (slot k at [k - 1]): 1 reference density, 5 thermal property id, 6 EOS id,
//   7 Y0, 8 Ymax, 9 beta, 10 n, 11 eps_i, 12 dG/dP, 13 dG/dT, 14 dY/dP, 15 T0, 16 Tm0,
//   17 volume correction a, 71 thermal expansion (volumetric), 72 heat capacity, 74 plastic
//   work fraction, 75 reference temperature, 77/78 curves of thermal strain and heat capacity
//   (0 none), 120 thermal property kind, 197 G0, 198 K0, 200 Gruneisen Gamma0,
//   60..93 the damage property.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_steinberg_guinan_model; // type 57

// History of a type-57 point (from 1).
namespace sg_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kRate = 2; // filtered effective strain rate
inline constexpr std::int32_t kTemperature = 3;
inline constexpr std::int32_t kDamage = 4;
inline constexpr std::int32_t kDamage2 = 5;
inline constexpr std::int32_t kY0 = 6;           // copy of Y0, kept for the output
inline constexpr std::int32_t kYield = 7;        // current yield stress, 0 melted or failed
inline constexpr std::int32_t kVolumeOffset = 8; // added to the damage evaluator's volume strain
inline constexpr std::int32_t kCount = 8;
} // namespace sg_history

// The model at one state: G, Y and the melting temperature Tm at volume V of initial V0,
// pressure p, temperature T and the plastic strain of history 1. code 0 on success; otherwise
// the first failing test (1 density, 2 volumes, 3 moduli or Gamma, 4 temperatures, 5 strength
// or hardening), and the outputs are left alone.
void steinberg_guinan_state(double V, double V0, double p, double T, const double* history,
                            const double* params, double& G, double& Y, double& Tm,
                            std::int32_t& code);

// The parameter check of the processing: code 0 valid, else the first failing test (1 density,
// 2 G0, 3 K0, 4 thermal property, 5 equation of state, 6 strength or hardening, 7 T0 against
// Tm0, 8 heat capacity).
void steinberg_guinan_check(const double* params, std::int32_t& code);

// max_shear is raised to the G of every point that is not melted; failed_points counts points
// in an invalid state and points failed by damage with failure type 1.
void mat_steinberg_guinan_update(const double* strain, const double* strain_increment,
                                 double* stress, double* history, const double* params, double V,
                                 double V0, double& max_shear, std::int32_t& failed_points);
void mat_steinberg_guinan_init(const double* params, const double* stress, double* history);

} // namespace tervane
