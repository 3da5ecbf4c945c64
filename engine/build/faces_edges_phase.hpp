#pragma once
// The faces-and-edges phase of the model build: from the element node lists and the node
// incidence of the connectivity phase to the face and edge tables with their per-face and
// per-element companions, the higher-order nodes, every per-node array at its final size, the
// incidence lists and the bucket grid of the external faces.

#include <cstdint>

namespace tervane {

// The whole phase (progress phase 2). May end the run: connectivity errors (exit 1), an error
// state left by the earlier steps (exit 2), check mode asking for the checked mesh (exit 0).
void faces_edges_phase();

// Its topology part alone: sizes the face and edge arrays, builds and trims them, creates
// their companions and the per-family face and edge arrays, and completes them (new
// higher-order nodes raise node_total). Returns the old node count.
std::int32_t faces_edges_tables();

// The corner user ids of all faces as one binary info record (tag 1001, id 0): four per face,
// the fourth 0 on a triangle.
void face_corners_record_write();

} // namespace tervane
