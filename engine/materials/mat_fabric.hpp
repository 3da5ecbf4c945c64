#pragma once
// Material type 44, fabric: an elastic-plastic matrix (von Mises, damage by plastic work in
// tension, a compaction pressure in compression, an optional viscous stress) with up to four
// fibre families in the plane of the material frame. A fibre has a toe region of reduced
// stiffness up to eps_l, then its full stiffness; it damages between two failure strains that
// grow with its strain rate, and fails at a compressive strain. The energy released by the
// damage and the plastic and viscous work are summed per point.
//
// Parameter block P (slot k at P[k - 1]): 2 E, 3 nu, 7 Ef, 8 eps_l, 9 eps_f0, 10 eps_f1,
// 11 eps_erode, 12 sig_y, 13 A and 14 n of the compaction pressure, 15-18 angles (radians),
// 19-22 volume fractions, 23 mu, 24 xi, 25 rate exponent c, 26 eps_0, 27 W_c, 28 eps_fc
// (held as -|eps_fc|), 30 number of families with a positive fraction, 198 K.
// History h (38 per point): 1 plastic strain, 2 dissipated energy (volume included),
// 3 matrix damage, 4-6 frame normal, 7-12 matrix deviator, 13-16 fibre damages, 17-28 fibre
// directions (before the initialisation 17-25 may hold the frame a, b, n), 29-34 viscous
// stress, 35-38 fibre strains of the last step.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_fabric_model;

namespace fabric_slot {
inline constexpr std::int32_t kEf = 7, kToe = 8, kDamageStart = 9, kDamageEnd = 10,
                              kErodeStrain = 11, kYield = 12, kCompactionA = 13, kCompactionN = 14,
                              kFirstAngle = 15, kFirstFraction = 19, kViscosity = 23, kXi = 24,
                              kRateExponent = 25, kReferenceRate = 26, kCriticalWork = 27,
                              kCompressionFailure = 28, kFamilies = 30;
} // namespace fabric_slot

namespace fabric_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kDissipated = 2;
inline constexpr std::int32_t kMatrixDamage = 3;
inline constexpr std::int32_t kNormal = 4;       // 3
inline constexpr std::int32_t kDeviator = 7;     // 6
inline constexpr std::int32_t kFibreDamage = 13; // 4
inline constexpr std::int32_t kFibre = 17;       // 4 x 3
inline constexpr std::int32_t kViscous = 29;     // 6
inline constexpr std::int32_t kFibreStrain = 35; // 4
inline constexpr std::int32_t kCount = 38;
} // namespace fabric_history

// Fibre stress and stored energy density of a fibre of effective stiffness E at strain e.
struct FibreResponse {
    double stress;
    double energy;
};
FibreResponse fabric_fibre_response(double e, double E, double xi, double toe);

// V the point's volume, U its stretch (xx, yy, zz, xy, yz, zx).
void mat_fabric_update(const double* strain, const double* deps, double* stress, double* h,
                       double V, const double* P, const double* U, std::int32_t& failed);

// Frame and fibre directions into h; slots 26, 28 and 30 completed; G + Ef/2, K + Ef/3 and
// mu / sqrt(2 rho max(E, Ef)) out.
void mat_fabric_init(double* P, double* h, double& G_eff, double& K_eff, double& viscous);

} // namespace tervane
