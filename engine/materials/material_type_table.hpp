#pragma once
// MaterialTypeTable: per material type code (1..73), the history variables an integration
// point of that type carries and the positions (from 1) of the variables that other features
// look for. 0 means that the type has no such variable. The material set-up fills the table
// at start (user material types register their counts when their library is loaded); the
// integration-point accessors only read it.

#include <array>
#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kMaterialTypeMax = 73;

struct MaterialTypeTable {
    using Column = std::array<std::int32_t, kMaterialTypeMax + 1>; // type code m at [m]
    Column history_count{};   // history variables per integration point
    Column damage{};          // damage variable
    Column crack_damage{};    // second damage variable, for crack opening
    Column damage_override{}; // variable that damage increments go to instead of `damage`
    Column increment_1{};     // variable of damage increments of kind 1
    Column increment_2{};     // variable of damage increments of kind 2
    Column plastic_strain{};  // effective plastic strain
    Column initial_damage{};  // variable the initial-damage commands write
    Column temperature{};     // temperature
};
extern MaterialTypeTable material_type_table;

// Column entry of type code m; 0 for a code outside 1..kMaterialTypeMax.
inline std::int32_t material_type_entry(const MaterialTypeTable::Column& column, std::int32_t m) {
    return (m >= 1 && m <= kMaterialTypeMax) ? column[static_cast<std::size_t>(m)] : 0;
}

// Every entry back to 0 (a new run; tests).
void material_type_table_reset();

} // namespace tervane
