#pragma once
// The point location of one element as pure functions of the element's node ids and a
// coordinate source, callable by host and device bodies: model/point_location.cpp reads the
// host model through them, the device assessment its own arrays.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "model/element_types.hpp"
#include "model/point_face_project.hpp"
#include "model/shape_values_body.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane {
inline constexpr double kShellOutside = -1000.0;
} // namespace tervane

namespace tervane::locate_body {

constexpr double kFlatTet = 1.0e6;
constexpr double kHexStalled = 1.0e6;
constexpr double kPrismFailed = 1.0e20;

// Coordinates of the nodes, three reals per node, node n (from 1) at [3n - 3]: read in place.
struct NodeCoords3 {
    static constexpr bool kCopies = false;
    const double* c = nullptr;
    TV_HD const double* at(std::int32_t n) const {
        return c + 3 * static_cast<std::int64_t>(n - 1);
    }
};
// Four 4-byte reals per node (a device's padded positions), node n (from 1) at [4n - 4]: the
// element's nodes are copied once into reals of the host's width.
struct NodeCoords4f {
    static constexpr bool kCopies = true;
    const float* c = nullptr;
    TV_HD void get(std::int32_t n, double* p) const {
        const float* q = c + 4 * static_cast<std::int64_t>(n - 1);
        p[0] = q[0];
        p[1] = q[1];
        p[2] = q[2];
    }
};

// Nodes of the element codes located here (solids 1..9 and the shell list), 0 for another code.
TV_HD constexpr int node_count(std::int32_t t) {
    switch (t) {
    case 1:
        return 4;
    case 2:
        return 8;
    case 3:
        return 10;
    case 4:
        return 27;
    case 5:
        return 20;
    case 6:
        return 64;
    case 7:
        return 6;
    case 8:
        return 18;
    case 9:
        return 40;
    case kShellList:
        return 4;
    default:
        return 0;
    }
}

constexpr bool node_counts_agree() {
    for (std::int32_t t = 1; t <= 9; ++t)
        if (node_count(t) != element_node_count(t)) return false;
    return node_count(kShellList) == element_node_count(kShellList);
}
static_assert(node_counts_agree(), "the located codes' node counts are the element types'");

// The element's nodes (ids from 1, at least four entries) on a coordinate source: position of a
// natural point.
template <class C> struct Nodes {
    const std::int32_t* id;
    int count = 0;
    std::int32_t type = 0;
    C coords;
    double own[C::kCopies ? kMaxElementNodes : 1][3];

    double corner[8][3]; // the linear hexahedron's nodes, copied once for its many passes

    TV_HD Nodes(const std::int32_t* ids, std::int32_t t, const C& c)
        : id(ids), count(node_count(t)), type(t), coords(c) {
        if constexpr (C::kCopies)
            for (int k = 0; k < count; ++k)
                coords.get(id[k], own[k]);
        if (t == kHexLinear)
            for (int k = 0; k < 8; ++k)
                for (int i = 0; i < 3; ++i)
                    corner[k][i] = at(k)[i];
    }
    TV_HD const double* at(int k) const {
        if constexpr (C::kCopies)
            return own[k];
        else
            return coords.at(id[k]);
    }
    // The linear hexahedron's position by trilinear interpolation, the hot case of point
    // searches; for one point (double) or points side by side (lanes).
    template <class T> TV_HD void hex_position(const T* s, T* x) const {
        const T xm = 0.5 * (1.0 - s[0]), xp = 0.5 * (1.0 + s[0]);
        const T ym = 0.5 * (1.0 - s[1]), yp = 0.5 * (1.0 + s[1]);
        const T zm = 0.5 * (1.0 - s[2]), zp = 0.5 * (1.0 + s[2]);
        const T w[8] = {xm * ym * zm, xp * ym * zm, xp * yp * zm, xm * yp * zm,
                        xm * ym * zp, xp * ym * zp, xp * yp * zp, xm * yp * zp};
        // Summed as a tree: short dependency chains in the search's inner loop.
        for (int i = 0; i < 3; ++i) {
            const auto term = [&](int k) { return w[k] * corner[k][i]; };
            x[i] = ((term(0) + term(1)) + (term(2) + term(3))) +
                   ((term(4) + term(5)) + (term(6) + term(7)));
        }
    }
    TV_HD void position(const double* s, double* x) const {
        if (type == kHexLinear) {
            hex_position(s, x);
            return;
        }
        double n[kMaxElementNodes];
        shape_body::evaluate(s, type, n, false);
        x[0] = x[1] = x[2] = 0.0;
        for (int k = 0; k < count; ++k) {
            const double* p = at(k);
            x[0] += n[k] * p[0];
            x[1] += n[k] * p[1];
            x[2] += n[k] * p[2];
        }
    }
};

TV_HD inline void sub3(const double* a, const double* b, double* c) {
    c[0] = a[0] - b[0];
    c[1] = a[1] - b[1];
    c[2] = a[2] - b[2];
}

// unit(a x b); a zero product stays zero.
TV_HD inline void unit_cross(const double* a, const double* b, double* c) {
    vec_cross(a, b, c);
    double l = 0.0;
    vec_normalize(c, l);
}

template <class N> TV_HD void map_tet(const N& nd, const double* x, double* s, double tol) {
    const double *p1 = nd.at(0), *p2 = nd.at(1), *p3 = nd.at(2), *p4 = nd.at(3);
    double a[3], b[3], n1[3], n2[3], n3[3], r[3];
    sub3(p3, p4, a);
    sub3(p2, p4, b);
    unit_cross(a, b, n1);
    sub3(p3, p1, b);
    unit_cross(a, b, n2);
    sub3(p2, p1, a);
    sub3(p2, p4, b);
    unit_cross(a, b, n3);
    sub3(p1, p2, a);
    const double h1 = vec_dot(a, n1);
    sub3(p2, p1, a);
    const double h2 = vec_dot(a, n2);
    sub3(p3, p4, a);
    const double h3 = vec_dot(a, n3);
    if (h1 == 0.0 || h2 == 0.0 || h3 == 0.0) {
        for (int k = 0; k < 4; ++k)
            s[k] = kFlatTet;
        return;
    }
    sub3(x, p4, r);
    s[0] = vec_dot(r, n1) / h1;
    s[1] = vec_dot(r, n2) / h2;
    s[2] = vec_dot(r, n3) / h3;
    s[3] = 1.0 - s[0] - s[1] - s[2];
    if (nd.type == 1) return;
    // Curved edges: small relaxed steps from the straight-sided answer.
    double residual = 1.0;
    for (int k = 0; k <= 200 && residual > tol; ++k) {
        double y[3];
        nd.position(s, y);
        sub3(x, y, r);
        const double e1 = vec_dot(r, n1) / h1, e2 = vec_dot(r, n2) / h2, e3 = vec_dot(r, n3) / h3;
        s[0] += 0.1 * e1;
        s[1] += 0.1 * e2;
        s[2] += 0.1 * e3;
        s[3] -= 0.1 * (e1 + e2 + e3);
        const double m = std::min({s[0], s[1], s[2], s[3]});
        if (m < -5.0 || (k >= 100 && m < -0.1)) return;
        residual = e1 * e1 + e2 * e2 + e3 * e3 + (e1 + e2 + e3) * (e1 + e2 + e3);
    }
}

template <class N>
TV_HD void map_hex(const N& nd, const double* x, double* s, double tol, std::int32_t start) {
    if (start == 0) s[0] = s[1] = s[2] = s[3] = 0.0;
    // Jacobian at the centre from the corners alone, inverted once for all passes.
    double jac[9];
    for (int i = 0; i < 3; ++i) {
        const double c[8] = {nd.at(0)[i], nd.at(1)[i], nd.at(2)[i], nd.at(3)[i],
                             nd.at(4)[i], nd.at(5)[i], nd.at(6)[i], nd.at(7)[i]};
        jac[i] = (c[1] + c[2] + c[5] + c[6] - c[0] - c[3] - c[4] - c[7]) / 8.0;
        jac[3 + i] = (c[2] + c[3] + c[6] + c[7] - c[0] - c[1] - c[4] - c[5]) / 8.0;
        jac[6 + i] = (c[4] + c[5] + c[6] + c[7] - c[0] - c[1] - c[2] - c[3]) / 8.0;
    }
    double g[9], det = 0.0;
    mat3_inverse(jac, g, det);
    // A collapsed element would take no step and return its start point as the answer, which
    // puts every point inside it.
    if (det == 0.0 || !std::isfinite(det)) {
        s[0] = kHexStalled;
        s[1] = -kHexStalled;
        return;
    }
    double w = 0.4, step = 1.0;
    for (int k = 0; step > tol; ++k) {
        double y[3], r[3], d[3];
        nd.position(s, y);
        sub3(x, y, r);
        for (int i = 0; i < 3; ++i)
            d[i] = g[i] * r[0] + g[3 + i] * r[1] + g[6 + i] * r[2];
        for (int i = 0; i < 3; ++i)
            s[i] += w * d[i];
        step = vec_dot(d, d);
        const double m = std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])});
        // Clearly inside or clearly outside: the answer to the inside test is settled.
        if (std::fabs(m - 1.0) > 2.0 * std::sqrt(step)) return;
        if ((k >= 4 && m > 1.1) || (k >= 10 && m < 0.9)) return;
        if (k == 9) w = 0.2;
        if (k == 200) {
            if (step > 10.0 * tol) {
                s[0] = kHexStalled;
                s[1] = -kHexStalled;
            }
            return;
        }
        if (m > 1.0e6) return;
    }
}

