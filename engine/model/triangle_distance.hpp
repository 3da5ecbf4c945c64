#pragma once
// Distances of a point from a triangle, as the face searches of geometries, contact regions
// and the vulnerable-area assessment need them. Points and corners are three reals each.
// Pure functions: no state, no allocation.

namespace tervane {

// Euclidean distance of x from the triangle (p1, p2, p3): the plane distance over the
// interior, the corner distance beyond a corner, else the distance from the nearest edge's
// line. A degenerate triangle (zero area) gives the distance from the nearest of its three
// edges taken as segments.
double point_triangle_distance(const double* p1, const double* p2, const double* p3,
                               const double* x);

// A ranking value of point p against triangle (a, b, c) with a slight preference for
// triangles that p projects onto or lies in front of: 0.999 |o| over the interior, the
// corner distance less 0.001 o beyond two edges, else the edge distance with 0.999 o^2. When
// the value is below best, best takes it and plane (the signed distance o from the triangle's
// plane along (b - a) x (c - a)) is written. A degenerate triangle changes nothing. Returns
// best as it came.
double triangle_point_distance(const double* a, const double* b, const double* c, const double* p,
                               double& plane, double& best);

} // namespace tervane
