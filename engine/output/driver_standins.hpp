#pragma once
// Parts of the result output driver not built yet: the material-direction tables of the
// result state.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include "output/result_state_arguments.hpp"

#include <cstdint>

namespace tervane {

// Elements with material directions, direction vectors and materials with directions; all 0
// until material directions exist.
void material_directions_count(std::int32_t& elements, std::int32_t& vectors,
                               std::int32_t& materials);

// Fills the tables sized from the counts above.
void material_directions_fill(MaterialDirectionTables& tables);

} // namespace tervane
