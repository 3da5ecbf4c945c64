/*
 * Solves for the point of a curved element face that, offset along the nodal normals or a fixed
 * direction, meets a given point, and uses this to put trimmed nodes back on the surface. The
 * triangle and quadrilateral solvers are Newton iterations over two natural coordinates and an
 * offset t. A single point is snapped against the faces around its node. The two element routines
 * start from corners marked in ip_trim_iproj, re-space the other nodes in a local copy, pull
 * external ones onto nearby faces and write the copy to ip_trim_xproj. Node coordinates, normals
 * and face tables are only read, so they must be current beforehand.
 */
#include "mesh/trim_projection.hpp"

#include "core/named_arrays.hpp"
#include "core/vector_tensor.hpp"
#include "mesh/high_order_refit.hpp"
#include "model/face_shapes.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {

namespace {

// Offset in dn from the derivatives by the first natural coordinate to those by the second. It
// stays fixed whatever the node count of the face kind, so a face with fewer nodes leaves a gap
// between the two rows.
constexpr int kTriStride = 10;
constexpr int kQuadStride = 16;

// Node numbers count from 1, so node 1 starts at a[0] and node 5 at a[12]. The widening comes
// before the multiplication so that large models do not overflow 32 bits.
const double* xyz(const double* a, std::int32_t n) {
    return a + 3 * static_cast<std::int64_t>(n - 1);
}

void unit(double* v) {
    double length = 0.0;
    vec_normalize(v, length);
}

// sum N_i (x_i + t d_i) over the face's m nodes, d_i = direction or the nodal normal; without
// either, the face point sum N_i x_i.
void moved_sum(const double* coords, const double* normals, const double* direction,
               const std::int32_t* nodes, std::int32_t m, const double* w, double t, double* out) {
    out[0] = out[1] = out[2] = 0.0;
    for (std::int32_t i = 0; i < m; ++i) {
        const double* x = xyz(coords, nodes[i]);
        // The direction wins when both pointers are given; the quadrilateral solver relies on
        // this, as it passes the normals in either mode.
        const double* d = direction != nullptr ? direction
                          : normals != nullptr ? xyz(normals, nodes[i])
                                               : nullptr;
        for (int k = 0; k < 3; ++k)
            out[k] += w[i] * (d != nullptr ? x[k] + t * d[k] : x[k]);
    }
}

// Measured to the face itself, at t = 0, and not to the offset surface the iteration works on.
// There the residual is near zero at a solution and would say nothing about how far p lies from
// the face.
double face_distance(const double* coords, const std::int32_t* nodes, std::int32_t m,
                     const double* shape, const double* p) {
    double q[3];
    moved_sum(coords, nullptr, nullptr, nodes, m, shape, 0.0, q);
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                     (p[2] - q[2]) * (p[2] - q[2]));
}

void face_point(const double* coords, const std::int32_t* nodes, std::int32_t m,
                const double* shape, double* q) {
    moved_sum(coords, nullptr, nullptr, nodes, m, shape, 0.0, q);
}

} // namespace

