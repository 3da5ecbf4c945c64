#pragma once
// The solid thickness measure and the split-node normals are not built yet; each routine keeps
// the name and arguments its feature will have, so that building the feature replaces this
// file. Main thread only.

#include <cstdint>

namespace tervane {

void split_node_normals();

void solid_thickness_update(std::int32_t mode);

} // namespace tervane
