#pragma once
// Bergstrom-Boyce polymer (type 63): an eight-chain network A with Mullins softening in
// parallel with a network B whose elastic part relaxes by viscous flow depending on the flow
// stress excess, its chain stretch and rate; a linear bulk response (or the part's equation of
// state afterwards). Damage by chain stretch and by tensile viscous work; a fully damaged point
// keeps only its volumetric stress.
//
// Parameter block (slot k at [k - 1]): 1 density, 2 3 mu_A (set-up), 7 mu_A, 8 lambda_L,
// 9/10/11 Mullins r, m, q, 15 mu_B, 16/17/18 b0, b1, b2, 19 xi, 20 sig_y (29: its curve of the
// viscous strain), 21 gamma_0, 23 Wc, 24 lam_fail, 26 switch point of the inverse Langevin
// function, 30/31 beta0 and W0 (set-up), 81 failure type, 198 K.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_bergstrom_boyce_model; // type 63

// History of a type-63 point (from 1).
namespace bb_history {
inline constexpr std::int32_t kMullins = 1;
inline constexpr std::int32_t kDamage = 2;
inline constexpr std::int32_t kChainStretch = 3;
inline constexpr std::int32_t kViscousStrain = 5;
inline constexpr std::int32_t kEnergy = 6;
inline constexpr std::int32_t kEnergyMax = 7;
inline constexpr std::int32_t kElasticB = 8; // 8..13, tensor shears
inline constexpr std::int32_t kStretchDamage = 14;
inline constexpr std::int32_t kWorkDamage = 15;
inline constexpr std::int32_t kCount = 15;
} // namespace bb_history

// One point; F the nine stored reals of its deformation gradient, V its volume.
void mat_bergstrom_boyce_update(const double* strain, const double* strain_increment,
                                double* stress, const double* F, double* history,
                                const double* params, double V, std::int32_t& failed_points);
// Derives the switch point, beta0 and W0, starts the chain stretch at 1 and returns the
// stiffness values 1.5 K and K.
void mat_bergstrom_boyce_init(double* params, double* history, double& word1, double& word2);

} // namespace tervane
