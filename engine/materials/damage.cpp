/*
 * Advances the damage of one integration point: field references among the parameters are replaced
 * by field values, the formula of the damage type runs, and D is capped. The formula comes from a
 * replaceable table, which damage_formulas_reset fills and each typed evaluator reads at every
 * call. Run-time callers reach the evaluator through a second, constant table indexed by type.
 * Field values travel through the shared eval_context, so for a material that damage_uses_fields
 * reports, field_values_load has to run for a point before that point's damage update.
 */
#include "materials/damage.hpp"
#include "materials/damage_body.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

namespace tervane {

// The rows start as null, and a null row leaves D and D2 to the cap alone until a formula is put
// in.
DamageFormula damage_formulas[kDamageTypeMax + 1] = {};

namespace {

// Fields that fit the evaluator's field context.
std::int32_t field_context_count() {
    // Values sit at kContextFieldBase + 1 up to kContextFieldBase + count, so this limit keeps the
    // highest index at kEvalContextSize - 1. Fields beyond it are neither loaded nor resolved.
    return std::clamp(field_total, 0, kEvalContextSize - kContextFieldBase);
}

} // namespace

template <std::int32_t T>
void damage_update_typed(std::int32_t failure_type, const double* references, const double* params,
                         double& damage, double& damage2, const double* s, double& sigma_eq,
                         const double& pressure, const double* strain, const double& ep,
                         const double& dep, double& rate, const double& temperature,
                         const double& volumetric_strain, const double* direction,
                         const std::int32_t& size_cap, const double& volume) {
    // For T = 0 the whole block is compiled out, so a sigma_eq of 0 also stays 0.
    if constexpr (T >= 1 && T <= kDamageTypeMax) {
        // Models without an effective stress of their own hand 0; triaxiality and Lode
        // angle would divide by it.
        if (sigma_eq == 0.0) sigma_eq = sym3_von_mises(s);
        const DamageFormula row = damage_formulas[T];
        if (row != nullptr) {
            // References beyond R8 are never filled by processing, and a stale or foreign
            // value must not read past the fields: only indices of defined fields count.
            // Most materials reference no field: one test of all eight, on their bits without
            // the sign, so that -0 counts as 0 and a NaN as a reference.
            static_assert(kDamageReferencesUsed == 8);
            const auto bits_of = [references](int k) {
                return std::bit_cast<std::uint64_t>(references[k]) << 1;
            };
            const std::uint64_t bits = ((bits_of(0) | bits_of(1)) | (bits_of(2) | bits_of(3))) |
                                       ((bits_of(4) | bits_of(5)) | (bits_of(6) | bits_of(7)));
            // Without references the formula reads the caller's parameters directly. The copy is
            // made only when one has to be replaced, because params must stay unchanged.
            const double* P = params;
            double resolved[kDamageParameters];
            if (bits != 0) {
                std::copy(params, params + kDamageParameters, resolved);
                const std::int32_t fields = field_context_count();
                for (int k = 0; k < kDamageReferencesUsed; ++k) {
                    const double r = references[k];
                    // The negated comparison also rejects NaN, and the bound keeps the rounded
                    // value within 32 bits. A reference of 2.9999 gives field 3, while 0.4 rounds
                    // to 0 and leaves the plain parameter in place.
                    if (r == 0.0 || !(std::fabs(r) < 1e9)) continue;
                    const auto index = static_cast<std::int32_t>(std::lround(r));
                    if (index >= 1 && index <= fields)
                        resolved[k] =
                            eval_context[static_cast<std::size_t>(kContextFieldBase + index)];
                }
                P = resolved;
            }
            const double dt = time_data[kTimeStep];
            // The built formula is called directly, without filling a DamagePoint. Both branches
            // must pass the same inputs, or a replaced row would see a different point.
            if (row == &damage_formula_row<T>) {
                damage_body::formula<T>(P, damage, damage2, s, sigma_eq, pressure, strain, ep, dep,
                                        rate, temperature, volumetric_strain, direction, size_cap,
                                        volume, dt);
            } else {
                DamagePoint point;
                std::copy(P, P + kDamageParameters, point.param);
                point.damage = damage;
                point.damage2 = damage2;
                point.s = s;
                point.sigma_eq = sigma_eq;
                point.pressure = pressure;
                point.strain = strain;
                point.ep = ep;
                point.dep = dep;
                point.rate = rate;
                point.temperature = temperature;
                point.volumetric_strain = volumetric_strain;
                point.direction = direction;
                point.size_cap = size_cap;
                point.volume = volume;
                point.dt = dt;
                row(point);
                // Only these three values return to the caller. Whatever a replaced row writes to
                // sigma_eq or param in its DamagePoint is dropped.
                damage = point.damage;
                damage2 = point.damage2;
                rate = point.rate;
            }
        }
    }
    // Standing outside the type and row tests, the cap also reaches a D that no formula has
    // touched. D2 is not passed and keeps its value.
    damage_body::cap(failure_type, damage);
}

// Explicit instances: the model bodies of other files call them by type.
#define TV_DAMAGE_TYPED(T)                                                                         \
    template void damage_update_typed<T>(                                                          \
        std::int32_t, const double*, const double*, double&, double&, const double*, double&,      \
        const double&, const double*, const double&, const double&, double&, const double&,        \
        const double&, const double*, const std::int32_t&, const double&);
// The list needs one line per type from 0 to kDamageTypeMax; the static_assert after it stops the
// build when the maximum changes and the list does not.
TV_DAMAGE_TYPED(0)
TV_DAMAGE_TYPED(1)
TV_DAMAGE_TYPED(2)
TV_DAMAGE_TYPED(3)
TV_DAMAGE_TYPED(4)
TV_DAMAGE_TYPED(5)
TV_DAMAGE_TYPED(6)
TV_DAMAGE_TYPED(7)
TV_DAMAGE_TYPED(8)
TV_DAMAGE_TYPED(9)
TV_DAMAGE_TYPED(10)
TV_DAMAGE_TYPED(11)
TV_DAMAGE_TYPED(12)
TV_DAMAGE_TYPED(13)
TV_DAMAGE_TYPED(14)
TV_DAMAGE_TYPED(15)
TV_DAMAGE_TYPED(16)
TV_DAMAGE_TYPED(17)
TV_DAMAGE_TYPED(18)
TV_DAMAGE_TYPED(19)
TV_DAMAGE_TYPED(20)
#undef TV_DAMAGE_TYPED
static_assert(kDamageTypeMax == 20);

namespace {

template <std::size_t... T>
constexpr std::array<DamageUpdate, kDamageTypeMax + 1> typed_rows(std::index_sequence<T...>) {
    // The sequence expands in ascending order from 0, which puts the instance for type T at index
    // T.
    return {&damage_update_typed<static_cast<std::int32_t>(T)>...};
}

// The evaluator of each type, instantiated once for the run-time dispatch and the device
// units alike.
constexpr std::array<DamageUpdate, kDamageTypeMax + 1> kTypedRows =
    typed_rows(std::make_index_sequence<kDamageTypeMax + 1>{});

} // namespace

// The result may be kept for a whole loop over points: the instance looks up its formula row at
// each call, so a row replaced later still takes effect.
DamageUpdate damage_update_of(std::int32_t damage_type) {
    // A type outside the table evaluates nothing; the cap of D still applies.
    return damage_type >= 1 && damage_type <= kDamageTypeMax ? kTypedRows[damage_type]
                                                             : kTypedRows[0];
}

void damage_update(std::int32_t damage_type, std::int32_t failure_type, const double* references,
                   const double* params, double& damage, double& damage2, const double* s,
                   double& sigma_eq, const double& pressure, const double* strain, const double& ep,
                   const double& dep, double& rate, const double& temperature,
                   const double& volumetric_strain, const double* direction,
                   const std::int32_t& size_cap, const double& volume) {
    // The references are passed straight on, so D, D2, sigma_eq and rate change in the caller's
    // own variables.
    damage_update_of(damage_type)(failure_type, references, params, damage, damage2, s, sigma_eq,
                                  pressure, strain, ep, dep, rate, temperature, volumetric_strain,
                                  direction, size_cap, volume);
}

double stress_state_angle(const double* a) {
    return damage_body::stress_state_angle(a);
}

// Elements e and points q count from 1. When there are no fields, the type is not solid or the
// array is too short, the context keeps what it held before.
void field_values_load(std::int32_t e, std::int32_t t, std::int32_t q) {
    const std::int32_t fields = field_context_count();
    if (fields <= 0 || !is_solid_type(t)) return;
    const auto& field = solid_family(t).field;
    // The stride is the full field_total even when fewer fields fit the context. With 8 points and
    // 3 fields, element 2, point 1 starts at (1 * 8 + 0) * 3 + 1 = 25. Widening e first keeps the
    // product in 64 bits.
    const std::int64_t first =
        ((static_cast<std::int64_t>(e) - 1) * element_point_count(t) + (q - 1)) * field_total + 1;
    if (first + fields - 1 > room(field)) return;
    const double* values = ptr(field) + (first - 1);
    // Field k lands at kContextFieldBase + k, the place where damage_update_typed looks up
    // reference k.
    std::copy(values, values + fields, eval_context.begin() + kContextFieldBase + 1);
}

// Slots count from 1, hence the - 1. As in the evaluator's bit test, -0 is no reference and NaN is
// one, so the two agree on which materials have references.
bool damage_uses_fields(const double* params) {
    if (params[kSlotDamageType - 1] == 0.0) return false;
    for (int k = 0; k < kDamageReferencesUsed; ++k)
        if (params[kSlotDamageReferences - 1 + k] != 0.0) return true;
    return false;
}

void damage_formulas_reset() {
    // Row 0 is included and becomes null, since type 0 has no built formula.
    for (std::int32_t t = 0; t <= kDamageTypeMax; ++t)
        damage_formulas[t] = damage_formula_builtin(t);
}

} // namespace tervane
