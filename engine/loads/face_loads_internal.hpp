#pragma once
// What the face-load input, the per-cycle application and the underwater blast load share.
// Not for other features.

#include "loads/air_blast.hpp"
#include "loads/face_loads.hpp"
#include "model/faces.hpp"

#include <cstdint>
#include <vector>

namespace tervane::fl {

inline constexpr int kLoadPressureUnit = 134;

extern FaceLoadCounts state;

// Shape values and local derivatives of each face kind (FaceKind 1 to 6) at the points of its
// rule (face_load_rule): they are the same for every face and cycle.
struct KindTable {
    int points = 0, nodes = 0;
    const double* weight = nullptr;
    double n[16][kFaceNodesMax];  // point, node
    double dr[16][kFaceNodesMax]; // dN/dr (triangles: d/da)
    double ds[16][kFaceNodesMax]; // dN/ds (triangles: d/db)
    double wn[16][kFaceNodesMax]; // weight x N
    // Linear faces (up to 4 nodes): with y_j = x_j - x_1, the point sums of w N_m a are
    // sums over the node pairs (j, l), 2 <= j < l, of pair[m][p] (y_j x y_l).
    double pair[4][3];
};
const KindTable& kind_table(std::int32_t kind);

// The blast of each air-blast record, with the record words it was computed from: computed
// at the record's first cycle and again only when those words change.
struct BlastOfRecord {
    double charge = 0.0, distance = 0.0, angle = 0.0;
    std::int32_t ground = -1;
    AirBlastShock shock;
};
extern std::vector<BlastOfRecord> blasts;

} // namespace tervane::fl
