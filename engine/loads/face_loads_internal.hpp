#pragma once
// What the face-load input and the per-cycle application share. Not for other features.

#include "loads/air_blast.hpp"
#include "loads/face_loads.hpp"

#include <cstdint>
#include <vector>

namespace tervane::fl {

inline constexpr int kLoadPressureUnit = 134;

extern FaceLoadCounts state;

// The blast of each air-blast record, with the record words it was computed from: computed
// at the record's first cycle and again only when those words change.
struct BlastOfRecord {
    double charge = 0.0, distance = 0.0, angle = 0.0;
    std::int32_t ground = -1;
    AirBlastShock shock;
};
extern std::vector<BlastOfRecord> blasts;

} // namespace tervane::fl
