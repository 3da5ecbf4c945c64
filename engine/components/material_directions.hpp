#pragma once
// Initial material directions of the solid elements: a frame of three global direction vectors
// per integration point (first, second, third; nine reals) kept in the nine history variables
// from the material type's `material_direction` entry on. Types without that entry keep no
// frame and their elements are passed over.
//
// INITIAL_MATERIAL_DIRECTION (also read as INITIAL_STATE_TEXTURE, KeywordId 96) gives two
// directions per node; they are interpolated to the points from the corner nodes and the third
// is their cross product, none of the three normalised. Set-up only, main thread.

#include <cstdint>

namespace tervane {

// Writes the nine values into the point's frame when its material type keeps one.
void direction_point_store(std::int32_t e, std::int32_t t, std::int32_t q, const double* frame);

// The echo block and the frames from the node lines; a node that is not in the model gives a
// warning (message 16) for its line, which is skipped.
void material_direction_nodes_input();

} // namespace tervane
