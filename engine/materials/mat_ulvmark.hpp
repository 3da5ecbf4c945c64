#pragma once
// Dislocation-density model of hot working (type 52): the flow stress follows two dislocation
// densities (deformed and recrystallised material) through a Taylor relation; the densities
// grow by generation and fall by dynamic and vacancy-assisted static recovery; vacancy
// concentrations, recrystallisation by nucleation and growth, and grain growth are tracked per
// point. E, nu and the Burgers vector may be curves of temperature. No equation of state.
//
// Parameter block (slot k at [k - 1]): 1 density, 2 E, 3 nu, 7 sig0, 8 alpha, 9 M, 10 r_p,
//   11 f_p, 12 r0, 13 L0, 14 L1, 15 L2, 16 Omega, 17 k, 18 kv1, 19 kv2, 20 M0, 21 Dm0,
//   22 Qm0, 23 Qv, 24 Qmd, 25 Qg, 26 rho0, 27 rho_rec0, 28 Burgers vector curve, 29 gamma,
//   30 kg, 31 Mg0, 32 cd, 33 cm, 34 QN, 35 kN, 36 kr, 37 X0, 38, 39 curves of E and nu,
//   71 expansion, 72 heat capacity, 74 work fraction, 75 reference temperature.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_ulvmark_model; // type 52

namespace ulvmark_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kTemperature = 2;
inline constexpr std::int32_t kDamage = 3;
inline constexpr std::int32_t kDamage2 = 4;
inline constexpr std::int32_t kRho1 = 5; // deformed material
inline constexpr std::int32_t kRho2 = 6; // recrystallised material
inline constexpr std::int32_t kRhoGenerated = 7;
inline constexpr std::int32_t kVacancy1 = 8;
inline constexpr std::int32_t kVacancy2 = 9;
inline constexpr std::int32_t kGrainDeformed = 10;
inline constexpr std::int32_t kGrainRecrystallised = 11; // the free path while none is
inline constexpr std::int32_t kFreePath = 12;
inline constexpr std::int32_t kRecrystallised = 13;
inline constexpr std::int32_t kGrowingGrains = 15;   // N_b
inline constexpr std::int32_t kNucleatedGrains = 16; // N_a
inline constexpr std::int32_t kLastTemperature = 17;
inline constexpr std::int32_t kCount = 20;
} // namespace ulvmark_history

void mat_ulvmark_update(const double* strain, const double* strain_increment, double* stress,
                        double* history, double* params, std::int32_t& failed_points);
void mat_ulvmark_init(const double* params, double* history);

} // namespace tervane
