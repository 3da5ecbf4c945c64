/*
 * Decides whether a point lies in a linear solid and finds where a line pierces a triangle. For a
 * solid, the kind picks one of three solvers with a common scheme: interpolate the corners at the
 * current natural coordinates, project the remaining distance to the point onto fixed directions,
 * take a damped step, and finally test the coordinates against their range. The triangle routine
 * needs no iteration: it flattens the triangle along the line and reads barycentric weights there.
 */
#include "mesh/hole_geometry.hpp"

#include "core/vector_tensor.hpp"
#include "model/element_shapes.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

constexpr std::int32_t kTet = 1;
constexpr std::int32_t kHex = 2;
constexpr std::int32_t kPrism = 7;

void sub3(const double* a, const double* b, double* c) {
    for (int j = 0; j < 3; ++j)
        c[j] = a[j] - b[j];
}

void unit(double* v) {
    double length = 0.0;
    vec_normalize(v, length);
}

// Each weight is a signed distance to the face opposite its corner, scaled to 1 at that corner;
// q1, q2 and q3 are the normals of the faces opposite p1, p2 and p3. For x = p1, s . q1 equals
// -d1, so l[0] starts at 1.
std::int32_t tet_contains(const double* p, const double x[3]) {
    const double *p1 = p, *p2 = p + 3, *p3 = p + 6, *p4 = p + 9;
    double a[3], b[3], q1[3], q2[3], q3[3];
    sub3(p3, p4, a);
    sub3(p2, p4, b);
    vec_cross(a, b, q1);
    unit(q1);
    sub3(p3, p1, b);
    vec_cross(a, b, q2);
    unit(q2);
    sub3(p2, p4, a);
    sub3(p2, p1, b);
    vec_cross(a, b, q3);
    unit(q3);
    double e21[3], e34[3], s[3];
    sub3(p2, p1, e21);
    sub3(p3, p4, e34);
    sub3(x, p4, s);
    const double d1 = vec_dot(e21, q1), d2 = vec_dot(e21, q2), d3 = vec_dot(e34, q3);
    double l[4];
    l[0] = -vec_dot(s, q1) / d1;
    l[1] = vec_dot(s, q2) / d2;
    l[2] = vec_dot(s, q3) / d3;
    l[3] = 1.0 - l[0] - l[1] - l[2];
    // The starting weights already solve the linear problem, so the residual is normally round-off
    // and the loop leaves on its first pass.
    for (int i = 0; i <= 200; ++i) {
        double r[3];
        for (int j = 0; j < 3; ++j)
            r[j] = x[j] - (l[0] * p1[j] + l[1] * p2[j] + l[2] * p3[j] + l[3] * p4[j]);
        double dl[4];
        dl[0] = -vec_dot(r, q1) / d1;
        dl[1] = vec_dot(r, q2) / d2;
        dl[2] = vec_dot(r, q3) / d3;
        dl[3] = -(dl[0] + dl[1] + dl[2]);
        for (int k = 0; k < 4; ++k)
            l[k] += 0.1 * dl[k];
        if (i >= 100 && *std::min_element(l, l + 4) < -0.1) break;
        if (i == 200) break;
        if (dl[0] * dl[0] + dl[1] * dl[1] + dl[2] * dl[2] + dl[3] * dl[3] <= 1.0e-6) break;
    }
    return *std::min_element(l, l + 4) > -1.0e-6 && *std::max_element(l, l + 4) < 1.000001 ? 1 : 0;
}

// Iterates from the element centre with the inverse Jacobian of the centre kept for all passes. On
// a parallelepiped each pass closes a fifth of the gap, so a point at xi = 1 is left after 32
// passes at 1 - 0.8^32, about 0.9992.
std::int32_t hex_contains(const double* p, const double x[3]) {
    constexpr double kCorner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                      {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    // Jacobian at the centre, columns along xi, eta, zeta.
    double jac[9] = {};
    for (int k = 0; k < 8; ++k)
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 3; ++j)
                jac[3 * c + j] += 0.125 * kCorner[k][c] * p[3 * k + j];
    double inv[9], det = 0.0;
    mat3_inverse<1>(jac, inv, det);
    double s[3] = {0.0, 0.0, 0.0};
    double m = 0.0, step = 0.0;
    for (int i = 0;; ++i) {
        // step still holds its initial 0 on the first pass, so the test waits for one update.
        if (i > 0 && step <= 1.0e-6) break;
        double n[8], r[3];
        shape_values(s, kHex, n);
        for (int j = 0; j < 3; ++j) {
            r[j] = x[j];
            for (int k = 0; k < 8; ++k)
                r[j] -= n[k] * p[3 * k + j];
        }
        double d[3];
        for (int c = 0; c < 3; ++c)
            d[c] = inv[c] * r[0] + inv[c + 3] * r[1] + inv[c + 6] * r[2];
        for (int c = 0; c < 3; ++c)
            s[c] += 0.2 * d[c];
        m = std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])});
        if (i >= 200 && m > 1.1) break;
        step = vec_dot(d, d);
        if (i == 200) {
            if (step > 1.0e-5) return 0;
            break;
        }
        // Runaway coordinates end the loop early; m then fails the range test below.
        if (m > 1.0e6) break;
    }
    return m < 1.000001 ? 1 : 0;
}

