#pragma once
// Zenno function-defined plasticity (type 64): E, nu, the flow stress (a product of up to four
// factors) and the damage strain (likewise) may be user functions of the point's state, which
// the update publishes in the evaluator's context before each evaluation. Hosford yield surface
// with an integer exponent, optional dilatant flow bounded by evol_min/evol_max, plastic
// heating, eight user state variables and three damage sources (the damage property, the
// damage functions, a chosen history variable).
//
// Parameter block (slot k at [k - 1]; a slot given as a function has the function's entry in
// slot 100 + k): 1 density, 2/3 E and nu, 7..10 flow factors, 11..14 damage factors, 15..22
// state-variable functions, 23..30 their update types (0 value, 2 rate), 31 beta, 32/33
// evol_min/evol_max, 34 m, 35/36 erode_dmg2/erode_dmg3, 37 dmg3_his, 38 principal values of
// the context follow the return, 60..93 the damage property, 71..78 the thermal property.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_zenno_model; // type 64

// History of a type-64 point (from 1).
namespace zenno_history {
inline constexpr std::int32_t kState = 1; // 1..8
inline constexpr std::int32_t kPlasticStrain = 9;
inline constexpr std::int32_t kTemperature = 10;
inline constexpr std::int32_t kDamage = 11;
inline constexpr std::int32_t kFunctionDamage = 12;
inline constexpr std::int32_t kHistoryDamage = 13;
inline constexpr std::int32_t kDamageOut = 14;
inline constexpr std::int32_t kCrackDamage = 15;
inline constexpr std::int32_t kPlasticVolume = 16; // tension positive
inline constexpr std::int32_t kPlasticRate = 17;
inline constexpr std::int32_t kEquivalentStress = 18;
inline constexpr std::int32_t kPrincipal = 19; // 19..21, largest first, of the deviator
inline constexpr std::int32_t kLength = 22;
inline constexpr std::int32_t kElasticStrain = 23; // 23..28, tensor shears
inline constexpr std::int32_t kCount = 30;
} // namespace zenno_history

// One point. bulk is raised to K; failed_points rises by one when the point fails.
void mat_zenno_update(const double* strain, const double* strain_increment, double* stress,
                      double* history, const double* params, std::int32_t& failed_points,
                      double& bulk);
// One point at set-up: m = 0 becomes 2, state variables from their functions, the
// characteristic length from the element volume, and G and K from E and nu at argument 0.
// coords are the point's coordinates (published as "x", "y", "z").
void mat_zenno_init(double* params, double* history, const double* coords, double element_volume,
                    double& G, double& K);

} // namespace tervane
