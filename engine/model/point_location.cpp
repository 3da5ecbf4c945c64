#include "model/point_location.hpp"

#include "core/named_arrays.hpp"
#include "core/vector_tensor.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"
#include "model/geometry_grids.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

constexpr double kFlatTet = 1.0e6;
constexpr double kHexStalled = 1.0e6;
constexpr double kPrismFailed = 1.0e20;

// The element's nodes on a coordinate array: position of a natural point.
struct Nodes {
    std::int32_t id[kMaxElementNodes];
    int count = 0;
    std::int32_t type = 0;
    const double* coord = nullptr;

    double corner[8][3]; // the linear hexahedron's nodes, copied once for its many passes

    Nodes(std::int32_t e, std::int32_t t, const double* c) : type(t), coord(c) {
        count = element_node_count(t);
        std::fill_n(id, std::max(count, 4), 0);
        if (count > 0) element_nodes_(e, t, id);
        if (t == kHexLinear)
            for (int k = 0; k < 8; ++k)
                std::copy_n(at(k), 3, corner[k]);
    }
    const double* at(int k) const { return coord + 3 * static_cast<std::int64_t>(id[k] - 1); }
    void position(const double* s, double* x) const {
        if (type == kHexLinear) {
            // Trilinear interpolation, the hot case of point searches.
            const double xm = 0.5 * (1.0 - s[0]), xp = 0.5 * (1.0 + s[0]);
            const double ym = 0.5 * (1.0 - s[1]), yp = 0.5 * (1.0 + s[1]);
            const double zm = 0.5 * (1.0 - s[2]), zp = 0.5 * (1.0 + s[2]);
            const double w[8] = {xm * ym * zm, xp * ym * zm, xp * yp * zm, xm * yp * zm,
                                 xm * ym * zp, xp * ym * zp, xp * yp * zp, xm * yp * zp};
            // Summed as a tree: short dependency chains in the search's inner loop.
            for (int i = 0; i < 3; ++i) {
                const auto term = [&](int k) { return w[k] * corner[k][i]; };
                x[i] = ((term(0) + term(1)) + (term(2) + term(3))) +
                       ((term(4) + term(5)) + (term(6) + term(7)));
            }
            return;
        }
        double n[kMaxElementNodes];
        shape_values(s, type, n);
        x[0] = x[1] = x[2] = 0.0;
        for (int k = 0; k < count; ++k) {
            const double* p = at(k);
            x[0] += n[k] * p[0];
            x[1] += n[k] * p[1];
            x[2] += n[k] * p[2];
        }
    }
};

inline void sub3(const double* a, const double* b, double* c) {
    c[0] = a[0] - b[0];
    c[1] = a[1] - b[1];
    c[2] = a[2] - b[2];
}

// unit(a x b); a zero product stays zero.
inline void unit_cross(const double* a, const double* b, double* c) {
    vec_cross(a, b, c);
    double l = 0.0;
    vec_normalize(c, l);
}

void map_tet(const Nodes& nd, const double* x, double* s, double tol) {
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
        std::fill_n(s, 4, kFlatTet);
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

void map_hex(const Nodes& nd, const double* x, double* s, double tol, std::int32_t start) {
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
void prism_face(const Nodes& nd, int a, int b, int c, int d, int e, int f, double* normal,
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

void map_prism(const Nodes& nd, const double* x, double* s, double tol, std::int32_t start) {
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
        std::fill_n(s, 4, kPrismFailed);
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
        std::fill_n(s, 4, kPrismFailed);
}

void map_shell(const Nodes& nd, const double* x, double* s, const double* d) {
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
    std::fill_n(s, 4, marker);
}

} // namespace

void element_inverse_map(std::int32_t e, std::int32_t t, const double* x, double* s,
                         const double* coordinates, double tolerance, const double* d,
                         std::int32_t start) {
    const double tol = tolerance == 0.0 ? 1.0e-6 : tolerance;
    switch (t) {
    case 1:
    case 3:
    case 5:
        map_tet(Nodes(e, t, coordinates), x, s, tol);
        break;
    case 2:
    case 4:
    case 6:
        map_hex(Nodes(e, t, coordinates), x, s, tol, start);
        break;
    case 7:
    case 8:
    case 9:
        map_prism(Nodes(e, t, coordinates), x, s, tol, start);
        break;
    case kShellList:
        map_shell(Nodes(e, t, coordinates), x, s, d);
        break;
    default:
        break;
    }
}

void element_inverse_map_current(std::int32_t e, std::int32_t t, const double* x, double* s,
                                 double tolerance, const double* d, std::int32_t start) {
    element_inverse_map(e, t, x, s, ptr(ip_node_coord), tolerance, d, start);
}

void element_contains_point(std::int32_t e, std::int32_t t, const double* x, double tolerance,
                            const double* d, std::int32_t start, double* s, std::int32_t& inside) {
    element_inverse_map_current(e, t, x, s, tolerance, d, start);
    inside = 1;
    switch (t) {
    case 1:
    case 3:
    case 5:
        // The flat-tetrahedron marker is no negative coordinate: rejected by name.
        if (std::min({s[0], s[1], s[2], s[3]}) < -1.0e-5 || s[0] == kFlatTet) inside = 0;
        break;
    case 2:
    case 4:
    case 6:
        if (std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])}) > 1.0001) inside = 0;
        break;
    case 7:
    case 8:
    case 9:
        if (std::min({s[0], s[1], s[2]}) < -1.0e-5 || std::fabs(s[3]) > 1.00001) inside = 0;
        break;
    case kShellList:
        if (s[0] == kShellOutside) inside = 0;
        break;
    default:
        break;
    }
}