// na is the normal of quadrilateral 1-2-3-4 and ha the signed distance from it to the middle of
// edge 5-6; nb and hb do the same for quadrilateral 1-4-5-6 and edge 2-3; e runs from triangle
// 1-2-5 to triangle 4-3-6. Dividing a residual by these lengths gives the changes of wa, wb and
// zeta.
std::int32_t prism_contains(const double* p, const double x[3]) {
    const double *p1 = p, *p2 = p + 3, *p3 = p + 6, *p4 = p + 9, *p5 = p + 12, *p6 = p + 15;
    double a[3], b[3], na[3], nb[3], e[3];
    sub3(p3, p1, a);
    sub3(p4, p2, b);
    vec_cross(a, b, na);
    unit(na);
    sub3(p4, p5, a);
    sub3(p6, p1, b);
    vec_cross(a, b, nb);
    unit(nb);
    double ca[3], cb[3];
    for (int j = 0; j < 3; ++j) {
        ca[j] = (p5[j] + p6[j]) / 2.0 - (p1[j] + p2[j] + p3[j] + p4[j]) / 4.0;
        cb[j] = (p2[j] + p3[j]) / 2.0 - (p1[j] + p4[j] + p5[j] + p6[j]) / 4.0;
        e[j] = (p3[j] + p4[j] + p6[j] - p1[j] - p2[j] - p5[j]) / 3.0;
    }
    const double ha = vec_dot(na, ca), hb = vec_dot(nb, cb);
    double le = 0.0;
    vec_normalize(e, le);
    double wa = 1.0 / 3.0, wb = 1.0 / 3.0, wc = 1.0 / 3.0, zeta = 0.0, f = 1.0;
    const auto decide = [&] {
        return std::min({wa, wb, wc}) > -1.0e-6 &&
                       std::max({wa, wb, wc, std::fabs(zeta)}) < 1.000001
                   ? 1
                   : 0;
    };
    for (int i = 0; f > 1.0e-6; ++i) {
        const double natural[4] = {wa, wb, wc, zeta};
        double n[6];
        shape_values(natural, kPrism, n);
        double r[3];
        for (int j = 0; j < 3; ++j) {
            r[j] = x[j];
            for (int k = 0; k < 6; ++k)
                r[j] -= n[k] * p[3 * k + j];
        }
        const double g = vec_dot(r, na) / ha, h = vec_dot(r, nb) / hb, z = 2.0 * vec_dot(r, e) / le;
        f = z * z + (g + h) * (g + h) + h * h + g * g;
        // Caps the step: with f = 100 the factor is 0.01, so the move has length 0.1 * 0.01 * 10 =
        // 0.01 instead of 1.
        const double w = 1.0 / std::max(f, 1.0);
        wa += 0.1 * w * g;
        wb += 0.1 * w * h;
        // wc takes the opposite of both changes, so the three weights keep their sum of 1.
        wc -= 0.1 * w * (g + h);
        zeta += 0.1 * w * z;
        if (i > 99 && (std::fabs(zeta) > 1.1 || std::min({wa, wb, wc}) < -0.1)) break;
        if (i + 1 > 200) {
            if (f > 1.0) return 0;
            break;
        }
    }
    return decide();
}

} // namespace

std::int32_t linear_element_contains_point(std::int32_t kind, const double* corners,
                                           const double x[3]) {
    switch (kind) {
    case kTet:
        return tet_contains(corners, x);
    case kHex:
        return hex_contains(corners, x);
    case kPrism:
        return prism_contains(corners, x);
    default:
        return 0;
    }
}

void triangle_line_nearest_hit(const double a[3], const double b[3], const double c[3],
                               const double x[3], const double d[3], double& best, double hit[3]) {
    double ap[3], bp[3], cp[3];
    const auto project = [&](const double* p, double* q) {
        double w[3];
        sub3(p, x, w);
        const double s = vec_dot(w, d);
        for (int j = 0; j < 3; ++j)
            q[j] = p[j] - s * d[j];
    };
    project(a, ap);
    project(b, bp);
    project(c, cp);
    double cb[3], ac[3], n[3];
    sub3(cp, bp, cb);
    sub3(ap, cp, ac);
    vec_cross(cb, ac, n);
    double twice_area = 0.0;
    vec_normalize(n, twice_area);
    // The line runs parallel to the triangle's plane or the triangle is degenerate; leaving here
    // keeps zero heights out of the divisions below.
    if (twice_area == 0.0) return;
    const double ha = twice_area / std::sqrt(vec_dot(cb, cb));
    const double hb = twice_area / std::sqrt(vec_dot(ac, ac));
    double ma[3], mb[3], wa[3], wb[3];
    vec_cross(n, cb, ma);
    unit(ma);
    vec_cross(n, ac, mb);
    unit(mb);
    sub3(x, ap, wa);
    sub3(x, bp, wb);
    // ma points from edge b-c towards a, so la is 1 at a and falls to 0 on that edge, one height
    // ha away.
    const double la = 1.0 + vec_dot(ma, wa) / ha;
    const double lb = 1.0 + vec_dot(mb, wb) / hb;
    const double lc = 1.0 - la - lb;
    if (!(std::min({la, lb, lc}) > -0.001 && std::max({la, lb, lc}) < 1.001)) return;
    double h[3];
    // Projection along d keeps barycentric weights, so those of the flattened triangle give the
    // point on the real one.
    for (int j = 0; j < 3; ++j)
        h[j] = la * a[j] + lb * b[j] + lc * c[j];
    double w[3];
    sub3(h, x, w);
    // The distance is unsigned, so hits on both sides of x compete; a tie keeps the earlier hit.
    const double dist = std::sqrt(vec_dot(w, w));
    if (dist < best) {
        best = dist;
        for (int j = 0; j < 3; ++j)
            hit[j] = h[j];
    }
}

} // namespace tervane
