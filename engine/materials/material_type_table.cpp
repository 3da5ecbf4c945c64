/*
 * Defines the one shared table, zeroed by assigning a fresh, value-initialised one.
 */
#include "materials/material_type_table.hpp"

namespace tervane {

MaterialTypeTable material_type_table;

void material_type_table_reset() {
    material_type_table = MaterialTypeTable{};
}

} // namespace tervane
