#pragma once
// *CHANGE_P-ORDER: solid elements selected by an element set, a part, a part set or all parts
// take the tetrahedron, hexahedron or pentahedron type of another polynomial order. Only the
// target type is recorded here (word 3 of each element's entry in ip_element_u2i); the family
// tables built afterwards give the elements their new type, keeping only the corners when the
// type changed, and the face and edge completion numbers the missing nodes.
//
// Fields per command: entity type (5 element set, 6 part, 7 part set, 100 all parts with a
// material), entity id, order (1..3), geometry id (0 none); an 80-character title. A geometry
// restricts a part selection to the elements whose corner centroid lies inside it; it must
// bound a volume (no seed surface, no part geometry, whose surface does not exist yet).

#include <cstdint>

namespace tervane {

// Target type of a source type for polynomial order k (1..3): tetrahedra 1, 3 give 2k - 1,
// hexahedra 2, 4 give 2k, pentahedra 7, 8 give k + 6; every other code gives itself.
std::int32_t p_order_target(std::int32_t type, std::int32_t k);

// Applies every *CHANGE_P-ORDER command in input order and writes the echo block. Stops the
// run with the command's numbered message on a bad field.
void polynomial_order_change();

} // namespace tervane
