#pragma once
// What the face-load input and the per-cycle application share. Not for other features.

#include "loads/face_loads.hpp"

#include <cstdint>

namespace tervane::fl {

inline constexpr int kLoadPressureUnit = 134;

extern FaceLoadCounts state;

} // namespace tervane::fl
