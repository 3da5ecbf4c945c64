/*
 * Builds the per-type table of history positions by copying the registry's facts column by column,
 * then lets the loaded user material library add its own entries through the installed callback.
 * The callback has to be installed before material_type_tables runs, and it reports back through
 * user_material_counts_set.
 */
#include "model/material_type_table.hpp"

#include "core/material_type_facts.hpp"
#include "core/run_state.hpp"

namespace tervane {

MaterialTypeTable material_type_table;
UserMaterialTables user_material_tables;

namespace {

// No range check: callers keep m within 0..kMaterialTypeSlots.
inline void put(MaterialTypeTable::Column& column, std::int32_t m, std::int32_t value) {
    column[static_cast<std::size_t>(m)] = value;
}

UserMaterialRegistration user_material_registration = nullptr;

} // namespace

void user_material_registration_set(UserMaterialRegistration f) { user_material_registration = f; }

void material_type_tables() {
    MaterialTypeTable& t = material_type_table;
    // Starting from zeros makes types without facts read 0 and removes entries of an earlier
    // build.
    t = MaterialTypeTable{};
    for (std::int32_t m = 1; m <= kMaterialTypeSlots; ++m) {
        const MaterialTypeFacts* facts = material_type_facts(m);
        if (facts == nullptr) continue;
        const MaterialHistoryLayout& h = facts->history;
        put(t.history_count, m, h.count);
        put(t.damage, m, h.damage);
        put(t.damage_override, m, h.damage_override);
        put(t.crack_damage, m, h.crack_damage);
        put(t.increment_1, m, h.increment_1);
        put(t.increment_2, m, h.increment_2);
        put(t.plastic_strain, m, h.plastic_strain);
        put(t.temperature, m, h.temperature);
        put(t.material_direction, m, h.material_direction);
        put(t.plastic_strain_rate, m, h.plastic_strain_rate);
        put(t.flow_stress, m, h.flow_stress);
        put(t.initial_damage, m, h.initial_damage);
        put(t.extra, m, h.extra);
    }
    for (std::int32_t n = 0; n < kUserMaterials; ++n) {
        user_material_tables.index_pairs[static_cast<std::size_t>(n)].fill(0);
        user_material_tables.output_flags[static_cast<std::size_t>(n)].fill(0);
    }
    // Runs last, because the reset and the loop above would wipe or overwrite what it registers.
    if (user_material_loaded != 0 && user_material_registration != nullptr)
        user_material_registration();
}

void user_material_counts_set(std::int32_t n, std::int32_t damage, std::int32_t, std::int32_t) {
    if (n < 1 || n > kUserMaterials) return;
    // User material 3 writes to type 12; the one index serves both damage columns.
    put(material_type_table.damage, 9 + n, damage);
    put(material_type_table.crack_damage, 9 + n, damage);
}

// The installed registration callback survives this reset.
void material_type_table_reset() {
    material_type_table = MaterialTypeTable{};
    user_material_tables = UserMaterialTables{};
}

} // namespace tervane
