#pragma once
// The two halves of the model build after the faces and edges: the element property,
// initial velocity, contact, boundary condition and first load phases (3, 30, 31, 32, 4 to 7),
// and the feature phases from the welds to the end of the build (8 onwards).

#include "build/build_support.hpp"

namespace tervane {

// mesh: the model has nodes (phases 1 to 4 are active).
void element_property_phases(build::Progress& progress, bool mesh);
void feature_phases(build::Progress& progress, bool mesh);

} // namespace tervane
