#pragma once
// MaterialTypeTable: per material type code (1..100; codes above 73 are all 0), the history
// variables an integration point of that type carries and the positions (from 1) of the
// variables that other features look for. 0 means that the type has no such variable.
// material_type_tables fills the table from the material registry's facts
// (core/material_type_facts.hpp) while the model is built (and again for a continued run);
// user material types register their counts through user_material_counts_set. Readers only
// read it; the values never change during the time loop.
//
// History of point q of element e: lochis(e) + (q - 1) * history_count + k - 1 holds
// variable k.

#include <array>
#include <cstdint>
#include <string>

namespace tervane {

inline constexpr std::int32_t kMaterialTypeMax = 73;    // highest type code with a model
inline constexpr std::int32_t kMaterialTypeSlots = 100; // entries per column
inline constexpr std::int32_t kUserMaterials = 10;      // user material n is type 9 + n
inline constexpr std::int32_t kUserOutputs = 50;        // output variables per user material
inline constexpr std::int32_t kUserOutputNameLength = 40;

// Type codes that features outside the material models single out.
inline constexpr std::int32_t kRigidMaterial = 4;
inline constexpr std::int32_t kFieldJohnsonCookMaterial = 29; // density in history variable 1
inline constexpr std::int32_t kPowderBurnMaterial = 39;
// Energetic materials, whose chemical energy the part sums follow.
inline constexpr std::int32_t kLeeTarverMaterial = 46;
inline constexpr std::int32_t kExplosiveInitiationMaterial = 68;
inline constexpr std::int32_t kPorousPowderBurnMaterial = 70;
inline constexpr std::int32_t kJwlExplosiveMaterial = 71; // density scaled by history variable 16
inline constexpr std::int32_t kHvrbExplosiveMaterial = 72;

struct MaterialTypeTable {
    using Column = std::array<std::int32_t, kMaterialTypeSlots + 1>; // type code m at [m]
    Column history_count{};      // history variables per integration point
    Column damage{};             // damage variable
    Column damage_override{};    // variable that damage increments go to instead of `damage`
    Column crack_damage{};       // damage that opens cracks and drives crack regularisation
    Column increment_1{};        // first variable of the damage property (increments of kind 1)
    Column increment_2{};        // second variable of the damage property (kind 2)
    Column plastic_strain{};     // effective plastic strain
    Column temperature{};        // temperature
    Column material_direction{}; // first of 9 variables holding the material axes
    Column plastic_strain_rate{};
    Column flow_stress{};
    Column initial_damage{}; // variable the initial-damage commands write
    Column extra{};          // a further index kept by the continuation database
};
extern MaterialTypeTable material_type_table;

// What the user material library declares per user material (n = 1..10 at [n - 1]).
struct UserMaterialTables {
    std::array<std::int32_t, kUserMaterials> available{};
    std::array<std::array<std::int32_t, kUserOutputs>, kUserMaterials> output_flags{};
    // 40 characters each: "User: " and the declared name. Strings start empty anyway; a
    // brace initializer here crashes clang 14, which builds the fuzz targets.
    std::array<std::array<std::string, kUserOutputs>, kUserMaterials> output_names;
    std::array<std::array<std::int32_t, kUserOutputs>, kUserMaterials> index_pairs{};
};
extern UserMaterialTables user_material_tables;

// Column entry of type code m; 0 for a code outside 1..kMaterialTypeSlots.
inline std::int32_t material_type_entry(const MaterialTypeTable::Column& column, std::int32_t m) {
    return (m >= 1 && m <= kMaterialTypeSlots) ? column[static_cast<std::size_t>(m)] : 0;
}

// Fills every column for all types and clears the index pairs and output flags of the user
// materials (their output names are kept).
void material_type_tables();

// Damage and crack damage index of user material n (1..10), from its 0-based declared position
// plus 1 (0 for none). The other two values belong to the user material host.
void user_material_counts_set(std::int32_t n, std::int32_t damage, std::int32_t source_1,
                              std::int32_t source_2);

// Registration of the user materials of the loaded library (availability, columns of types 10
// to 17, output tables), installed at engine start by the user material host; run by
// material_type_tables while a library is loaded.
using UserMaterialRegistration = void (*)();
void user_material_registration_set(UserMaterialRegistration f);

// Every entry back to 0 (a new run; tests).
void material_type_table_reset();

} // namespace tervane
