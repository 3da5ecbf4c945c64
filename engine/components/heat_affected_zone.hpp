#pragma once
// Heat-affected zones around welds (INITIAL_STATE_HAZ, KeywordId 89): every integration point
// of the base parts takes a yield stress and a damage read from two curves at its distance to
// the weld (the boundary surface of the weld parts, or a path); points of weld parts made of
// the base material take the undisturbed yield stress. The pairs go to haz_state_store, which
// keeps the smaller yield stress and the larger damage of what a point already holds.
//
// The weld faces are found through a bucket grid whose cell edge is never below the curves'
// active range, so a point looks only at the faces of the cells around its element. Set-up
// only, main thread; needs the face geometry of the model build.

#include <cstdint>
#include <vector>

namespace tervane {

void initial_state_haz_input();

// Faces of the weld surface: faces with exactly one owner in a weld part (a part listed twice
// counts twice); faces whose first and last owners share a part are skipped. Parts are
// internal indices.
std::vector<std::int32_t> haz_weld_faces(const std::vector<std::int32_t>& weld_parts);

} // namespace tervane
