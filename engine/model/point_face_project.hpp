#pragma once
// Whether a line crosses a triangle: host and device callable (the device point location of a
// surface element calls it as the host's does).

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"

#include <cmath>

namespace tervane {

// Does the line through p along the unit direction d cross triangle a, b, c? Barycentric
// coordinates strictly within -t .. 1 + t count (t = tolerance, 0.01 when 0). With forward the
// crossing must also lie ahead of p, and its distance along d is returned in distance. A line
// within 0.001 of parallel to the triangle never crosses it.
TV_HD inline bool point_face_project(const double* a, const double* b, const double* c,
                                     const double* p, const double* d, bool forward,
                                     double& distance, double tolerance) {
    double ab[3], ca[3], n[3];
    for (int k = 0; k < 3; ++k) {
        ab[k] = a[k] - b[k];
        ca[k] = c[k] - a[k];
    }
    vec_cross(ab, ca, n);
    double length = 0.0;
    vec_normalize(n, length);
    if (std::fabs(vec_dot(n, d)) < 0.001) return false;
    // The corners projected onto the plane through p across the line.
    double pa[3], pb[3], pc[3];
    const auto project = [&](const double* x, double* out) {
        double s = 0.0;
        for (int k = 0; k < 3; ++k)
            s += (x[k] - p[k]) * d[k];
        for (int k = 0; k < 3; ++k)
            out[k] = x[k] - s * d[k];
    };
    project(a, pa);
    project(b, pb);
    project(c, pc);
    double e2[3], e3[3], m[3];
    for (int k = 0; k < 3; ++k) {
        e2[k] = pc[k] - pb[k];
        e3[k] = pa[k] - pc[k];
    }
    vec_cross(e2, e3, m);
    double twice_area = 0.0;
    vec_normalize(m, twice_area);
    if (twice_area == 0.0) return false;
    double q2[3], q3[3], l2 = 0.0, l3 = 0.0;
    vec_cross(m, e2, q2);
    vec_cross(m, e3, q3);
    vec_normalize(q2, l2);
    vec_normalize(q3, l3);
    const double h2 = twice_area / std::sqrt(vec_dot(e2, e2));
    const double h3 = twice_area / std::sqrt(vec_dot(e3, e3));
    double rel_a[3], rel_b[3];
    for (int k = 0; k < 3; ++k) {
        rel_a[k] = p[k] - pa[k];
        rel_b[k] = p[k] - pb[k];
    }
    const double wa = vec_dot(q2, rel_a) / h2 + 1.0;
    const double wb = vec_dot(q3, rel_b) / h3 + 1.0;
    const double wc = 1.0 - wa - wb;
    const double t = tolerance == 0.0 ? 0.01 : tolerance;
    const auto inside = [t](double w) { return w > -t && w < 1.0 + t; };
    if (!inside(wa) || !inside(wb) || !inside(wc)) return false;
    if (!forward) return true;
    double s = 0.0;
    for (int k = 0; k < 3; ++k)
        s += (wa * a[k] + wb * b[k] + wc * c[k] - p[k]) * d[k];
    if (s <= 0.0) return false;
    distance = s;
    return true;
}

} // namespace tervane
