#include "model/material_type_table.hpp"

namespace tervane {

MaterialTypeTable material_type_table;
UserMaterialTables user_material_tables;

namespace {

struct MainRow {
    std::int32_t type;
    std::int32_t history_count, damage, plastic_strain, temperature;
};

struct FurtherRow {
    std::int32_t type;
    std::int32_t damage_override, increment_1, increment_2, material_direction;
    std::int32_t plastic_strain_rate, flow_stress, initial_damage, extra;
};

// type, history count, damage, effective plastic strain, temperature
constexpr MainRow kMainRows[] = {
    {1, 10, 8, 0, 7},   {2, 8, 4, 1, 3},     {3, 31, 3, 1, 2},     {4, 1, 0, 0, 1},
    {5, 8, 0, 0, 0},    {6, 27, 15, 1, 17},  {7, 5, 5, 0, 0},      {8, 3, 0, 0, 1},
    {9, 20, 20, 0, 0},  {20, 6, 4, 1, 0},    {21, 8, 2, 1, 0},     {22, 10, 9, 0, 0},
    {23, 60, 0, 0, 0},  {24, 16, 5, 1, 4},   {25, 12, 0, 0, 0},    {26, 11, 1, 0, 0},
    {27, 5, 5, 1, 0},   {28, 69, 0, 0, 62},  {29, 22, 18, 17, 19}, {30, 12, 0, 0, 0},
    {31, 6, 6, 1, 0},   {32, 20, 2, 1, 4},   {33, 30, 3, 1, 0},    {34, 19, 8, 10, 0},
    {35, 3, 2, 1, 3},   {36, 39, 0, 0, 0},   {37, 39, 0, 0, 0},    {38, 0, 0, 0, 0},
    {39, 7, 6, 0, 1},   {40, 12, 2, 5, 0},   {41, 6, 4, 1, 3},     {42, 2, 0, 0, 0},
    {43, 17, 12, 0, 0}, {44, 38, 3, 0, 0},   {45, 18, 10, 0, 0},   {46, 15, 0, 1, 0},
    {47, 15, 1, 0, 0},  {48, 28, 0, 21, 5},  {49, 10, 0, 0, 0},    {50, 25, 5, 1, 2},
    {51, 19, 8, 10, 0}, {52, 20, 3, 1, 2},   {53, 13, 6, 1, 0},    {54, 10, 4, 1, 3},
    {55, 14, 6, 1, 0},  {56, 19, 4, 1, 3},   {57, 8, 4, 1, 3},     {58, 0, 0, 0, 0},
    {59, 6, 5, 1, 0},   {60, 21, 8, 10, 0},  {61, 23, 8, 10, 0},   {62, 66, 1, 0, 2},
    {63, 15, 2, 5, 0},  {64, 30, 11, 9, 10}, {65, 20, 11, 0, 0},   {66, 20, 0, 2, 1},
    {67, 10, 0, 0, 0},  {68, 20, 2, 1, 0},   {69, 24, 8, 10, 0},   {70, 6, 0, 0, 1},
    {71, 17, 1, 0, 17}, {72, 18, 1, 0, 0},   {73, 6, 3, 1, 0},
};

// Crack damage where it is not the damage index.
constexpr std::int32_t kCrackRows[][2] = {
    {1, 9},  {9, 7},  {21, 4}, {23, 10}, {31, 5}, {34, 3}, {36, 10}, {37, 10}, {41, 6},
    {51, 3}, {53, 5}, {54, 6}, {55, 5},  {60, 3}, {61, 3}, {64, 15}, {69, 3},
};

// type, damage override, damage property 1 and 2, material direction, plastic strain rate,
// flow stress, initial damage, extra
constexpr FurtherRow kFurtherRows[] = {
    {1, 8, 8, 9, 0, 0, 0, 0, 0},    {2, 0, 4, 5, 0, 2, 7, 6, 0},     {3, 0, 3, 4, 16, 7, 8, 25, 0},
    {6, 0, 15, 16, 19, 0, 0, 0, 0}, {9, 0, 0, 0, 11, 0, 0, 0, 0},    {24, 0, 5, 6, 0, 16, 13, 0, 0},
    {26, 0, 0, 0, 2, 0, 0, 0, 0},   {27, 0, 0, 0, 0, 0, 4, 0, 0},    {29, 0, 0, 0, 0, 2, 22, 4, 0},
    {30, 0, 0, 0, 1, 0, 0, 0, 0},   {31, 3, 0, 0, 0, 0, 0, 0, 0},    {32, 0, 0, 0, 0, 0, 0, 7, 0},
    {33, 0, 3, 4, 5, 0, 20, 2, 0},  {34, 6, 0, 0, 0, 7, 19, 0, 0},   {36, 0, 0, 0, 1, 0, 0, 0, 0},
    {37, 0, 0, 0, 1, 0, 0, 0, 0},   {39, 0, 6, 7, 0, 0, 0, 0, 0},    {41, 0, 4, 5, 0, 0, 2, 0, 0},
    {43, 0, 0, 0, 1, 0, 0, 0, 0},   {44, 0, 0, 0, 17, 0, 0, 0, 0},   {48, 0, 0, 0, 0, 0, 20, 0, 0},
    {49, 0, 0, 0, 0, 0, 4, 0, 0},   {50, 3, 3, 4, 0, 0, 6, 0, 0},    {51, 6, 0, 0, 0, 7, 19, 0, 0},
    {53, 3, 0, 0, 0, 0, 0, 0, 13},  {54, 0, 4, 5, 0, 0, 0, 0, 0},    {55, 3, 0, 0, 0, 0, 0, 0, 0},
    {56, 0, 4, 5, 0, 0, 6, 0, 0},   {57, 0, 4, 5, 0, 0, 7, 0, 0},    {60, 0, 0, 0, 0, 0, 19, 0, 0},
    {61, 0, 0, 0, 0, 7, 13, 0, 0},  {64, 14, 11, 12, 0, 0, 0, 0, 0}, {69, 0, 0, 0, 0, 7, 13, 0, 0},
};

inline void put(MaterialTypeTable::Column& column, std::int32_t m, std::int32_t value) {
    column[static_cast<std::size_t>(m)] = value;
}

} // namespace

void material_type_tables() {
    MaterialTypeTable& t = material_type_table;
    t = MaterialTypeTable{};
    for (const MainRow& r : kMainRows) {
        put(t.history_count, r.type, r.history_count);
        put(t.damage, r.type, r.damage);
        put(t.plastic_strain, r.type, r.plastic_strain);
        put(t.temperature, r.type, r.temperature);
    }
    // Crack damage is the damage variable unless a type keeps it elsewhere.
    t.crack_damage = t.damage;
    for (const auto& r : kCrackRows)
        put(t.crack_damage, r[0], r[1]);
    for (const FurtherRow& r : kFurtherRows) {
        put(t.damage_override, r.type, r.damage_override);
        put(t.increment_1, r.type, r.increment_1);
        put(t.increment_2, r.type, r.increment_2);
        put(t.material_direction, r.type, r.material_direction);
        put(t.plastic_strain_rate, r.type, r.plastic_strain_rate);
        put(t.flow_stress, r.type, r.flow_stress);
        put(t.initial_damage, r.type, r.initial_damage);
        put(t.extra, r.type, r.extra);
    }
    for (std::int32_t n = 0; n < kUserMaterials; ++n) {
        user_material_tables.index_pairs[static_cast<std::size_t>(n)].fill(0);
        user_material_tables.output_flags[static_cast<std::size_t>(n)].fill(0);
    }
}

void user_material_counts_set(std::int32_t n, std::int32_t damage, std::int32_t, std::int32_t) {
    if (n < 1 || n > kUserMaterials) return;
    put(material_type_table.damage, 9 + n, damage);
    put(material_type_table.crack_damage, 9 + n, damage);
}

void material_type_table_reset() {
    material_type_table = MaterialTypeTable{};
    user_material_tables = UserMaterialTables{};
}

} // namespace tervane