std::int32_t natural_point_inside(const double* c, std::int32_t kind, double tol) {
    switch (kind) {
    case 1:
    case 3:
    case 5:
        for (int k = 0; k < 3; ++k)
            if (!(c[k] >= -tol && c[k] <= 1.0 + tol)) return 0;
        return 1;
    case 2:
    case 4:
    case 6:
        return std::max({std::fabs(c[0]), std::fabs(c[1]), std::fabs(c[2])}) - 1.0 <= tol ? 1 : 0;
    default:
        return 0;
    }
}

double element_point_distance(std::int32_t e, std::int32_t t, const double* x) {
    if (!is_solid_type(t)) return 0.0;
    double s[4] = {0.0, 0.0, 0.0, 0.0}, outside = 0.0;
    solid_inverse_map(e, t, x, s, 0.0);
    if (natural_outside_distance(s, t, 0.0, outside) == 1) return 0.0;
    std::int32_t faces[6], count = 0, position = 0;
    element_faces(e, t, faces, count);
    double distance = 1.0e20, direction[3] = {0.0, 0.0, 0.0};
    face_list_nearest(x, faces, count, distance, 1, 0, 0, direction, position);
    return distance;
}

void solid_point_coord(std::int32_t e, std::int32_t t, const double* s, double* x) {
    if (!is_solid_type(t)) return;
    Nodes(e, t, ptr(ip_node_coord)).position(s, x);
}

void solid_point_velocity(std::int32_t e, std::int32_t t, const double* s, double* v) {
    if (!is_solid_type(t)) return;
    const Nodes nd(e, t, ptr(ip_node_velo));
    double w[kMaxElementNodes];
    shape_weights(s, t, w);
    v[0] = v[1] = v[2] = 0.0;
    for (int k = 0; k < nd.count; ++k) {
        const double* p = nd.at(k);
        for (int i = 0; i < 3; ++i)
            v[i] += w[k] * p[i];
    }
}

namespace {

// Corner sign patterns of the hexahedron, in node order.
constexpr int kCorner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                               {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};

void hex27_point(std::int32_t q, double* s) {
    const double a = static_cast<double>(0.7746f);
    // Edges of a zeta level and the vertical edges, (xi, eta) in units of a.
    constexpr int kEdge[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    constexpr int kFace[6][3] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                 {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
    int p[3] = {0, 0, 0};
    if (q <= 8) {
        std::copy_n(kCorner[q - 1], 3, p);
    } else if (q <= 16) {
        const int k = (q - 9) % 4;
        p[0] = kEdge[k][0];
        p[1] = kEdge[k][1];
        p[2] = q <= 12 ? -1 : 1;
    } else if (q <= 20) {
        p[0] = kCorner[q - 17][0];
        p[1] = kCorner[q - 17][1];
    } else if (q <= 26) {
        std::copy_n(kFace[q - 21], 3, p);
    }
    for (int i = 0; i < 3; ++i)
        s[i] = p[i] * a;
}

void hex64_point(std::int32_t q, double* s) {
    const double a = static_cast<double>(0.8611f), b = static_cast<double>(0.34f);
    // Each row: signs and levels (1 = a, 2 = b, 0 = 0) of xi, eta, zeta.
    struct P {
        int sx, lx, sy, ly, sz, lz;
    };
    auto set = [&](P p) {
        const auto v = [&](int sign, int level) { return sign * (level == 1 ? a : b); };
        s[0] = v(p.sx, p.lx);
        s[1] = v(p.sy, p.ly);
        s[2] = v(p.sz, p.lz);
    };
    // (xi, eta) of the two points per edge of a zeta level.
    constexpr int kLevelEdge[8][4] = {{-1, 2, -1, 1}, {1, 2, -1, 1}, {1, 1, -1, 2}, {1, 1, 1, 2},
                                      {1, 2, 1, 1},   {-1, 2, 1, 1}, {-1, 1, 1, 2}, {-1, 1, -1, 2}};
    constexpr int kVertical[8][3] = {{-1, -1, -1}, {-1, -1, 1}, {1, -1, -1}, {1, -1, 1},
                                     {1, 1, -1},   {1, 1, 1},   {-1, 1, -1}, {-1, 1, 1}};
    // Per face: the axis held at +-a, its sign, then four (u, v) sign pairs of the other two
    // axes in increasing axis order.
    struct Face {
        int axis, sign;
        int uv[4][2];
    };
    constexpr Face kFaces[6] = {{0, -1, {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}},
                                {0, 1, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}},
                                {1, -1, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}},
                                {1, 1, {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}},
                                {2, -1, {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}},
                                {2, 1, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}}};
    if (q <= 8) {
        const int* c = kCorner[q - 1];
        set({c[0], 1, c[1], 1, c[2], 1});
    } else if (q <= 24) {
        const int* r = kLevelEdge[(q - 9) % 8];
        set({r[0], r[1], r[2], r[3], q <= 16 ? -1 : 1, 1});
    } else if (q <= 32) {
        const int* r = kVertical[q - 25];
        set({r[0], 1, r[1], 1, r[2], 2});
    } else if (q <= 56) {
        const Face& f = kFaces[(q - 33) / 4];
        const int* uv = f.uv[(q - 33) % 4];
        int k = 0;
        for (int i = 0; i < 3; ++i)
            s[i] = i == f.axis ? f.sign * a : uv[k++] * b;
    } else {
        const int* c = kCorner[q - 57];
        set({c[0], 2, c[1], 2, c[2], 2});
    }
}

} // namespace

