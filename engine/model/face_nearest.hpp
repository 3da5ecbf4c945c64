#pragma once
// The face nearest to a point, measured to the face's corner triangles (a quadrilateral as the
// two triangles of its first diagonal) at the current node coordinates. Set-up code: it visits
// every face.

#include <cstdint>

namespace tervane {

// Distance from point p to the triangle (a, b, c); a degenerate triangle counts as its nearest
// corner or edge.
double point_triangle_distance(const double* p, const double* a, const double* b, const double* c);

// The index of the face nearest to point, among all faces or (external_only) among the faces
// whose ip_face_ext is not 0; distance receives its distance. Face 1 with distance 1e20 when
// no face qualifies.
std::int32_t face_list_nearest(const double* point, bool external_only, double& distance);

} // namespace tervane
