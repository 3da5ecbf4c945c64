/*
 * Reports zero for all three counts and leaves the tables given to it untouched.
 */
#include "output/driver_standins.hpp"

namespace tervane {

void material_directions_count(std::int32_t& elements, std::int32_t& vectors,
                               std::int32_t& materials) {
    elements = vectors = materials = 0;
}
void material_directions_fill(MaterialDirectionTables&) {}

} // namespace tervane
