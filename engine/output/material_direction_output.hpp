#pragma once
// The material directions of every solid element whose material keeps them, collected at each
// result output: per material the element user ids and, per element, its directions as unit
// vectors, the sum over its first points (1, 8, 4, 8, 4, 8, 6, 6, 6 by family) of the point
// directions turned by the deformation gradient (the initial one at the start time).
//
// Directions per element by material type: 3, 6, 9 and 33 three (type 33 stores d1, the unit
// bisector of d1 and d2, and d2), 44 one per positive parameter 19..22, 26 parameter 15
// rounded (direction j at the angle parameter 15 + j between history vectors 2-4 and 5-7).
// Types 3..44 read their vectors from the history from the type's `material_direction` entry
// on and keep none without it. Failed elements and shells are left out. Output cycles only,
// main thread.

#include "output/result_state_arguments.hpp"

#include <cstdint>

namespace tervane {

// Directions per element of material index m (0: the material takes no part).
std::int32_t material_directions_per_element(std::int32_t m);

// Unit direction j (1..) of point q of element (e, t) of material index m.
void material_direction_at_point(std::int32_t e, std::int32_t t, std::int32_t q, std::int32_t m,
                                 std::int32_t j, double* out);

// Elements with directions, direction vectors and materials with at least one such element.
void material_directions_count(std::int32_t& elements, std::int32_t& vectors,
                               std::int32_t& materials);

// Fills the tables sized from the counts above.
void material_directions_fill(MaterialDirectionTables& tables);

} // namespace tervane
