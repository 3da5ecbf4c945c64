#pragma once
// Material type 62, Yeoh rubber: a cubic energy in the first isochoric invariant, Mullins
// softening with an error-function factor, up to ten viscous overstress terms with heating,
// and failure once the largest energy reached passes a limit.
//
// Parameter block P (slot k at P[k - 1]): 1 density, 2 E after processing, 7-9 C10, C20, C30,
// 10-12 Mullins r, m, beta, 13 psi_fail (0 none), 15 + 2(k - 1) alpha_k and 16 + 2(k - 1)
// beta_k (k = 1..10), 71 heat expansion, 72 heat capacity, 75 reference temperature,
// 77 expansion integral curve, 78 heat capacity curve, 197 G, 198 K.
// History h (66 per point): 1 damage, 2 temperature, 3 largest energy, 4 softening 1 - eta,
// 5 viscous dissipation per volume, 6 energy density, 7.. six filtered rates per active term.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_yeoh_model;

namespace yeoh_slot {
inline constexpr std::int32_t kC10 = 7;
inline constexpr std::int32_t kC20 = 8;
inline constexpr std::int32_t kC30 = 9;
inline constexpr std::int32_t kR = 10;
inline constexpr std::int32_t kM = 11;
inline constexpr std::int32_t kBeta = 12;
inline constexpr std::int32_t kPsiFail = 13;
inline constexpr std::int32_t kFirstTerm = 15; // alpha_k at 15 + 2(k - 1), beta_k one after
inline constexpr std::int32_t kTerms = 10;
} // namespace yeoh_slot

namespace yeoh_history {
inline constexpr std::int32_t kDamage = 1;
inline constexpr std::int32_t kTemperature = 2;
inline constexpr std::int32_t kEnergyMax = 3;
inline constexpr std::int32_t kSoftening = 4;
inline constexpr std::int32_t kDissipated = 5;
inline constexpr std::int32_t kEnergy = 6;
inline constexpr std::int32_t kViscous = 7;
inline constexpr std::int32_t kCount = 66;
} // namespace yeoh_history

// One point. g_run is raised to the point's 2 dW/dI1, relax receives the smallest viscous
// decay factor, failed counts a point whose damage reached 1.
void mat_yeoh_update(const double* strain, const double* deps, double* stress, const double* F,
                     double* h, const double* P, double volume, double& g_run, double& relax,
                     std::int32_t& failed);

// The viscous length of the material for the critical step (0 without viscous terms).
void mat_yeoh_init(const double* P, double& viscous_length);

} // namespace tervane
