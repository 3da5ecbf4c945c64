#pragma once
// Shape functions of element faces by FaceKind: 1 three-node and 3 six-node triangles, 5
// ten-node triangle (area coordinates a, b, c = 1 - a - b), 2 four-node, 4 nine-node and 6
// sixteen-node quadrilaterals (xi, eta in [-1, 1]). Face-local node order: corners, then the
// edge nodes edge by edge, then the interior nodes. Pure functions of a point; no model data.
//
// Derivatives: triangles 20 reals, dN/da of nodes 1..10 at [0..9] and dN/db at [10..19];
// quadrilaterals 32 reals, dN/dxi at [0..15] and dN/deta at [16..31]. Places beyond the
// kind's nodes are left untouched. Triangle routines treat any kind other than 1 and 3 as 5,
// quadrilateral routines any kind other than 2 and 4 as 6.

#include "core/device_callable.hpp"

#include <algorithm>
#include <cstdint>

namespace tervane {

// Corner signs (xi, eta) of the four-node quadrilateral.
inline constexpr double kQuad4Sign[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

// ---- values in any real type, host and device callable (T = double on the host paths, float
// in the device contact points; one set of expressions for both).

// One-dimensional positions of the nine- and sixteen-node quadrilateral's node k along axis a
// (index into the 1-D functions). Tables at namespace scope: a table local to the functions was
// built anew on the stack at every call.
TV_TABLE(std::int8_t, kQuad9Position, [9][2],
         {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 0}, {2, 1}, {1, 2}, {0, 1}, {1, 1}});
TV_TABLE(std::int8_t, kQuad16Position, [16][2],
         {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {1, 0}, {2, 0}, {3, 1}, {3, 2},
          {2, 3}, {1, 3}, {0, 2}, {0, 1}, {1, 1}, {2, 1}, {2, 2}, {1, 2}});
TV_HD inline int quad9_pos(int k, int a) {
    return TV_TABLE_READ(kQuad9Position)[k][a];
}
TV_HD inline int quad16_pos(int k, int a) {
    return TV_TABLE_READ(kQuad16Position)[k][a];
}

// Lagrange polynomials through -1, 0, 1 and through -1, -1/3, 1/3, 1.
template <class T> TV_HD inline void face_quadratic_1d(T t, T* f) {
    f[0] = t * (t - T(1)) / T(2);
    f[1] = T(1) - t * t;
    f[2] = t * (t + T(1)) / T(2);
}
template <class T> TV_HD inline void face_cubic_1d(T t, T* f) {
    const T t2 = t * t, t3 = t2 * t;
    f[0] = (T(-9) * t3 + T(9) * t2 + t - T(1)) / T(16);
    f[1] = T(9) * (T(3) * t3 - t2 - T(3) * t + T(1)) / T(16);
    f[2] = T(9) * (T(-3) * t3 - t2 + T(3) * t + T(1)) / T(16);
    f[3] = T(1) - f[0] - f[1] - f[2];
}

template <class T> TV_HD inline void face_cubic_1d_derivative(T t, T* g) {
    g[0] = (T(-27) * t * t + T(18) * t + T(1)) / T(16);
    g[1] = T(9) * (T(9) * t * t - T(2) * t - T(3)) / T(16);
    g[2] = T(9) * (T(-9) * t * t - T(2) * t + T(3)) / T(16);
    g[3] = -(g[0] + g[1] + g[2]);
}

// Triangle of kind 1, 3 or 5 (any other counts as 5) at area coordinates (a, b, c).
template <class T> TV_HD inline void tri_face_values_t(T* n, T a, T b, T c, std::int32_t kind) {
    if (kind == 1) {
        n[0] = a;
        n[1] = b;
        n[2] = c;
        return;
    }
    if (kind == 3) {
        n[3] = T(4) * a * b;
        n[4] = T(4) * b * c;
        n[5] = T(4) * c * a;
        n[0] = a - (n[3] + n[5]) / T(2);
        n[1] = b - (n[3] + n[4]) / T(2);
        n[2] = c - (n[4] + n[5]) / T(2);
        return;
    }
    const T h = T(4.5);
    n[0] = h * (a * a * a - a * a) + a;
    n[1] = h * (b * b * b - b * b) + b;
    n[2] = h * (c * c * c - c * c) + c;
    n[3] = h * a * b * (T(3) * a - T(1));
    n[4] = h * a * b * (T(3) * b - T(1));
    n[5] = h * b * c * (T(3) * b - T(1));
    n[6] = h * b * c * (T(3) * c - T(1));
    n[7] = h * c * a * (T(3) * c - T(1));
    n[8] = h * c * a * (T(3) * a - T(1));
    n[9] = T(27) * a * b * c;
}

// Quadrilateral of kind 2, 4 or 6 (any other counts as 6) at (xi, eta).
template <class T> TV_HD inline void quad_face_values_t(T* n, T xi, T eta, std::int32_t kind) {
    if (kind == 2) {
        // Corner signs as in kQuad4Sign.
        for (int k = 0; k < 4; ++k) {
            const T sx = k == 1 || k == 2 ? T(1) : T(-1), se = k >= 2 ? T(1) : T(-1);
            n[k] = (T(1) + sx * xi) * (T(1) + se * eta) / T(4);
        }
        return;
    }
    T fx[4], fy[4];
    if (kind == 4) {
        face_quadratic_1d(xi, fx);
        face_quadratic_1d(eta, fy);
        for (int k = 0; k < 9; ++k)
            n[k] = fx[quad9_pos(k, 0)] * fy[quad9_pos(k, 1)];
        return;
    }
    face_cubic_1d(xi, fx);
    face_cubic_1d(eta, fy);
    for (int k = 0; k < 16; ++k)
        n[k] = fx[quad16_pos(k, 0)] * fy[quad16_pos(k, 1)];
}

// Values of a face of kind 1..6 at its local coordinates (a, b) or (xi, eta).
template <class T> TV_HD inline void face_values_t(T* n, T u, T v, std::int32_t kind) {
    if (kind % 2 == 1)
        tri_face_values_t(n, u, v, T(1) - u - v, kind);
    else
        quad_face_values_t(n, u, v, kind);
}

// Derivatives of face_values_t by its two local coordinates (for a triangle: by a and by b with
// c = 1 - a - b), at [0..m) and [16..16 + m) for the kind's m nodes; host and device callable.
template <class T> TV_HD inline void face_derivatives_t(T* d, T u, T v, std::int32_t kind) {
    if (kind % 2 == 1) {
        const T a = u, b = v, c = T(1) - u - v;
        T da[10], db[10], dc[10];
        int m = 10;
        if (kind == 1) {
            m = 3;
            for (int k = 0; k < 3; ++k)
                da[k] = db[k] = dc[k] = T(0);
            da[0] = db[1] = dc[2] = T(1);
        } else if (kind == 3) {
            m = 6;
            for (int k = 0; k < 6; ++k)
                da[k] = db[k] = dc[k] = T(0);
            da[0] = T(4) * a - T(1);
            db[1] = T(4) * b - T(1);
            dc[2] = T(4) * c - T(1);
            da[3] = T(4) * b;
            db[3] = T(4) * a;
            db[4] = T(4) * c;
            dc[4] = T(4) * b;
            dc[5] = T(4) * a;
            da[5] = T(4) * c;
        } else {
            const T h = T(4.5);
            for (int k = 0; k < 10; ++k)
                da[k] = db[k] = dc[k] = T(0);
            da[0] = h * (T(3) * a * a - T(2) * a) + T(1);
            db[1] = h * (T(3) * b * b - T(2) * b) + T(1);
            dc[2] = h * (T(3) * c * c - T(2) * c) + T(1);
            da[3] = h * (T(6) * a * b - b);
            db[3] = h * (T(3) * a * a - a);
            da[4] = h * (T(3) * b * b - b);
            db[4] = h * (T(6) * a * b - a);
            db[5] = h * (T(6) * b * c - c);
            dc[5] = h * (T(3) * b * b - b);
            db[6] = h * (T(3) * c * c - c);
            dc[6] = h * (T(6) * b * c - b);
            dc[7] = h * (T(6) * c * a - a);
            da[7] = h * (T(3) * c * c - c);
            dc[8] = h * (T(3) * a * a - a);
            da[8] = h * (T(6) * c * a - c);
            da[9] = T(27) * b * c;
            db[9] = T(27) * a * c;
            dc[9] = T(27) * a * b;
        }
        for (int k = 0; k < m; ++k) {
            d[k] = da[k] - dc[k];
            d[16 + k] = db[k] - dc[k];
        }
        return;
    }
    if (kind == 2) {
        for (int k = 0; k < 4; ++k) {
            const T sx = k == 1 || k == 2 ? T(1) : T(-1), se = k >= 2 ? T(1) : T(-1);
            d[k] = sx * (T(1) + se * v) / T(4);
            d[16 + k] = se * (T(1) + sx * u) / T(4);
        }
        return;
    }
    T fx[4], fy[4], gx[4], gy[4];
    if (kind == 4) {
        face_quadratic_1d(u, fx);
        face_quadratic_1d(v, fy);
        gx[0] = u - T(0.5);
        gx[1] = T(-2) * u;
        gx[2] = u + T(0.5);
        gy[0] = v - T(0.5);
        gy[1] = T(-2) * v;
        gy[2] = v + T(0.5);
        for (int k = 0; k < 9; ++k) {
            d[k] = gx[quad9_pos(k, 0)] * fy[quad9_pos(k, 1)];
            d[16 + k] = fx[quad9_pos(k, 0)] * gy[quad9_pos(k, 1)];
        }
        return;
    }
    face_cubic_1d(u, fx);
    face_cubic_1d(v, fy);
    face_cubic_1d_derivative(u, gx);
    face_cubic_1d_derivative(v, gy);
    for (int k = 0; k < 16; ++k) {
        d[k] = gx[quad16_pos(k, 0)] * fy[quad16_pos(k, 1)];
        d[16 + k] = fx[quad16_pos(k, 0)] * gy[quad16_pos(k, 1)];
    }
}

// Values and derivatives of a triangle at (a, b); writes c = 1 - a - b into point[2]. The
// six-node triangle's derivatives are taken at the point clamped to the face.
void tri_face_shape(double* n, double* dn, double* point, std::int32_t kind);
// Values and derivatives of a quadrilateral at (xi, eta); the four-node quadrilateral's
// derivatives are taken at the point clamped to the face.
void quad_face_shape(double* n, double* dn, const double* point, std::int32_t kind);

// The four-node quadrilateral's derivatives alone (as quad_face_shape gives them), for the hot
// paths that need no values.
inline void quad4_face_derivatives(double* dn, const double* point) {
    const double cx = std::clamp(point[0], -1.0, 1.0), ce = std::clamp(point[1], -1.0, 1.0);
    for (int k = 0; k < 4; ++k) {
        const double sx = kQuad4Sign[k][0], se = kQuad4Sign[k][1];
        dn[k] = sx * (1 + se * ce) / 4.0;
        dn[16 + k] = se * (1 + sx * cx) / 4.0;
    }
}

// Values only, at (a, b, c) as given or (xi, eta).
void tri_face_values(double* n, const double* point, std::int32_t kind);
void quad_face_values(double* n, const double* point, std::int32_t kind);
void face_shape_values(const double* point, std::int32_t kind, double* n);

// Non-negative weights that sum to 1 on the face, by which a face quantity is shared among
// its nodes; the shape functions themselves for the linear kinds.
void tri_face_weights(double* w, const double* point, std::int32_t kind);
void quad_face_weights(double* w, const double* point, std::int32_t kind);
void face_shape_weights(const double* point, std::int32_t kind, double* w);

} // namespace tervane
