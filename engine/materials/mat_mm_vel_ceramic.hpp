#pragma once
// MM-Vel ceramic (type 55): the MM ceramic's sibling with a polynomial pressure and a volume
// offset, separate intact and fractured strength surfaces (each a line meeting an exponential
// cap) between which the compressive damage moves the point with weight D^n, two strength
// formulations (slot 27), a failure strain that may follow a curve of the pressure, and the
// same principal-stress limit, dilatant return, damage and viscous stress.
//
// Parameter block (slot k at [k - 1]): 1 density, 2 E, 7 sig_c, 8 sig_x, 9 p_x, 10 cap_0,
//   11 c1_f, 12 cap_f, 13 epsp_f, 14 soft (n), 15..17 K1..K3, 18 yield, 19 beta, 20 epsv_max,
//   21 c, 22 edot_0, 23 psi, 24 d (viscosity), 25 d_dec, 27 formulation, 30 failure strain
//   curve, 31..34 c1_0..c4_0, 35/36 c3_f/c4_f, 38 p_f (31 to 38 derived), 197 G.
// History as the MM ceramic's (mm_ceramic_history), with 14 the volumetric strain offset.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_mm_vel_ceramic_model; // type 55

namespace mm_vel_ceramic_slot {
inline constexpr std::int32_t kSigC = 7, kSigX = 8, kPx = 9, kCap0 = 10, kC1f = 11, kCapF = 12,
                              kEpspF = 13, kSoft = 14, kK1 = 15, kK2 = 16, kK3 = 17, kYield = 18,
                              kBeta = 19, kEpsvMax = 20, kRateExponent = 21, kRate0 = 22, kPsi = 23,
                              kViscosity = 24, kFilterTime = 25, kFormulation = 27,
                              kFailureCurve = 30, kC1 = 31, kC2 = 32, kC3 = 33, kC4 = 34, kC3f = 35,
                              kC4f = 36, kPf = 38;
} // namespace mm_vel_ceramic_slot

inline constexpr std::int32_t kMmVelHistoryCount = 14;
inline constexpr std::int32_t kMmVelVolumeOffset = 14; // history position

// One point: accumulated strain, strain increment (engineering shear), stress in and out,
// history, parameter block; out: the tangent bulk modulus and, once the run has left its
// start time, the filter factor of the strain rate.
void mat_mm_vel_ceramic_update(const double* strain, const double* strain_increment, double* stress,
                               double* history, const double* params, double& bulk,
                               double& filter_factor);
// The viscous length.
void mat_mm_vel_ceramic_init(const double* params, double& viscous_length);
// The derived strength constants (slots 31 to 38) and the caps' defaults.
void mat_mm_vel_ceramic_derive(double* params);

} // namespace tervane
