#pragma once
// Damage evaluator: advances the damage D and the secondary damage D2 of one integration point
// by one cycle. Every model that carries a damage property calls damage_update once per point
// and cycle, after its own return and before it applies the pressure; the model then compares
// D with 1 and acts on its failure type. The evaluator erodes nothing and zeroes no stress.
//
// The material parameter block holds the damage property (slots from 1):
//   60..70  field references R1..R11 of damage parameters 1..11 (index of a function-defined
//           field, 0 = a plain value)
//   80      DamageType, 81 FailureType (reals; the caller rounds them)
//   82..93  damage parameters P1..P12
//
// FieldValues, the values of the function-defined fields at the current point, are the
// evaluator's field context values eval_context[kContextFieldBase + k], k = 1..field_total: the
// expression evaluator reads fields from there too, so one copy per point serves both.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kDamageTypeMax = 20;
inline constexpr std::int32_t kDamageReferences = 11;
inline constexpr std::int32_t kDamageParameters = 12;
// Parameter block slots (from 1).
inline constexpr std::int32_t kSlotDamageReferences = 60;
inline constexpr std::int32_t kSlotDamageType = 80;
inline constexpr std::int32_t kSlotFailureType = 81;
inline constexpr std::int32_t kSlotDamageParameters = 82;
// Highest reference that processing fills (R1..R8); R9..R11 name no field.
inline constexpr std::int32_t kDamageReferencesUsed = 8;

// Everything one damage formula reads and writes for one point. The evaluator resolves the
// parameters and the effective stress before the formula runs.
struct DamagePoint {
    double param[kDamageParameters]; // P1..P12 at [0..11], field references resolved
    double damage;                   // D, in and out
    double damage2;                  // D2, in and out
    const double* s;                 // deviatoric stress, tensor shear
    double sigma_eq;                 // effective stress; never 0 for a non-zero s
    double pressure;                 // positive in compression
    const double* strain;            // the point's strain as stored (engineering shear)
    double ep;                       // effective plastic strain
    double dep;                      // plastic strain increment of the cycle
    double rate;                     // effective strain rate, in and out
    double temperature;
    double volumetric_strain;
    const double* direction; // 9 reals, three rows of three
    std::int32_t size_cap;   // 1 = on (Cockcroft-Latham only)
    double volume;           // of the point (Cockcroft-Latham only)
    double dt;               // time step of the cycle
};

// One row per DamageType 1..kDamageTypeMax of the CPU evaluator: the increment formula of that
// type. A row may be replaced (tests probe the evaluator that way); a type without a formula
// leaves D and D2 as they are. While a row holds its built formula the evaluator runs that
// formula inline (damage_body.hpp), as a device unit does.
using DamageFormula = void (*)(DamagePoint& point);
extern DamageFormula damage_formulas[kDamageTypeMax + 1];
// The built formula of type T (1..kDamageTypeMax), damage_body::apply(T, point).
template <std::int32_t T> void damage_formula_row(DamagePoint& point);
// The built formula of a type; nullptr outside 1..kDamageTypeMax.
DamageFormula damage_formula_builtin(std::int32_t type);
// Every row back to its built formula.
void damage_formulas_reset();

// damage_update, arguments in the order of the calling models:
//   damage_type, failure_type   rounded slots 80 and 81
//   references                  slots 60..70 (11 reals)
//   params                      slots 82..93 (12 reals, not changed)
//   damage, damage2             D and D2 of the point, in and out
//   s                           deviatoric stress (6, tensor shear)
//   sigma_eq                    effective stress; computed from s and written back when 0
//   pressure, strain, ep, dep   as in DamagePoint
//   rate                        in and out: formulas that need a rate set it when it is 0
//   temperature, volumetric_strain, direction, size_cap, volume
// Only references 1..8 that round to a field index 1..field_total are resolved; for failure
// types up to 1 D leaves at most 1, for the node-splitting types it may exceed 1.
void damage_update(std::int32_t damage_type, std::int32_t failure_type, const double* references,
                   const double* params, double& damage, double& damage2, const double* s,
                   double& sigma_eq, const double& pressure, const double* strain, const double& ep,
                   const double& dep, double& rate, const double& temperature,
                   const double& volumetric_strain, const double* direction,
                   const std::int32_t& size_cap, const double& volume);

// The evaluator of one damage type T (0..kDamageTypeMax), the arguments of damage_update
// after the type: damage_update calls the instance of its type, and a host-device launcher
// made for one type calls its instance directly, with no test of the type per point (a CUDA
// unit calls damage_body::damage_step<T>, DamageAt<T>). T = 0 evaluates nothing and only
// caps D.
template <std::int32_t T>
void damage_update_typed(std::int32_t failure_type, const double* references, const double* params,
                         double& damage, double& damage2, const double* s, double& sigma_eq,
                         const double& pressure, const double* strain, const double& ep,
                         const double& dep, double& rate, const double& temperature,
                         const double& volumetric_strain, const double* direction,
                         const std::int32_t& size_cap, const double& volume);
using DamageUpdate = decltype(&damage_update_typed<0>);
// The instance of a type; outside 1..kDamageTypeMax that of 0.
DamageUpdate damage_update_of(std::int32_t damage_type);

// The damage step a model body is written with. DamageByType is the CPU dispatch: the type
// from the parameter block, looked up at every call. DamageOf<T> is the step of a host-device
// launcher made for type T; DamageAt<T> (damage_body.hpp) that of a CUDA unit.
struct DamageByType {
    std::int32_t type;
    void operator()(std::int32_t failure_type, const double* references, const double* params,
                    double& damage, double& damage2, const double* s, double& sigma_eq,
                    const double& pressure, const double* strain, const double& ep,
                    const double& dep, double& rate, const double& temperature,
                    const double& volumetric_strain, const double* direction,
                    const std::int32_t& size_cap, const double& volume) const {
        damage_update(type, failure_type, references, params, damage, damage2, s, sigma_eq,
                      pressure, strain, ep, dep, rate, temperature, volumetric_strain, direction,
                      size_cap, volume);
    }
};
template <std::int32_t T> struct DamageOf {
    void operator()(std::int32_t failure_type, const double* references, const double* params,
                    double& damage, double& damage2, const double* s, double& sigma_eq,
                    const double& pressure, const double* strain, const double& ep,
                    const double& dep, double& rate, const double& temperature,
                    const double& volumetric_strain, const double* direction,
                    const std::int32_t& size_cap, const double& volume) const {
        damage_update_typed<T>(failure_type, references, params, damage, damage2, s, sigma_eq,
                               pressure, strain, ep, dep, rate, temperature, volumetric_strain,
                               direction, size_cap, volume);
    }
};

// Largest principal value of the symmetric tensor s (6, tensor shear): the first value of
// sym3_principal_values to rounding, without its trigonometric calls (the damage formulas'
// sigma1).
double largest_principal(const double* s);

// Normalised Lode parameter of the symmetric tensor a (6, tensor shear): 1 under
// axisymmetric tension, 0 under shear, -1 under axisymmetric compression; 1 for a tensor
// without deviator.
double stress_state_angle(const double* a);

// FieldValues of point q of element e of solid type t: copies the point's field values into
// the evaluator's field context before a model evaluates damage or field functions there.
void field_values_load(std::int32_t e, std::int32_t t, std::int32_t q);

// True when the parameter block (200 reals, slot 1 at [0]) names a damage type and at least
// one damage parameter as a field reference: the points of such a material need their
// FieldValues loaded before the update.
bool damage_uses_fields(const double* params);

} // namespace tervane
