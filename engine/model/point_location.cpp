/*
 * Wraps the element-level templates of locate_body for the host model: node ids are gathered per
 * call, paired with a host array of three reals per node, and handed on. One direction turns a
 * point in space into natural coordinates and an inside answer; the other interpolates a position
 * or velocity at a natural point. The distance query takes a separate route, through
 * solid_inverse_map and the element's faces. The integration point tables at the end need only the
 * type code and point number. Results go out through caller-owned pointers, and an unhandled code
 * leaves those untouched, so callers must not read them as an answer.
 */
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

using locate_body::NodeCoords3;
using Nodes = locate_body::Nodes<NodeCoords3>;

// The element's node ids, at least four entries (zeros past its nodes).
struct NodeIds {
    std::int32_t id[kMaxElementNodes];
    NodeIds(std::int32_t e, std::int32_t t) {
        const int count = element_node_count(t);
        // Zeros go in before the gather because map_shell reads the fourth id and takes 0 as a
        // triangle without a fourth corner. Entries past max(count, 4) stay uninitialised.
        std::fill_n(id, std::max(count, 4), 0);
        if (count > 0) element_nodes_(e, t, id);
    }
};

} // namespace

void element_inverse_map(std::int32_t e, std::int32_t t, const double* x, double* s,
                         const double* coordinates, double tolerance, const double* d,
                         std::int32_t start) {
    if (!is_solid_type(t) && t != kShellList) return;
    const NodeIds nodes(e, t);
    // Only the shell branch reads d, so it must point to a unit direction for the shell list. The
    // tetrahedron and shell maps take no start value: for them s is purely output, whatever start
    // says.
    locate_body::inverse_map(t, nodes.id, NodeCoords3{coordinates}, x, s, tolerance, d, start);
}

void element_inverse_map_current(std::int32_t e, std::int32_t t, const double* x, double* s,
                                 double tolerance, const double* d, std::int32_t start) {
    element_inverse_map(e, t, x, s, ptr(ip_node_coord), tolerance, d, start);
}

void element_contains_point(std::int32_t e, std::int32_t t, const double* x, double tolerance,
                            const double* d, std::int32_t start, double* s, std::int32_t& inside) {
    element_inverse_map_current(e, t, x, s, tolerance, d, start);
    // For a code the map does not handle, s is still the caller's and inside comes back as 1, so a
    // caller that needs a real containment test must filter codes first.
    inside = locate_body::inside(t, s);
}

std::int32_t natural_point_inside(const double* c, std::int32_t kind, double tol) {
    switch (kind) {
    case 1:
    case 3:
    case 5:
        // Each coordinate is bounded alone and the sum is not tested. The negated comparison makes
        // a NaN coordinate count as outside.
        for (int k = 0; k < 3; ++k)
            if (!(c[k] >= -tol && c[k] <= 1.0 + tol)) return 0;
        return 1;
    case 2:
    case 4:
    case 6:
        // With tol 0.05 a largest magnitude of 1.02 exceeds 1 by 0.02 and passes, while 1.06
        // fails.
        return std::max({std::fabs(c[0]), std::fabs(c[1]), std::fabs(c[2])}) - 1.0 <= tol ? 1 : 0;
    default:
        return 0;
    }
}

double element_point_distance(std::int32_t e, std::int32_t t, const double* x) {
    if (!is_solid_type(t)) return 0.0;
    double s[4] = {0.0, 0.0, 0.0, 0.0}, outside = 0.0;
    solid_inverse_map(e, t, x, s, 0.0);
    // Points inside end here, so the faces are gathered and searched only for points outside the
    // element.
    if (natural_outside_distance(s, t, 0.0, outside) == 1) return 0.0;
    // Six slots suffice because a hexahedron has the most faces of the solid shapes: a pentahedron
    // has five and a tetrahedron four.
    std::int32_t faces[6], count = 0, position = 0;
    element_faces(e, t, faces, count);
    double distance = 1.0e20, direction[3] = {0.0, 0.0, 0.0};
    face_list_nearest(x, faces, count, distance, 1, 0, 0, direction, position);
    return distance;
}

void solid_point_coord(std::int32_t e, std::int32_t t, const double* s, double* x) {
    if (!is_solid_type(t)) return;
    // Nodes keeps a pointer to these ids instead of copying them, so this object has to outlive
    // it.
    const NodeIds nodes(e, t);
    Nodes(nodes.id, t, NodeCoords3{ptr(ip_node_coord)}).position(s, x);
}

void solid_point_velocity(std::int32_t e, std::int32_t t, const double* s, double* v) {
    if (!is_solid_type(t)) return;
    const NodeIds nodes(e, t);
    // Velocities have the same three-reals-per-node layout as coordinates, so Nodes serves here
    // purely to look up node values. Its position() is avoided because that interpolates with
    // shape_body::evaluate, not with the weights from shape_weights.
    const Nodes nd(nodes.id, t, NodeCoords3{ptr(ip_node_velo)});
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

// Point numbers run over 8 corners, 4 edges at the lower zeta level, 4 at the upper, 4 vertical
// edges, 6 faces and the centre. For q = 14, k is 1 and the level +1, giving (a, 0, a); q = 27
// matches no branch and keeps the zeros of p.
void hex27_point(std::int32_t q, double* s) {
    // The literal is rounded to single precision before widening, so a plain double literal would
    // move the points slightly.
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

// Point numbers run over 8 corners, 16 points on the edges of the two zeta levels, 8 on the
// vertical edges, 24 on the faces and 8 inner points at (+-b, +-b, +-b).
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
        // Both zeta levels share the eight rows. For q = 18 the row is 1, giving xi = b, eta = -a,
        // and zeta = a since q is above 16.
        const int* r = kLevelEdge[(q - 9) % 8];
        set({r[0], r[1], r[2], r[3], q <= 16 ? -1 : 1, 1});
    } else if (q <= 32) {
        const int* r = kVertical[q - 25];
        set({r[0], 1, r[1], 1, r[2], 2});
    } else if (q <= 56) {
        const Face& f = kFaces[(q - 33) / 4];
        const int* uv = f.uv[(q - 33) % 4];
        // k advances only on the two free axes, so the pair fills them in order. For q = 38, face
        // 1 with pair 1 gives (a, b, -b).
        int k = 0;
        for (int i = 0; i < 3; ++i)
            s[i] = i == f.axis ? f.sign * a : uv[k++] * b;
    } else {
        const int* c = kCorner[q - 57];
        set({c[0], 2, c[1], 2, c[2], 2});
    }
}

} // namespace

// q counts from 1 and is not checked, though it indexes the tables directly. The valid upper
// limits for codes 2 to 9 are 8, 4, 27, 10, 64, 6, 9 and 28; code 1 ignores q.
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
            // Pairs of 1-based volume coordinates raised together. For q = 5 the result is (0.043,
            // 0.043, 0.457, 0.457), which sums to 1.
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
        // Row of kS, counted from 0, and zeta level. For q = 3 the pair {1, 1} gives (0.1667,
        // 0.6666, 0.1667, 0.7746).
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
        // The sign of the level picks the side and its magnitude the distance: q = 8 has {2, -2},
        // so the second row of kT with zeta -0.34.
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
