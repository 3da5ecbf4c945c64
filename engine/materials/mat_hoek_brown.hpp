#pragma once
// Hoek-Brown rock (type 42): elastic-plastic with the generalised Hoek-Brown criterion in
// principal stresses, rock-mass constants from the intact-rock strength, the geological
// strength index and the disturbance factor, and a dilation angle that depends on the
// confinement. The return is a bisection on the retained part of the principal stress
// difference.
//
// Parameter block (slot k at [k - 1]): 1 density, 2 E, 3 nu, 7 sig_ci, 8 m_i, 9 GSI, 10 D,
//   11 psi_max (degrees), 12 sig_psi, 31..34 m_b, s, a, sigma_t (derived), 197 G, 198 K.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_hoek_brown_model; // type 42

namespace hoek_brown_slot {
inline constexpr std::int32_t kSigCi = 7, kMi = 8, kGsi = 9, kDisturbance = 10, kPsiMax = 11,
                              kSigPsi = 12, kMb = 31, kS = 32, kA = 33, kSigT = 34;
} // namespace hoek_brown_slot

namespace hoek_brown_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kPlasticVolume = 2; // mean stress / K minus the volumetric strain
inline constexpr std::int32_t kCount = 2;
} // namespace hoek_brown_history

// Bisection passes of the return: stress formations; the residual is judged one time fewer.
inline constexpr int kHoekBrownPasses = 40;

// One point: accumulated strain, strain increment (engineering shear), stress in and out,
// history, parameter block.
void mat_hoek_brown_update(const double* strain, const double* strain_increment, double* stress,
                           double* history, const double* params);
// m_b, s, a and sigma_t into slots 31 to 34.
void mat_hoek_brown_init(double* params);

} // namespace tervane
