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
#include <vector>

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
// The part-boundary face of the element that lies most nearly along a: its local number (0:
// none qualifies) and unit normal. Faces without a through-thickness value and faces inside one
// part are skipped; within 0.001 of the best alignment the larger face wins.
std::int32_t boundary_face_choice(std::int32_t e, std::int32_t t, const double* a, double* n);

// Element states per user id while a command builds its frames.
inline constexpr std::int8_t kDirectionBuilt = 1, kDirectionWaiting = 2;

// Frames of the waiting elements (state 2) by twenty sweeps of averaging over the neighbours in
// state 1 or 2, each sweep reading the frames the previous one left, then stored at every
// point of the waiting elements. table: nine reals per user id (first, second, third
// direction); state: one per user id.
void directions_smooth(std::vector<double>& table, const std::vector<std::int8_t>& state);

void wrap_point_direction(std::int32_t e, std::int32_t t, std::int32_t face, const double* p,
                          double* out);

} // namespace tervane
