#pragma once
// Material type 51, concrete 2018: a damage-plasticity model for concrete and rock. Pressure
// follows a secant bulk law that stiffens with compaction; the deviatoric strength is a
// pressure-dependent line with a Lode-angle factor, closed in compression by an elliptical cap
// that hardens with compaction; plastic flow is rate dependent through an over-stress law;
// tensile and compressive damage are booked apart; a bulk viscosity and a viscous stress on a
// filtered strain rate are added to the stress.
//
// Parameter block P (slot k at P[k - 1]): 1 density, 2 E, 7 K_0, 8 K_L, 9 p_0, 10 p_L,
// 11 eps_L, 12 n, 15 r, 16 k, 17 epsf_t, 18 epsf_c, 19 c, 20 G_I, 21 xi, 22 bfac, 24 edot_0,
// 25 associated flow, 26 gamma, 27 tensile-failure switch, 31 p_s, 32 eta, 197 G.
// History h (19 per point): 1 deviatoric plastic strain, 2 cap plastic volumetric strain,
// 3 tensile damage, 4 compressive damage, 5 plastic volumetric strain of the pressure law,
// 6 initial damage, 7 plastic strain rate, 8 damage, 9 largest h5, 10 total plastic strain,
// 11 bulk viscosity pressure, 12 characteristic length, 13-18 filtered strain rate,
// 19 deviatoric strength.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_concrete_2018_model;

namespace concrete_2018_slot {
inline constexpr std::int32_t kK0 = 7, kKL = 8, kP0 = 9, kPL = 10, kEpsL = 11, kN = 12, kR = 15,
                              kK = 16, kEpsfT = 17, kEpsfC = 18, kViscosity = 19, kFilterTime = 20,
                              kXi = 21, kBfac = 22, kEdot0 = 24, kAssociated = 25, kGamma = 26,
                              kTensileFailure = 27, kPs = 31, kEta = 32;
} // namespace concrete_2018_slot

namespace concrete_2018_history {
inline constexpr std::int32_t kPlasticStrain = 1, kCapStrain = 2, kTensileDamage = 3,
                              kCompressiveDamage = 4, kVolumetricPlastic = 5, kInitialDamage = 6,
                              kPlasticRate = 7, kDamage = 8, kVolumetricMax = 9, kTotalPlastic = 10,
                              kBulkViscosity = 11, kLength = 12, kFilteredRate = 13, kStrength = 19,
                              kCount = 19;
} // namespace concrete_2018_history

// One point over one step; bulk is raised to the point's bulk modulus, filter receives the
// strain-rate filter factor.
void mat_concrete_2018_update(const double* strain, const double* deps, double* stress, double* h,
                              const double* P, double& bulk, double& filter);

// Before the first cycle: edot_0 = 0 becomes 1, the characteristic length is the cube root of
// the point volume V; returns the damping length c / sqrt(2 E rho).
double mat_concrete_2018_init(double* P, double* h, double V);

} // namespace tervane
