#include "model/triangle_distance.hpp"

#include "core/vector_tensor.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

void sub3(const double* a, const double* b, double* c) {
    c[0] = a[0] - b[0];
    c[1] = a[1] - b[1];
    c[2] = a[2] - b[2];
}

double distance3(const double* a, const double* b) {
    double d[3];
    sub3(a, b, d);
    return std::sqrt(vec_dot(d, d));
}

// Distance of x from the segment a..b.
double segment_distance(const double* a, const double* b, const double* x) {
    double e[3], r[3];
    sub3(b, a, e);
    sub3(x, a, r);
    const double ee = vec_dot(e, e);
    const double t = ee > 0.0 ? std::clamp(vec_dot(r, e) / ee, 0.0, 1.0) : 0.0;
    const double q[3] = {a[0] + t * e[0], a[1] + t * e[1], a[2] + t * e[2]};
    return distance3(x, q);
}

} // namespace

double point_triangle_distance(const double* p1, const double* p2, const double* p3,
                               const double* x) {
    double f[3], e[3], d[3], n[3];
    sub3(p2, p1, f);
    sub3(p3, p2, e);
    sub3(p1, p3, d);
    vec_cross(f, e, n);
    const double nn = std::sqrt(vec_dot(n, n));
    const double le = std::sqrt(vec_dot(e, e)), ld = std::sqrt(vec_dot(d, d)),
                 lf = std::sqrt(vec_dot(f, f));
    // Without an area there are no heights to divide by: the triangle is its edges.
    if (nn == 0.0 || le == 0.0 || ld == 0.0 || lf == 0.0)
        return std::min({segment_distance(p1, p2, x), segment_distance(p2, p3, x),
                         segment_distance(p3, p1, x)});
    const double u[3] = {n[0] / nn, n[1] / nn, n[2] / nn};
    double r[3];
    sub3(x, p1, r);
    const double w = vec_dot(r, u);
    const double b[3] = {x[0] - w * u[0], x[1] - w * u[1], x[2] - w * u[2]};
    const double h1 = nn / le, h2 = nn / ld, h3 = nn / lf;
    double a1[3], a2[3];
    vec_cross(u, e, a1);
    vec_cross(u, d, a2);
    double b1[3], b2[3];
    sub3(b, p1, b1);
    sub3(b, p2, b2);
    const double l1 = vec_dot(a1, b1) / le / h1 + 1.0;
    const double l2 = vec_dot(a2, b2) / ld / h2 + 1.0;
    const double l3 = 1.0 - l1 - l2;
    if (l1 >= 0.0 && l1 <= 1.0 && l2 >= 0.0 && l2 <= 1.0 && l3 >= 0.0 && l3 <= 1.0)
        return std::abs(w);
    if (std::max({l1, l2, l3}) > 1.0) {
        const double* corner = l1 > 1.0 ? p1 : l2 > 1.0 ? p2 : p3;
        const double c = distance3(b, corner);
        return std::sqrt(c * c + w * w);
    }
    const double g = l1 < 0.0 ? l1 * h1 : l2 < 0.0 ? l2 * h2 : l3 * h3;
    return std::sqrt(g * g + w * w);
}

double triangle_point_distance(const double* a, const double* b, const double* c, const double* p,
                               double& plane, double& best) {
    const double old = best;
    double ab[3], ac[3], n[3];
    sub3(b, a, ab);
    sub3(c, a, ac);
    vec_cross(ab, ac, n);
    double length = 0.0;
    vec_normalize(n, length);
    if (length == 0.0) return old;
    double r[3];
    sub3(p, a, r);
    const double o = vec_dot(r, n);
    const double q[3] = {p[0] - o * n[0], p[1] - o * n[1], p[2] - o * n[2]};

    const double* starts[3] = {a, b, c};
    const double* ends[3] = {b, c, a};
    double side[3], along[3];
    for (int k = 0; k < 3; ++k) {
        double e[3], s[3], x[3];
        sub3(ends[k], starts[k], e);
        double l = 0.0;
        vec_normalize(e, l);
        sub3(q, starts[k], s);
        vec_cross(e, s, x);
        side[k] = vec_dot(n, x);
        const double t = vec_dot(s, e);
        along[k] = t < 0.0 ? -t : std::max(t - l, 0.0);
    }
    const double z = std::min({side[0], side[1], side[2]});
    double value = 0.0;
    if (z >= 0.0) {
        value = 0.999 * std::abs(o);
    } else {
        const bool ab_out = side[0] < 0.0, bc_out = side[1] < 0.0, ca_out = side[2] < 0.0;
        const int outside = int(ab_out) + int(bc_out) + int(ca_out);
        if (outside == 3) {
            value = std::min({distance3(p, a), distance3(p, b), distance3(p, c)});
        } else if (ab_out && bc_out) {
            value = distance3(p, b) - 0.001 * o;
        } else if (bc_out && ca_out) {
            value = distance3(p, c) - 0.001 * o;
        } else if (ca_out && ab_out) {
            value = distance3(p, a) - 0.001 * o;
        } else {
            const int k = ab_out ? 0 : bc_out ? 1 : 2;
            value = std::sqrt(along[k] * along[k] + z * z + 0.999 * o * o);
        }
    }
    if (value < best) {
        best = value;
        plane = o;
    }
    return old;
}

} // namespace tervane