// A quadrilateral face (corners a, b, c, d) of a pentahedron and the height of the opposite
// edge (e, f) over it.
template <class N>
TV_HD void prism_face(const N& nd, int a, int b, int c, int d, int e, int f, double* normal,
                      double& height) {
    double u[3], v[3], m[3];
    sub3(nd.at(c - 1), nd.at(a - 1), u);
    sub3(nd.at(d - 1), nd.at(b - 1), v);
    unit_cross(u, v, normal);
    for (int i = 0; i < 3; ++i)
        m[i] = (nd.at(e - 1)[i] + nd.at(f - 1)[i]) / 2.0 -
               (nd.at(a - 1)[i] + nd.at(b - 1)[i] + nd.at(c - 1)[i] + nd.at(d - 1)[i]) / 4.0;
    height = vec_dot(normal, m);
}

template <class N>
TV_HD void map_prism(const N& nd, const double* x, double* s, double tol, std::int32_t start) {
    if (start == 0) {
        s[0] = s[1] = s[2] = 1.0 / 3.0;
        s[3] = 0.0;
    }
    double na[3], nb[3], ha = 0.0, hb = 0.0;
    if (nd.type == 7)
        prism_face(nd, 1, 2, 3, 4, 5, 6, na, ha);
    else
        prism_face(nd, 5, 6, 3, 2, 1, 4, na, ha);
    prism_face(nd, 5, 1, 4, 6, 2, 3, nb, hb);
    double u[3];
    for (int i = 0; i < 3; ++i)
        u[i] = (nd.at(2)[i] + nd.at(3)[i] + nd.at(5)[i] - nd.at(0)[i] - nd.at(1)[i] - nd.at(4)[i]) /
               3.0;
    double length = 0.0;
    vec_normalize(u, length);
    // A zero height or axis would make every coordinate NaN, which passes every inside test.
    if (ha == 0.0 || hb == 0.0 || length == 0.0 || !std::isfinite(ha + hb + length)) {
        for (int q = 0; q < 4; ++q)
            s[q] = kPrismFailed;
        return;
    }
    double w = 0.5, c = 1.0;
    int k = 0;
    for (; k <= 200 && c > tol; ++k) {
        double y[3], r[3];
        nd.position(s, y);
        sub3(x, y, r);
        const double e1 = vec_dot(r, na) / ha, e2 = vec_dot(r, nb) / hb;
        const double ez = 2.0 * vec_dot(r, u) / length;
        c = e1 * e1 + e2 * e2 + (e1 + e2) * (e1 + e2) + ez * ez;
        const double f = w / std::max(std::sqrt(c), 1.0);
        s[0] += f * e1;
        s[1] += f * e2;
        s[2] -= f * (e1 + e2);
        s[3] += f * ez;
        if (k >= 100 && (std::min({s[0], s[1], s[2]}) < -0.1 || std::fabs(s[3]) > 1.1)) return;
        if (k == 9) w = 0.2;
        if (k == 19) w = 0.1;
    }
    if ((k == 201 && c > 1.0) || !std::isfinite(s[0] + s[1] + s[2] + s[3]))
        for (int q = 0; q < 4; ++q)
            s[q] = kPrismFailed;
}

