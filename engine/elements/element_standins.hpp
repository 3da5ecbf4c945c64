#pragma once
// The solid thickness measure is not built yet; each routine keeps
// the name and arguments its feature will have, so that building the feature replaces this
// file. Main thread only.

#include <cstdint>

namespace tervane {

void solid_thickness_update(std::int32_t mode);

} // namespace tervane