void ip_natural_coord(std::int32_t t, std::int32_t q, double* s) {
    switch (t) {
    case 1:
        std::fill_n(s, 4, 0.25);
        break;
    case 2:
        for (int i = 0; i < 3; ++i)
            s[i] = kCorner[q - 1][i] * 0.57735;
        break;
    case 3:
        std::fill_n(s, 4, 0.1382);
        s[q - 1] = 0.5854;
        break;
    case 4:
        std::fill_n(s, 3, 0.0);
        hex27_point(q, s);
        break;
    case 5: {
        if (q <= 4) {
            std::fill_n(s, 4, 0.14033);
            s[q - 1] = 0.579;
        } else {
            constexpr int kEdges[6][2] = {{3, 4}, {1, 4}, {1, 2}, {2, 4}, {1, 3}, {2, 3}};
            std::fill_n(s, 4, 0.043);
            s[kEdges[q - 5][0] - 1] = 0.457;
            s[kEdges[q - 5][1] - 1] = 0.457;
        }
        break;
    }
    case 6:
        hex64_point(q, s);
        break;
    case 7: {
        constexpr double kR[3][3] = {{0.2, 0.2, 0.6}, {0.6, 0.2, 0.2}, {0.2, 0.6, 0.2}};
        std::copy_n(kR[(q - 1) % 3], 3, s);
        s[3] = q <= 3 ? -0.57735 : 0.57735;
        break;
    }
    case 8: {
        constexpr double kS[3][3] = {
            {0.6666, 0.1667, 0.1667}, {0.1667, 0.6666, 0.1667}, {0.1667, 0.1667, 0.6666}};
        constexpr int kRow[9][2] = {{0, -1}, {1, -1}, {1, 1}, {0, 1}, {2, -1},
                                    {2, 1},  {0, 0},  {1, 0}, {2, 0}};
        std::copy_n(kS[kRow[q - 1][0]], 3, s);
        s[3] = kRow[q - 1][1] * 0.7746;
        break;
    }
    case 9: {
        constexpr double kT[7][3] = {
            {0.7974269, 0.1012865, 0.1012865}, {0.1012865, 0.7974269, 0.1012865},
            {0.1012865, 0.1012865, 0.7974269}, {0.470142, 0.470142, 0.0597159},
            {0.470142, 0.0597159, 0.470142},   {0.0597159, 0.470142, 0.470142},
            {0.3333333, 0.3333333, 0.3333333}};
        // Triangle point (1-based) and level: +-1 at +-a, +-2 at +-b.
        constexpr int kRow[28][2] = {{1, -1}, {2, -1}, {2, 1}, {1, 1},  {3, -1}, {3, 1},  {4, -1},
                                     {2, -2}, {2, 2},  {4, 1}, {1, 2},  {1, -2}, {3, -2}, {3, 2},
                                     {5, -1}, {6, -1}, {6, 1}, {5, 1},  {4, -2}, {4, 2},  {6, -2},
                                     {6, 2},  {5, -2}, {5, 2}, {7, -1}, {7, 1},  {7, -2}, {7, 2}};
        const int level = kRow[q - 1][1];
        std::copy_n(kT[kRow[q - 1][0] - 1], 3, s);
        s[3] = (level < 0 ? -1.0 : 1.0) * (std::abs(level) == 1 ? 0.8611 : 0.34);
        break;
    }
    default:
        break;
    }
}

} // namespace tervane
