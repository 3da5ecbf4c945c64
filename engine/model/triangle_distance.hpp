#pragma once
// Distances of a point from a triangle, as the face searches of geometries, contact regions
// and the vulnerable-area assessment need them. Points and corners are three reals each.
// Pure functions: no state, no allocation; the point distance is host and device callable.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace triangle_body {

TV_HD inline void sub3(const double* a, const double* b, double* c) {
    c[0] = a[0] - b[0];
    c[1] = a[1] - b[1];
    c[2] = a[2] - b[2];
}

TV_HD inline double distance3(const double* a, const double* b) {
    double d[3];
    sub3(a, b, d);
    return std::sqrt(vec_dot(d, d));
}

// Distance of x from the segment a..b.
TV_HD inline double segment_distance(const double* a, const double* b, const double* x) {
    double e[3], r[3];
    sub3(b, a, e);
    sub3(x, a, r);
    const double ee = vec_dot(e, e);
    const double t = ee > 0.0 ? std::clamp(vec_dot(r, e) / ee, 0.0, 1.0) : 0.0;
    const double q[3] = {a[0] + t * e[0], a[1] + t * e[1], a[2] + t * e[2]};
    return distance3(x, q);
}

} // namespace triangle_body

// Euclidean distance of x from the triangle (p1, p2, p3): the plane distance over the
// interior, the corner distance beyond a corner, else the distance from the nearest edge's
// line. A degenerate triangle (zero area) gives the distance from the nearest of its three
// edges taken as segments.
TV_HD inline double point_triangle_distance(const double* p1, const double* p2, const double* p3,
                                            const double* x) {
    double f[3], e[3], d[3], n[3];
    triangle_body::sub3(p2, p1, f);
    triangle_body::sub3(p3, p2, e);
    triangle_body::sub3(p1, p3, d);
    vec_cross(f, e, n);
    const double nn = std::sqrt(vec_dot(n, n));
    const double le = std::sqrt(vec_dot(e, e)), ld = std::sqrt(vec_dot(d, d)),
                 lf = std::sqrt(vec_dot(f, f));
    // Without an area there are no heights to divide by: the triangle is its edges.
    if (nn == 0.0 || le == 0.0 || ld == 0.0 || lf == 0.0)
        return std::min({triangle_body::segment_distance(p1, p2, x),
                         triangle_body::segment_distance(p2, p3, x),
                         triangle_body::segment_distance(p3, p1, x)});
    const double u[3] = {n[0] / nn, n[1] / nn, n[2] / nn};
    double r[3];
    triangle_body::sub3(x, p1, r);
    const double w = vec_dot(r, u);
    const double b[3] = {x[0] - w * u[0], x[1] - w * u[1], x[2] - w * u[2]};
    const double h1 = nn / le, h2 = nn / ld, h3 = nn / lf;
    double a1[3], a2[3];
    vec_cross(u, e, a1);
    vec_cross(u, d, a2);
    double b1[3], b2[3];
    triangle_body::sub3(b, p1, b1);
    triangle_body::sub3(b, p2, b2);
    const double l1 = vec_dot(a1, b1) / le / h1 + 1.0;
    const double l2 = vec_dot(a2, b2) / ld / h2 + 1.0;
    const double l3 = 1.0 - l1 - l2;
    if (l1 >= 0.0 && l1 <= 1.0 && l2 >= 0.0 && l2 <= 1.0 && l3 >= 0.0 && l3 <= 1.0)
        return std::fabs(w);
    if (std::max({l1, l2, l3}) > 1.0) {
        const double* corner = l1 > 1.0 ? p1 : l2 > 1.0 ? p2 : p3;
        const double c = triangle_body::distance3(b, corner);
        return std::sqrt(c * c + w * w);
    }
    const double g = l1 < 0.0 ? l1 * h1 : l2 < 0.0 ? l2 * h2 : l3 * h3;
    return std::sqrt(g * g + w * w);
}

// A ranking value of point p against triangle (a, b, c) with a slight preference for
// triangles that p projects onto or lies in front of: 0.999 |o| over the interior, the
// corner distance less 0.001 o beyond two edges, else the edge distance with 0.999 o^2. When
// the value is below best, best takes it and plane (the signed distance o from the triangle's
// plane along (b - a) x (c - a)) is written. A degenerate triangle changes nothing. Returns
// best as it came.
double triangle_point_distance(const double* a, const double* b, const double* c, const double* p,
                               double& plane, double& best);

} // namespace tervane
