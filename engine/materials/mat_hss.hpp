#pragma once
// HSS steel model (type 50): temperature-dependent elasticity and hardening A + B ep^n, a
// pressure-dependent yield stress on the von Mises or an even-exponent Hosford surface, an
// optional rate-dependent return, a viscous stress following a relaxed deviatoric strain rate,
// dynamic softening driven by sustained plastic flow (scaled by the element size), adiabatic
// heating and the damage evaluator. The deviator is held in total form: the elastic deviatoric
// strain is history and is multiplied by the current shear modulus every cycle.
//
// Parameter block (slot k at [k - 1]): 1 density, 2 E, 3 nu, 7 A, 8 B, 9 n, 10 viscosity c,
//   11 c_dec, 12 triax, 13 Hosford exponent (0 von Mises), 14 k_c, 15 edot_soft, 16 eps0_soft,
//   17 C_soft, 18 eta_soft, 19 Tmax_soft, 20 Lref_soft, 23 c_rate, 24 edot_0, 27 failed points
//   carry no tension when 1, 31..36 curves of E, nu, A, B, n (of temperature) and of the
//   viscous stress (of the rate), 71/72/74/75 thermal expansion, heat capacity, work fraction,
//   reference temperature, 77/78 thermal strain and heat capacity curves, 60..93 damage.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_hss_model; // type 50

// History of a type-50 point (from 1).
namespace hss_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kTemperature = 2;
inline constexpr std::int32_t kDamage1 = 3;
inline constexpr std::int32_t kDamage2 = 4;
inline constexpr std::int32_t kDamage = 5;
inline constexpr std::int32_t kFlowStress = 6;
inline constexpr std::int32_t kSofteningStrain = 7;
inline constexpr std::int32_t kSoftening = 8;      // 1 - A_s
inline constexpr std::int32_t kRelaxedRate = 9;    // 9..14, tensor components
inline constexpr std::int32_t kElasticStrain = 15; // 15..20, deviatoric, tensor components
inline constexpr std::int32_t kSizeFactor = 21;
inline constexpr std::int32_t kYieldScale = 22;   // multiplies A
inline constexpr std::int32_t kSizeCap = 23;      // handed to the damage evaluator
inline constexpr std::int32_t kInitialScale = 24; // scales the initial flow stress only
inline constexpr std::int32_t kCount = 25;
} // namespace hss_history

// viscous_decay receives exp(-dt/c_dec) (0 without memory); max_viscous_ratio is raised to
// c_eff / sqrt(2 E rho).
void mat_hss_update(const double* strain, const double* strain_increment, double* stress,
                    double* history, const double* params, double volume, double& viscous_decay,
                    double& max_viscous_ratio, std::int32_t& failed_points);
void mat_hss_init(const double* params, double* history, double mean_volume);

} // namespace tervane