// Finds z and t such that the face point plus t times the interpolated nodal normal equals p. The
// start is the perpendicular foot of p on the plane of the three corners, so incoming z and t are
// ignored. Failure shows in distance, which then stays kTrimProjectionFailed; the first bounds
// test leaves t at the plane offset, while later failures overwrite t too.
void trim_tri_face_project(const double* coords, const double* p, const double* normals,
                           const std::int32_t* nodes, std::int32_t kind, double* z, double& t,
                           double* shape, double& distance) {
    const std::int32_t m = kFaceKindNodes[kind];
    const double *x1 = xyz(coords, nodes[0]), *x2 = xyz(coords, nodes[1]),
                 *x3 = xyz(coords, nodes[2]);
    const double e12[3] = {x2[0] - x1[0], x2[1] - x1[1], x2[2] - x1[2]};
    const double e13[3] = {x3[0] - x1[0], x3[1] - x1[1], x3[2] - x1[2]};
    const double e23[3] = {x3[0] - x2[0], x3[1] - x2[1], x3[2] - x2[2]};
    double u[3];
    vec_cross(e12, e13, u);
    double twice_area = 0.0;
    vec_normalize(u, twice_area);
    const double area = 0.5 * twice_area;
    const auto length = [](const double* v) { return std::sqrt(vec_dot(v, v)); };
    // Triangle height over an edge, from twice the area divided by the edge length. An edge of
    // zero length gives 0 instead of a division by zero.
    const auto height = [&](const double* edge) {
        const double l = length(edge);
        return l > 0.0 ? twice_area / l : 0.0;
    };
    // Heights from corners 1, 2 and 3. With the right angle at corner 1 and legs of 3 to corner 2
    // and 4 to corner 3, twice the area is 12 and the heights are 2.4, 3 and 4.
    const double h1 = height(e23), h2 = height(e13), h3 = height(e12);
    const double d1[3] = {p[0] - x1[0], p[1] - x1[1], p[2] - x1[2]};
    const double t0 = vec_dot(u, d1);
    double q[3];
    for (int k = 0; k < 3; ++k)
        q[k] = p[k] - t0 * u[k];
    // Signed share of the triangle's area spanned by q and one edge: 1 when q sits on the opposite
    // corner, 0 on the edge, negative beyond it. A triangle without area gives 0.
    const auto sub_area = [&](const double* a, const double* b) {
        const double da[3] = {a[0] - q[0], a[1] - q[1], a[2] - q[2]};
        const double db[3] = {b[0] - q[0], b[1] - q[1], b[2] - q[2]};
        double c[3];
        vec_cross(da, db, c);
        return twice_area > 0.0 ? vec_dot(c, u) / twice_area : 0.0;
    };
    z[0] = sub_area(x2, x3);
    z[1] = sub_area(x3, x1);
    z[2] = 1.0 - z[0] - z[1];
    t = t0;
    double dn[2 * kTriStride];
    // Evaluated before the bounds test, so shape holds values even when the function returns
    // early; trim_node_snap reads shape without testing distance.
    tri_face_shape(shape, dn, z, kind);
    distance = kTrimProjectionFailed;
    // Lets the iterate wander half a triangle outside the face, since a start there can still
    // converge back. The offset limit scales with the triangle's heights, so it does not depend on
    // the model's units.
    const auto out_of_bounds = [&](double limit) {
        return std::max({z[0], z[1], z[2]}) > 1.5 || std::min({z[0], z[1], z[2]}) < -0.5 ||
               std::abs(t) > limit;
    };
    if (out_of_bounds(std::max(h1, h2))) return;
    const double hmax = std::max({h1, h2, h3});
    for (int iteration = 0; iteration < 100; ++iteration) {
        tri_face_shape(shape, dn, z, kind);
        double x[3];
        moved_sum(coords, normals, nullptr, nodes, m, shape, t, x);
        const double r[3] = {x[0] - p[0], x[1] - p[1], x[2] - p[2]};
        // At least one step is taken even if the plane foot already fits. The squared residual is
        // compared with the area, so the allowed error is about 3.2e-4 times the square root of
        // the area: 0.0032 for an area of 100.
        if (iteration > 0 && vec_dot(r, r) <= 1.0e-7 * area) {
            distance = face_distance(coords, nodes, m, shape, p);
            return;
        }
        // Rows are the derivatives of the offset point by z[0], z[1] and t. The first two use the
        // nodes moved by t along their normals, because the offset surface stretches or shrinks as
        // t changes.
        double jac[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (std::int32_t i = 0; i < m; ++i) {
            const double* xi = xyz(coords, nodes[i]);
            const double* vi = xyz(normals, nodes[i]);
            for (int k = 0; k < 3; ++k) {
                const double moved = xi[k] + t * vi[k];
                jac[k] += dn[i] * moved;
                jac[3 + k] += dn[kTriStride + i] * moved;
                jac[6 + k] += shape[i] * vi[k];
            }
        }
        double inverse[9], det = 0.0;
        mat3_inverse(jac, inverse, det);
        double step[3];
        vec_transform(r, step, inverse, 0);
        for (double& s : step)
            s = -s;
        // Limits the in-face move to 0.5 per step. The offset part is scaled by the same factor,
        // which keeps the Newton direction: (0.8, 0.6, 0.2) has length 1.0 in the face and becomes
        // (0.4, 0.3, 0.1).
        const double along = std::hypot(step[0], step[1]);
        if (along > 0.5)
            for (double& s : step)
                s *= 0.5 / along;
        z[0] += step[0];
        z[1] += step[1];
        // Only two coordinates are independent; deriving the third keeps their sum at 1.
        z[2] = 1.0 - z[0] - z[1];
        t += step[2];
        if (out_of_bounds(hmax)) {
            t = kTrimProjectionFailed;
            return;
        }
        double c[3][3];
        // Corners moved by the current offset. Where normals converge, a large t carries them past
        // their crossing and turns the triangle over; a solution there would belong to the wrong
        // side, so the search gives up.
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                c[j][k] = xyz(coords, nodes[j])[k] + t * xyz(normals, nodes[j])[k];
        const double a[3] = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
        const double b[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
        double flipped[3];
        vec_cross(a, b, flipped);
        if (vec_dot(flipped, u) < 0.0) {
            t = kTrimProjectionFailed;
            return;
        }
    }
    t = kTrimProjectionFailed;
}

// Solves the same equation on a quadrilateral, along direction for all nodes if fixed is nonzero,
// else along the nodal normals. Unlike the triangle solver it reads xi and t as the starting
// guess, so callers must set them. It takes 50 steps without a residual test: a distance other
// than kTrimProjectionFailed says that the iterate stayed in range, not how small the residual is.
void trim_quad_face_project(const double* coords, const double* p, const double* normals,
                            const double* direction, const std::int32_t* nodes, std::int32_t kind,
                            double* xi, double& t, double* shape, std::int32_t fixed,
                            double& distance) {
    const std::int32_t m = kFaceKindNodes[kind];
    const double* d = fixed != 0 ? direction : nullptr;
    double dn[2 * kQuadStride];
    quad_face_shape(shape, dn, xi, kind);
    // Normal of the unmoved face at the starting xi, kept for the turn-over test below. A fixed
    // direction shifts all corners alike and cannot turn the face, so that mode needs no
    // reference.
    double reference[3] = {0, 0, 0};
    if (fixed == 0) {
        double t1[3], t2[3];
        for (int k = 0; k < 3; ++k)
            t1[k] = t2[k] = 0.0;
        for (std::int32_t i = 0; i < m; ++i)
            for (int k = 0; k < 3; ++k) {
                t1[k] += dn[i] * xyz(coords, nodes[i])[k];
                t2[k] += dn[kQuadStride + i] * xyz(coords, nodes[i])[k];
            }
        vec_cross(t1, t2, reference);
        unit(reference);
    }
    distance = kTrimProjectionFailed;
    for (int step_count = 0; step_count < 50; ++step_count) {
        double x[3];
        moved_sum(coords, normals, d, nodes, m, shape, t, x);
        const double r[3] = {x[0] - p[0], x[1] - p[1], x[2] - p[2]};
        double jac[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        double third[3] = {0, 0, 0};
        for (std::int32_t i = 0; i < m; ++i) {
            const double* xn = xyz(coords, nodes[i]);
            const double* di = d != nullptr ? d : xyz(normals, nodes[i]);
            for (int k = 0; k < 3; ++k) {
                const double moved = xn[k] + t * di[k];
                jac[k] += dn[i] * moved;
                jac[3 + k] += dn[kQuadStride + i] * moved;
                third[k] += shape[i] * di[k];
            }
        }
        // Scaling the interpolated normal to unit length changes the size of the steps but not the
        // solution, which is still where r vanishes. Two unit normals 60 degrees apart average to
        // length 0.866 halfway between them, for example.
        if (d != nullptr)
            std::copy_n(d, 3, third);
        else
            unit(third);
        std::copy_n(third, 3, jac + 6);
        double inverse[9], det = 0.0;
        mat3_inverse(jac, inverse, det);
        double step[3];
        vec_transform(r, step, inverse, 0);
        for (double& s : step)
            s = -s;
        // Kept after the step because it also decides below whether the derivatives are refreshed;
        // a capped step therefore records 0.5.
        double along = std::hypot(step[0], step[1]);
        if (along > 0.5) {
            for (double& s : step)
                s *= 0.5 / along;
            along = 0.5;
        }
        xi[0] += step[0];
        xi[1] += step[1];
        t += step[2];
        // The face spans -1 to 1, so this leaves room to overshoot and return before the point is
        // given up.
        if (std::max(xi[0], xi[1]) > 2.5 || std::min(xi[0], xi[1]) < -2.5) {
            t = kTrimProjectionFailed;
            return;
        }
        // After a small move the old derivatives are close enough to steer the next step, so only
        // the values are renewed. The values must be current every time, since the residual is
        // built from them.
        if (along > 0.05)
            quad_face_shape(shape, dn, xi, kind);
        else
            quad_face_values(shape, xi, kind);
        if (fixed == 0) {
            double c[4][3];
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 3; ++k)
                    c[j][k] = xyz(coords, nodes[j])[k] + t * xyz(normals, nodes[j])[k];
            // The diagonals 1-3 and 2-4 of the moved corners give a normal with the same sense as
            // the reference; a negative product means the offset has turned the face over.
            const double a[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
            const double b[3] = {c[3][0] - c[1][0], c[3][1] - c[1][1], c[3][2] - c[1][2]};
            double cross[3];
            vec_cross(a, b, cross);
            if (vec_dot(cross, reference) < 0.0) {
                t = kTrimProjectionFailed;
                return;
            }
        }
    }
    distance = face_distance(coords, nodes, m, shape, p);
}

// Moves point onto a face around node. Each try starts from the incoming position, so an earlier
// candidate does not influence later ones. The first face that contains the projection and is
// reached mostly along n ends the search. If no face qualifies, point is left as it came.
void trim_node_snap(double* point, std::int32_t node, const double* n) {
    const double* coords = ptr(ip_node_coord);
    const double* normals = ptr(ip_node_norm);
    const double* v = xyz(normals, node);
    const double incoming[3] = {point[0], point[1], point[2]};
    // Largest natural coordinate accepted when the projection falls outside a face. It shrinks
    // with each such hit, so the face with the smallest overshoot supplies the fallback: after a
    // hit at 1.3, one at 1.4 is ignored.
    double bound = 1.55;
    for (std::int32_t j = at(ip_node_face_ptr, node); j < at(ip_node_face_ptr, node + 1); ++j) {
        const std::int32_t f = at(ip_node_face_list, j);
        const double* fn = &at(ip_face_norm, 3 * std::int64_t{f} - 2);
        // For unit vectors, drops faces whose normal is more than about 78 degrees from the
        // node's, which lie around a sharp edge, and faces whose normal is more than about 66
        // degrees from the line of n, along which n runs too flat to give a stable hit.
        if (vec_dot(v, fn) < 0.2 || std::abs(vec_dot(n, fn)) < 0.4) continue;
        std::int32_t nodes[kFaceNodesMax];
        face_shape_nodes(f, nodes);
        const std::int32_t kind = face_kind(f);
        const std::int32_t m = kFaceKindNodes[kind];
        double natural[3] = {0, 0, 0}, t = 0.0, distance = 0.0, shape[kFaceNodesMax];
        // Odd kinds are triangles. They are projected along the nodal normals; only quadrilaterals
        // follow n, starting from the zero coordinates set above.
        if (kind % 2 == 1)
            trim_tri_face_project(coords, incoming, normals, nodes, kind, natural, t, shape,
                                  distance);
        else
            trim_quad_face_project(coords, incoming, normals, n, nodes, kind, natural, t, shape, 1,
                                   distance);
        const double a1 = std::abs(natural[0]), a2 = std::abs(natural[1]);
        double candidate[3];
        face_point(coords, nodes, m, shape, candidate);
        double u[3] = {candidate[0] - incoming[0], candidate[1] - incoming[1],
                       candidate[2] - incoming[2]};
        unit(u);
        // The correction must run within about 73 degrees of the line of n; a more sideways move
        // would drag the point along the surface, so the incoming position is used instead.
        const bool steep = std::abs(vec_dot(u, n)) >= 0.3;
        if (a1 < 1.001 && a2 < 1.001) {
            if (steep) {
                std::copy_n(candidate, 3, point);
                return;
            }
            // Undoes any fallback taken from an earlier face but keeps searching, as a later face
            // may still give a hit along n.
            std::copy_n(incoming, 3, point);
        } else if (std::max(a1, a2) < bound) {
            bound = std::max(a1, a2);
            std::copy_n(steep ? candidate : incoming, 3, point);
        }
    }
}

namespace {

// The external faces around the given corners, each once.
std::vector<std::int32_t> corner_faces(const std::int32_t* corners, int count) {
    // Faces stay in the order they are found, which matters to the 40-node element: it takes the
    // first face that fits.
    std::vector<std::int32_t> faces;
    for (int c = 0; c < count; ++c)
        for (std::int32_t j = at(ip_node_face_ptr, corners[c]);
             j < at(ip_node_face_ptr, corners[c] + 1); ++j) {
            const std::int32_t f = at(ip_node_face_list, j);
            if (at(ip_face_ext, f) != 0 && std::find(faces.begin(), faces.end(), f) == faces.end())
                faces.push_back(f);
        }
    return faces;
}

// Projection of a point onto face f along the nodal normals: natural coordinates, offset,
// shape values and distance.
struct Projection {
    // The zeros are also the starting guess of the quadrilateral solver, the centre of the face
    // with no offset.
    double natural[3] = {0, 0, 0};
    double t = 0.0, distance = kTrimProjectionFailed;
    double shape[kFaceNodesMax] = {};
    std::int32_t nodes[kFaceNodesMax] = {};
    std::int32_t kind = 0;
};

Projection project_along_normals(std::int32_t f, const double* p) {
    Projection r;
    face_shape_nodes(f, r.nodes);
    r.kind = face_kind(f);
    const double* coords = ptr(ip_node_coord);
    const double* normals = ptr(ip_node_norm);
    if (r.kind % 2 == 1)
        trim_tri_face_project(coords, p, normals, r.nodes, r.kind, r.natural, r.t, r.shape,
                              r.distance);
    else
        trim_quad_face_project(coords, p, normals, nullptr, r.nodes, r.kind, r.natural, r.t,
                               r.shape, 0, r.distance);
    return r;
}

// Puts two nodes at the thirds between a and b, first being the one nearer a: ends at 0 and 3 give
// 1 and 2. Node numbers count from 1, and both ends must already be final.
void place_line(double (*x)[3], int a, int b, int first, int second) {
    for (int k = 0; k < 3; ++k) {
        x[first - 1][k] = (2.0 * x[a - 1][k] + x[b - 1][k]) / 3.0;
        x[second - 1][k] = (x[a - 1][k] + 2.0 * x[b - 1][k]) / 3.0;
    }
}

// Lines of the cubic hexahedron along each natural direction: (A, B, first inner, second inner).
constexpr int kHexcLines[3][16][4] = {
    {{1, 2, 9, 10},
     {16, 11, 49, 52},
     {15, 12, 50, 51},
     {4, 3, 14, 13},
     {25, 27, 41, 42},
     {33, 37, 57, 58},
     {36, 38, 60, 59},
     {31, 29, 45, 48},
     {26, 28, 44, 43},
     {34, 40, 61, 62},
     {35, 39, 64, 63},
     {32, 30, 46, 47},
     {5, 6, 17, 18},
     {24, 19, 53, 54},
     {23, 20, 56, 55},
     {8, 7, 22, 21}},
    {{1, 4, 16, 15},
     {9, 14, 49, 50},
     {10, 13, 52, 51},
     {2, 3, 11, 12},
     {25, 31, 33, 36},
     {41, 45, 57, 60},
     {42, 48, 58, 59},
     {27, 29, 37, 38},
     {26, 32, 34, 35},
     {44, 46, 61, 64},
     {43, 47, 62, 63},
     {28, 30, 40, 39},
     {5, 8, 24, 23},
     {17, 22, 53, 56},
     {18, 21, 54, 55},
     {6, 7, 19, 20}},
    {{1, 5, 25, 26},
     {9, 17, 41, 44},
     {10, 18, 42, 43},
     {2, 6, 27, 28},
     {16, 24, 33, 34},
     {49, 53, 57, 61},
     {52, 54, 58, 62},
     {11, 19, 37, 40},
     {15, 23, 36, 35},
     {50, 56, 60, 64},
     {51, 55, 59, 63},
     {12, 20, 38, 39},
     {4, 8, 31, 32},
     {14, 22, 45, 46},
     {13, 21, 48, 47},
     {3, 7, 29, 30}},
};

} // namespace

// Re-places the nodes of 64-node element e when at least one corner was projected. It picks a
// direction, straightens the element, pulls flagged external nodes onto the surrounding faces and
// then re-spaces the lines along the direction. The spacing comes last because it needs line ends
// that already lie on the surface.
void trim_hexc_nodes_place(std::int32_t e, const double* n) {
    constexpr int kNodes = 64;
    const std::int32_t* node = ptr(ip_hexc_node) + kNodes * static_cast<std::int64_t>(e - 1);
    bool moved = false;
    for (int c = 0; c < 8; ++c)
        moved = moved || at(ip_trim_iproj, node[c]) == 1;
    if (!moved) return;

    // The direction the element's node lines are re-spaced along.
    std::int32_t faces[6] = {0, 0, 0, 0, 0, 0}, count = 0;
    element_faces(e, kHexCubic, faces, count);
    const auto external = [&](int j) {
        return faces[j - 1] > 0 && at(ip_face_ext, faces[j - 1]) == 1;
    };
    int direction = 0;
    // Both opposite faces external means the element alone fills the thickness, so its lines
    // should run through it. Direction 3 joins corners 1-4 to corners 5-8 and is tried first.
    if (external(5) && external(6))
        direction = 3;
    else if (external(3) && external(4))
        direction = 2;
    else if (external(1) && external(2))
        direction = 1;
    else {
        const double* coords = ptr(ip_node_coord);
        const auto corner = [&](int c) { return xyz(coords, node[c - 1]); };
        const int sets[3][2][4] = {{{1, 4, 5, 8}, {2, 3, 6, 7}},
                                   {{1, 2, 5, 6}, {3, 4, 7, 8}},
                                   {{1, 2, 3, 4}, {5, 6, 7, 8}}};
        // Otherwise the axis best aligned with n is used. Subtracting the corner sums of opposite
        // faces gives four times the mean edge along that axis. Starting below zero accepts even a
        // perpendicular first axis, and the strict comparison leaves ties with the higher axis.
        double best = -1.0;
        for (int axis = 3; axis >= 1; --axis) {
            double a[3] = {0, 0, 0};
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 3; ++k)
                    a[k] += corner(sets[axis - 1][0][j])[k] - corner(sets[axis - 1][1][j])[k];
            unit(a);
            const double along = std::abs(vec_dot(a, n));
            if (along > best) {
                best = along;
                direction = axis;
            }
        }
    }

    double x[kNodes][3];
    // Reads all 64 nodes, so ip_trim_xproj must hold a position for unprojected nodes as well.
    for (int k = 0; k < kNodes; ++k)
        std::copy_n(&at(ip_trim_xproj, 3 * std::int64_t{node[k]} - 2), 3, x[k]);
    const std::vector<std::int32_t> around = corner_faces(node, 8);

    // Local copies indexed 1..64 for the straightening.
    std::int32_t local[kNodes], flags[kNodes];
    // The identity numbering lets the straightening address the local copy as if it were a node
    // array. Only projected corners are flagged here, so a flag found later on another node was
    // set by that call.
    for (int k = 0; k < kNodes; ++k) {
        local[k] = k + 1;
        flags[k] = k < 8 && at(ip_trim_iproj, node[k]) == 1 ? 1 : 0;
    }
    hexc_straighten_nodes(local, &x[0][0], flags);

    const double* coords = ptr(ip_node_coord);
    // Stops before nodes 57 to 64, which lie inside the element and have no face to be pulled to.
    for (int k = 0; k < 56; ++k) {
        if (flags[k] != 1 || at(ip_node_ext, node[k]) != 1) continue;
        const double* v = &at(ip_node_norm, 3 * std::int64_t{node[k]} - 2);
        double best = 1.0e9;
        for (const std::int32_t f : around) {
            const double* fn = &at(ip_face_norm, 3 * std::int64_t{f} - 2);
            // A node on a side face (normal across this one) does not lie on it: 0.2 as for
            // the corners, where a bare sign test let such nodes jump onto the face.
            if (vec_dot(v, fn) < 0.2 || std::abs(vec_dot(n, fn)) < 0.1) continue;
            const Projection r = project_along_normals(f, x[k]);
            // Triangles need all three coordinates within 0 to 1 and quadrilaterals two within -1
            // to 1, with a small margin so that a node on a shared edge is not lost between
            // neighbouring faces.
            const bool inside =
                r.kind % 2 == 1 ? std::min({r.natural[0], r.natural[1], r.natural[2]}) >= -0.01 &&
                                      std::max({r.natural[0], r.natural[1], r.natural[2]}) <= 1.01
                                : std::abs(r.natural[0]) < 1.001 && std::abs(r.natural[1]) < 1.001;
            if (!inside || !(r.distance < best)) continue;
            best = r.distance;
            face_point(coords, r.nodes, kFaceKindNodes[r.kind], r.shape, x[k]);
        }
    }

    // Within one direction no line ends on another line's inner node, so the order of the rows
    // does not matter and the ends keep their snapped positions. For {1, 2, 9, 10} with corners at
    // 0 and 6, node 9 goes to 2 and node 10 to 4. Unflagged inner nodes stay put.
    for (const auto& line : kHexcLines[direction - 1]) {
        const int a = line[0], b = line[1], first = line[2], second = line[3];
        for (int k = 0; k < 3; ++k) {
            if (flags[first - 1] == 1) x[first - 1][k] = (2.0 * x[a - 1][k] + x[b - 1][k]) / 3.0;
            if (flags[second - 1] == 1) x[second - 1][k] = (x[a - 1][k] + 2.0 * x[b - 1][k]) / 3.0;
        }
    }
    for (int k = 0; k < kNodes; ++k)
        std::copy_n(x[k], 3, &at(ip_trim_xproj, 3 * std::int64_t{node[k]} - 2));
}

// Does the same for the 40-node wedge with corner triangles 1-2-5 and 4-3-6. Here the edges with a
// moved corner, the quadrilateral faces touching one, both triangle centres and the interior line
// are placed directly, without a straightening call or a choice of direction.
void trim_pric_nodes_place(std::int32_t e, const double* n) {
    constexpr int kNodes = 40;
    const std::int32_t* node = ptr(ip_pric_node) + kNodes * static_cast<std::int64_t>(e - 1);
    bool corner_moved[6];
    bool any = false;
    for (int c = 0; c < 6; ++c) {
        corner_moved[c] = at(ip_trim_iproj, node[c]) == 1;
        any = any || corner_moved[c];
    }
    if (!any) return;
    double x[kNodes][3];
    for (int k = 0; k < kNodes; ++k)
        std::copy_n(&at(ip_trim_xproj, 3 * std::int64_t{node[k]} - 2), 3, x[k]);
    const std::vector<std::int32_t> around = corner_faces(node, 6);
    bool flag[kNodes] = {};
    for (int c = 0; c < 6; ++c)
        flag[c] = corner_moved[c];

    // The lines of step 2, as placed, so that they can be placed again after the snapping.
    struct Line {
        int a, b, first, second;
    };
    std::vector<Line> lines;
    constexpr int kEdges[9][4] = {{1, 2, 7, 8},   {1, 5, 17, 18}, {2, 5, 19, 20},
                                  {3, 4, 11, 12}, {3, 6, 21, 22}, {4, 6, 23, 24},
                                  {1, 4, 14, 13}, {5, 6, 15, 16}, {2, 3, 9, 10}};
    // One moved end is enough to re-space an edge; an edge with two unmoved ends keeps its stored,
    // possibly curved, nodes.
    for (const auto& edge : kEdges)
        if (corner_moved[edge[0] - 1] || corner_moved[edge[1] - 1])
            lines.push_back({edge[0], edge[1], edge[2], edge[3]});
    const auto any_of = [&](std::initializer_list<int> corners) {
        for (const int c : corners)
            if (corner_moved[c - 1]) return true;
        return false;
    };
    const auto centres = [&]() {
        // Nodes 37 and 38 are the means of the three corners of each triangle, so edge nodes have
        // no influence on them.
        for (int k = 0; k < 3; ++k) {
            x[36][k] = (x[0][k] + x[1][k] + x[4][k]) / 3.0;
            x[37][k] = (x[3][k] + x[2][k] + x[5][k]) / 3.0;
        }
    };
    // The face lines run from one triangle to the other and end on edge nodes: 7 and 12 sit on
    // edges 1-2 and 4-3. They must therefore follow the edges in the list.
    if (any_of({1, 2, 3, 4})) {
        lines.push_back({7, 12, 25, 26});
        lines.push_back({8, 11, 28, 27});
    }
    if (any_of({1, 4, 6, 5})) {
        lines.push_back({17, 23, 36, 35});
        lines.push_back({18, 24, 33, 34});
    }
    if (any_of({2, 3, 6, 5})) {
        lines.push_back({19, 21, 29, 30});
        lines.push_back({20, 22, 32, 31});
    }
    const Line interior{37, 38, 39, 40};
    // The edge lines first, then the centres, the face lines and the interior line.
    const auto place_all = [&]() {
        // The split relies on edge lines having inner nodes up to 24 and being added before the
        // face lines, which begin at 25. An edge line added later would be placed after face lines
        // that need it.
        std::size_t k = 0;
        for (; k < lines.size() && lines[k].first <= 24; ++k)
            place_line(x, lines[k].a, lines[k].b, lines[k].first, lines[k].second);
        centres();
        for (; k < lines.size(); ++k)
            place_line(x, lines[k].a, lines[k].b, lines[k].first, lines[k].second);
        place_line(x, interior.a, interior.b, interior.first, interior.second);
    };
    place_all();
    for (const Line& l : lines)
        flag[l.first - 1] = flag[l.second - 1] = true;
    flag[36] = flag[37] = flag[38] = flag[39] = true;

    const double* coords = ptr(ip_node_coord);
    // Nodes 39 and 40 are interior and are left out, although flagged.
    for (int k = 0; k < 38; ++k) {
        if (!flag[k] || at(ip_node_ext, node[k]) != 1) continue;
        const double* v = &at(ip_node_norm, 3 * std::int64_t{node[k]} - 2);
        for (const std::int32_t f : around) {
            const double* fn = &at(ip_face_norm, 3 * std::int64_t{f} - 2);
            if (vec_dot(v, fn) < 0.2 || std::abs(vec_dot(n, fn)) < 0.5) continue;
            const Projection r = project_along_normals(f, x[k]);
            if (!(std::abs(r.natural[0]) < 1.001 && std::abs(r.natural[1]) < 1.001)) continue;
            // Rejects a face too far away for its size: with an area of 4 the offset must stay
            // below 1.2.
            if (!(std::abs(r.t) < 0.6 * std::sqrt(at(ip_face_area, f)))) continue;
            double q[3];
            face_point(coords, r.nodes, kFaceKindNodes[r.kind], r.shape, q);
            double u[3] = {q[0] - x[k][0], q[1] - x[k][1], q[2] - x[k][2]};
            unit(u);
            // The pull must run within 60 degrees of the line of n, stricter than for a single
            // point.
            if (!(std::abs(vec_dot(u, n)) > 0.5)) continue;
            std::copy_n(q, 3, x[k]);
            break;
        }
    }
    // Corners may have been pulled onto a face, so the nodes derived from them are placed again;
    // otherwise they would no longer sit at the thirds of their lines.
    place_all();
    // Positions are stored by model node, so an element handled later that shares these nodes
    // starts from them.
    for (int k = 0; k < kNodes; ++k)
        std::copy_n(x[k], 3, &at(ip_trim_xproj, 3 * std::int64_t{node[k]} - 2));
}

} // namespace tervane