template <class N> TV_HD void map_shell(const N& nd, const double* x, double* s, const double* d) {
    const double* p[4] = {nd.at(0), nd.at(1), nd.at(2), nd.id[3] != 0 ? nd.at(3) : nd.at(2)};
    const bool quad = nd.id[3] != 0 && nd.id[3] != nd.id[2];
    double distance = 0.0;
    const bool hit = point_face_project(p[0], p[1], p[2], x, d, false, distance, 0.0) ||
                     (quad && point_face_project(p[0], p[2], p[3], x, d, false, distance, 0.0));
    double marker = kShellOutside;
    if (hit) {
        double a[3], b[3], n[3], g[3] = {0.0, 0.0, 0.0}, r[3];
        sub3(p[2], p[0], a);
        sub3(p[3], p[1], b);
        vec_cross(a, b, n);
        const int corners = quad ? 4 : 3;
        for (int k = 0; k < corners; ++k)
            for (int i = 0; i < 3; ++i)
                g[i] += p[k][i] / corners;
        sub3(x, g, r);
        if (vec_dot(r, n) < 0.0) marker = 0.0;
    }
    for (int k = 0; k < 4; ++k)
        s[k] = marker;
}

// The natural point s of x in an element of code t with node ids `ids` (see
// element_inverse_map); a code not located here leaves s as it is.
template <class C>
TV_HD void inverse_map(std::int32_t t, const std::int32_t* ids, const C& coords, const double* x,
                       double* s, double tolerance, const double* d, std::int32_t start) {
    const double tol = tolerance == 0.0 ? 1.0e-6 : tolerance;
    switch (t) {
    case 1:
    case 3:
    case 5:
        map_tet(Nodes<C>(ids, t, coords), x, s, tol);
        break;
    case 2:
    case 4:
    case 6:
        map_hex(Nodes<C>(ids, t, coords), x, s, tol, start);
        break;
    case 7:
    case 8:
    case 9:
        map_prism(Nodes<C>(ids, t, coords), x, s, tol, start);
        break;
    case kShellList:
        map_shell(Nodes<C>(ids, t, coords), x, s, d);
        break;
    default:
        break;
    }
}

// 1 when natural point s of code t lies inside by the fixed bounds of element_contains_point.
TV_HD inline std::int32_t inside(std::int32_t t, const double* s) {
    switch (t) {
    case 1:
    case 3:
    case 5:
        // The flat-tetrahedron marker is no negative coordinate: rejected by name.
        return std::min({s[0], s[1], s[2], s[3]}) < -1.0e-5 || s[0] == kFlatTet ? 0 : 1;
    case 2:
    case 4:
    case 6:
        return std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])}) > 1.0001 ? 0 : 1;
    case 7:
    case 8:
    case 9:
        return std::min({s[0], s[1], s[2]}) < -1.0e-5 || std::fabs(s[3]) > 1.00001 ? 0 : 1;
    case kShellList:
        return s[0] == kShellOutside ? 0 : 1;
    default:
        return 1;
    }
}

// inverse_map, then the inside test.
template <class C>
TV_HD std::int32_t contains(std::int32_t t, const std::int32_t* ids, const C& coords,
                            const double* x, double tolerance, const double* d, std::int32_t start,
                            double* s) {
    inverse_map(t, ids, coords, x, s, tolerance, d, start);
    return inside(t, s);
}

} // namespace tervane::locate_body
