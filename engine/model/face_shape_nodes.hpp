#pragma once
// The nodes of a face's shape functions. face_nodes lists a quadrilateral whose fourth corner
// repeats its third with a 0 in the fourth place (its callers' triangle test); the shape still
// has that corner, on the third, and reading the 0 as a node would reach outside the node
// arrays.

#include <cstdint>

namespace tervane {

// face_nodes, with the third corner again in the fourth place of such a quadrilateral.
void face_shape_nodes(std::int32_t f, std::int32_t* nodes);

} // namespace tervane
