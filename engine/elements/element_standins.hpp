#pragma once
// The split-node normals are not built yet; the routine keeps the name and arguments its
// feature will have, so that building the feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void split_node_normals();

} // namespace tervane
