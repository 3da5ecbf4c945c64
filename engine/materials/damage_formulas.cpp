// The rows of the CPU evaluator's formula table: each the built formula of its type
// (damage_body.hpp), which the device units run as well.
#include "materials/damage.hpp"
#include "materials/damage_body.hpp"

#include <cstdint>

namespace tervane {

// Gives the inlined kernel an ordinary callable form. It takes six components with tensor shear
// and adds back their mean, so a caller passing a deviatoric stress must still subtract the
// pressure, as sigma1 does.
double largest_principal(const double* s) {
    return largest_principal_inline(s);
}

// Updates the point in place, with T constant so that the switch in apply folds to one formula.
// Unlike damage_step it neither fills a zero sigma_eq nor caps the damage at 1. Types 1, 16 and 20
// fill sigma_eq themselves, but type 13, for example, divides by it directly.
template <std::int32_t T> void damage_formula_row(DamagePoint& d) {
    damage_body::apply(T, d);
}

// Explicit instances: the evaluator (damage.cpp) compares a row with its type's instance.
template void damage_formula_row<1>(DamagePoint&);
template void damage_formula_row<2>(DamagePoint&);
template void damage_formula_row<3>(DamagePoint&);
template void damage_formula_row<4>(DamagePoint&);
template void damage_formula_row<5>(DamagePoint&);
template void damage_formula_row<6>(DamagePoint&);
template void damage_formula_row<7>(DamagePoint&);
template void damage_formula_row<8>(DamagePoint&);
template void damage_formula_row<9>(DamagePoint&);
template void damage_formula_row<10>(DamagePoint&);
template void damage_formula_row<11>(DamagePoint&);
template void damage_formula_row<12>(DamagePoint&);
template void damage_formula_row<13>(DamagePoint&);
template void damage_formula_row<14>(DamagePoint&);
template void damage_formula_row<15>(DamagePoint&);
template void damage_formula_row<16>(DamagePoint&);
template void damage_formula_row<17>(DamagePoint&);
template void damage_formula_row<18>(DamagePoint&);
template void damage_formula_row<19>(DamagePoint&);
template void damage_formula_row<20>(DamagePoint&);

namespace {

// Type t at [t].
constexpr DamageFormula kFormulas[kDamageTypeMax + 1] = {
    nullptr,
    &damage_formula_row<1>,
    &damage_formula_row<2>,
    &damage_formula_row<3>,
    &damage_formula_row<4>,
    &damage_formula_row<5>,
    &damage_formula_row<6>,
    &damage_formula_row<7>,
    &damage_formula_row<8>,
    &damage_formula_row<9>,
    &damage_formula_row<10>,
    &damage_formula_row<11>,
    &damage_formula_row<12>,
    &damage_formula_row<13>,
    &damage_formula_row<14>,
    &damage_formula_row<15>,
    &damage_formula_row<16>,
    &damage_formula_row<17>,
    &damage_formula_row<18>,
    &damage_formula_row<19>,
    &damage_formula_row<20>,
};
// Raising kDamageTypeMax alone would still compile without this check, leaving the new table
// entries null.
static_assert(kDamageTypeMax == 20);

} // namespace

// The range test comes before the indexing: 20 gives the last row, while 0, -1 and 21 give nullptr
// without reading the table, so callers must test the result before calling it.
DamageFormula damage_formula_builtin(std::int32_t type) {
    return type >= 1 && type <= kDamageTypeMax ? kFormulas[type] : nullptr;
}

} // namespace tervane
