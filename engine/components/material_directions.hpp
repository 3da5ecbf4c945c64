#pragma once
// Initial material directions of the solid elements: a frame of three global direction vectors
// per integration point (first, second, third; nine reals) kept in the nine history variables
// from the material type's `material_direction` entry on. Types without that entry keep no
// frame and their elements are passed over.
//
// INITIAL_MATERIAL_DIRECTION (also read as INITIAL_STATE_TEXTURE, KeywordId 96) gives two
// directions per node; they are interpolated to the points from the corner nodes and the third
// is their cross product, none of the three normalised.
//
// INITIAL_MATERIAL_DIRECTION_VECTOR, _PATH and _WRAP (KeywordId 111) build one frame per
// selected element: the first direction from a vector (numbers or functions of the element
// centre), the nearest pieces of a path, or the wrap axis; the third from the second vector or
// else from the element's part-boundary face most nearly along the first direction. Elements
// without such a face take the averaged frames of their neighbours (twenty sweeps). Each
// command completes before the next, so later commands overwrite earlier frames. A diagnostic
// switch of 1 writes each element's first two directions to material_direction.out in the
// output folder. Set-up only, main thread.

#include <cstdint>

namespace tervane {

// Writes the nine values into the point's frame when its material type keeps one.
void direction_point_store(std::int32_t e, std::int32_t t, std::int32_t q, const double* frame);

// The echo block and the frames from the node lines; a node that is not in the model gives a
// warning (message 16) for its line, which is skipped.
void material_direction_nodes_input();

// The frames of the INITIAL_MATERIAL_DIRECTION_ commands, in input order.
void material_direction_input();

// Unit vector from point p (natural coordinates) of a hexahedron (2, 4, 6) towards local face
// j (1..6), by a step of 0.01 in the face's natural direction; zero for other families and
// faces.
void wrap_point_direction(std::int32_t e, std::int32_t t, std::int32_t face, const double* p,
                          double* out);

} // namespace tervane
