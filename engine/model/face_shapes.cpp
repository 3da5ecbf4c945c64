/*
 * Gives the face shape functions their double-precision entry points and adds the weights that
 * share a face quantity among its nodes. Values and derivatives are forwarded to the shape body's
 * routines; the weights are worked out here, as separate polynomials for the higher kinds, because
 * Lagrange shape functions turn negative on parts of a face. The quadrilateral weights are
 * products of one-dimensional functions, placed by the same position tables as the shape
 * functions, and those tables are checked at compile time.
 */
#include "model/face_shapes.hpp"

#include "model/face_shapes_body.hpp"

#include <algorithm>

namespace tervane {
namespace {

using face_shape_body::quad_eval;
using face_shape_body::quad_kind;
using face_shape_body::tri_kind;

// The packed node positions against the node order (corners, edge nodes, interior nodes).
constexpr bool packed_positions_hold() {
    // Each pair indexes the one-dimensional positions along xi and eta: 0, 1, 2 stand for -1, 0,
    // 1. The sixth entry {2, 1} is thus the edge node at (1, 0).
    constexpr int q9[9][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 0}, {2, 1}, {1, 2}, {0, 1}, {1, 1}};
    constexpr int q16[16][2] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {1, 0}, {2, 0}, {3, 1}, {3, 2},
                                {2, 3}, {1, 3}, {0, 2}, {0, 1}, {1, 1}, {2, 1}, {2, 2}, {1, 2}};
    // One loop serves both tables; k < 9 is tested first so that the nine-node table is not read
    // past its end.
    for (int k = 0; k < 16; ++k)
        for (int a = 0; a < 2; ++a)
            if (quad16_pos(k, a) != q16[k][a] || (k < 9 && quad9_pos(k, a) != q9[k][a]))
                return false;
    return true;
}
static_assert(packed_positions_hold(), "quadrilateral node positions");

} // namespace

void tri_face_shape(double* n, double* dn, double* point, std::int32_t kind) {
    face_shape_body::tri_shape(n, dn, point, kind);
}

void quad_face_shape(double* n, double* dn, const double* point, std::int32_t kind) {
    face_shape_body::quad_shape(n, dn, point, kind);
}

void tri_face_values(double* n, const double* point, std::int32_t kind) {
    face_shape_body::tri_values(n, point, kind);
}

void quad_face_values(double* n, const double* point, std::int32_t kind) {
    face_shape_body::quad_values(n, point, kind);
}

void face_shape_values(const double* point, std::int32_t kind, double* n) {
    if (kind % 2 == 1)
        tri_face_values(n, point, kind);
    else
        quad_face_values(n, point, kind);
}

void tri_face_weights(double* w, const double* point, std::int32_t kind) {
    // The third coordinate is taken as given, so the weights sum to 1 only if the caller's three
    // do.
    const double a = point[0], b = point[1], c = point[2];
    switch (tri_kind(kind)) {
    case 1:
        w[0] = a, w[1] = b, w[2] = c;
        return;
    case 3:
        // The edge weights come first because the corners give up half of each adjoining one,
        // which keeps the sum at a + b + c. At the centroid each edge gets 1/9 and each corner
        // 2/9.
        w[3] = a * b, w[4] = b * c, w[5] = c * a;
        w[0] = a - (w[3] + w[5]) / 2;
        w[1] = b - (w[3] + w[4]) / 2;
        w[2] = c - (w[4] + w[5]) / 2;
        return;
    default:
        // The terms add up to (a + b + c) squared when the coordinates sum to 1. At the centroid
        // the corners get 1/9 each, the edge nodes 2/27 and the interior node 2/9.
        w[0] = a * a, w[1] = b * b, w[2] = c * c;
        w[3] = 2 * a * a * b, w[4] = 2 * a * b * b;
        w[5] = 2 * b * b * c, w[6] = 2 * b * c * c;
        w[7] = 2 * c * c * a, w[8] = 2 * a * a * c;
        w[9] = 6 * a * b * c;
    }
}

void quad_face_weights(double* w, const double* point, std::int32_t kind) {
    const double xi = point[0], eta = point[1];
    switch (quad_kind(kind)) {
    // The bilinear shape functions are already non-negative on the face and sum to 1.
    case 2:
        quad_eval(w, nullptr, xi, eta, 2);
        return;
    case 4: {
        auto u = [](double t, double* f) {
            // Non-negative for t in [-1, 1] with sum 1: t = 0 gives 3/8, 1/4, 3/8 and t = 1 gives
            // 0, 0, 1. The point is not clamped, and beyond the face f[1] goes negative.
            f[0] = (t * t - 4 * t + 3) / 8;
            f[1] = (1 - t * t) / 4;
            f[2] = (t * t + 4 * t + 3) / 8;
        };
        double fx[3], fy[3];
        u(xi, fx);
        u(eta, fy);
        for (int k = 0; k < 9; ++k)
            w[k] = fx[quad9_pos(k, 0)] * fy[quad9_pos(k, 1)];
        return;
    }
    default: {
        auto s = [](double t, double* f) {
            // The outer pair sums to (1 + t * t) / 2 and the inner pair to (1 - t * t) / 2,
            // together 1; at t = 0 all four are 1/4. Products over both axes therefore sum to 1 as
            // well.
            f[0] = (1 - t) * (1 - t) / 4;
            f[1] = (1 - t) * (1 - t) * (1 + t) / 4;
            f[2] = (1 + t) * (1 + t) * (1 - t) / 4;
            f[3] = (1 + t) * (1 + t) / 4;
        };
        double fx[4], fy[4];
        s(xi, fx);
        s(eta, fy);
        for (int k = 0; k < 16; ++k)
            w[k] = fx[quad16_pos(k, 0)] * fy[quad16_pos(k, 1)];
    }
    }
}

void face_shape_weights(const double* point, std::int32_t kind, double* w) {
    if (kind % 2 == 1)
        tri_face_weights(w, point, kind);
    else
        quad_face_weights(w, point, kind);
}

} // namespace tervane
