#pragma once
// Contact routines not built yet: rigid-shape contact and penetration relaxation export. Each
// routine keeps the name and arguments its feature will have, so that building the feature
// replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void rigid_shape_contact();

void contact_relax_export();

} // namespace tervane
