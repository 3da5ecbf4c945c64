#pragma once
// Geometry of the element faces: centre, size, area and, for external faces, the outward unit
// normal and the motion data contact reads (out-of-plane padding, fastest node speed and the
// box of corner velocities).
//
//   ip_face_center  3 per face      ip_face_norm     3 per face (external faces only)
//   ip_face_size    1 per face      ip_face_padding  1.3 x the largest node distance from
//   ip_face_area    1 per face                       the face's mid-plane
//   ip_face_vmax    1 per face      ip_face_velo     6 four-byte reals: min v, then max v
//   ip_face_static  0 refresh, 1 centre only, 2 leave the face as it is

#include <cstdint>

namespace tervane {

// Largest face size of the last refresh (a bucket size for searches).
extern double face_size_max;
// No refresh yet.
void external_faces_reset();

// Refreshes the face geometry when the model needs current data (contacts, a changed mesh,
// powder burn, the start time) and every third cycle otherwise. Report switch 1 logs the
// faces of zero area as "Collapsed element faces".
void external_faces_update(std::int32_t report);
void external_faces_compute(std::int32_t report);

} // namespace tervane
