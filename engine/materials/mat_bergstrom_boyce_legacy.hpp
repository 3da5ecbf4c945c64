#pragma once
// Bergstrom-Boyce polymer, legacy form (type 40): an eight-chain network A softened by a
// hard-phase fraction that grows with the chain stretch, in parallel with network B, either
// purely viscous (mu_B = 0: a filtered strain rate and a flow stress) or elastic-viscous (its
// elastic strain relaxes by the flow fraction that balances network and flow stress, found by
// false position); linear bulk response; damage by chain stretch and tensile work.
//
// Parameter block (slot k at [k - 1]): 1 density, 2 3 mu (set-up), 7 mu, 8 lambda_L, 9/10 a0,
// a1, 11 vf_max, 12 gamma0, 13 xi, 14 B, 15 tau0, 16 Q, 17 C, 18 m, 19 cdec, 21 Wc,
// 22 lam_fail, 23/24/25 b0, b1, b2, 26 mu_B, 30/31 beta0 and W0 (set-up), 81 failure type,
// 197/198 G and K.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_bergstrom_boyce_legacy_model; // type 40

// History of a type-40 point (from 1).
namespace bb_legacy_history {
inline constexpr std::int32_t kHardPhase = 1;
inline constexpr std::int32_t kDamage = 2;
inline constexpr std::int32_t kChainStretch = 3;
inline constexpr std::int32_t kFlowStrain = 5;
inline constexpr std::int32_t kEnergy = 6;
inline constexpr std::int32_t kNetworkB = 7; // 7..12
inline constexpr std::int32_t kCount = 12;
} // namespace bb_legacy_history

// One point; relaxation receives the relaxation factor exp(-dt / cdec).
void mat_bergstrom_boyce_legacy_update(const double* strain, const double* strain_increment,
                                       double* stress, const double* F, double* history,
                                       const double* params, double V, double& relaxation,
                                       std::int32_t& failed_points);
// One point's operands of the update, as the single form takes them. Two points of one
// element may share relaxation and failed_points.
struct BbLegacyPoint {
    const double* strain;
    const double* strain_increment;
    double* stress;
    const double* F;
    double* history;
    const double* params;
    double V;
    double& relaxation;
    std::int32_t& failed_points;
};
// Two points at once, each with the results of the single form (a first, then b): their flow
// fraction searches run side by side.
void mat_bergstrom_boyce_legacy_update_pair(const BbLegacyPoint& a, const BbLegacyPoint& b);
// Derives beta0 and W0, starts the chain stretch at 1 and returns stiffness values 1 to 3.
void mat_bergstrom_boyce_legacy_init(double* params, double* history, double& word1, double& word2,
                                     double& word3);

} // namespace tervane
