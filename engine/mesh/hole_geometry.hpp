#pragma once
// Geometric services of hole trimming: whether a point lies in a linear tetrahedron (kind 1),
// hexahedron (2) or pentahedron (7) given by its corners, by an iteration in natural
// coordinates; and the hit of a line on a triangle nearest to the line's point.

#include <cstdint>

namespace tervane {

// 1 when point x lies inside the element with these corners (3 reals each, local order: 4, 8
// or 6 corners), else 0; other kinds give 0.
std::int32_t linear_element_contains_point(std::int32_t kind, const double* corners,
                                           const double x[3]);

// When the line through x along unit d meets triangle (a, b, c) (barycentric tolerance 0.001)
// nearer to x than best, best and hit take the new distance and point; else nothing changes.
void triangle_line_nearest_hit(const double a[3], const double b[3], const double c[3],
                               const double x[3], const double d[3], double& best, double hit[3]);

} // namespace tervane
