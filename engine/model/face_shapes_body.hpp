/*
 * Evaluates shape functions and their local derivatives on triangular faces (kinds 1, 3, 5) and
 * quadrilateral faces (kinds 2, 4, 6). The shape routines give values and derivatives together,
 * the value routines give values alone, and both first narrow the kind so that an unknown one
 * falls to the cubic form. Derivatives fill two blocks of dn, the second starting at index 10 for
 * triangles and 16 for quadrilaterals. Triangles use three coordinates that sum to one; tri_shape
 * writes the third into the caller's point, and tri_values reads it from there.
 */
#pragma once
// The face shape routines of model/face_shapes.hpp as host and device callable bodies: the
// projection iteration (model/face_newton.hpp) calls them on both sides, the host entry points of
// face_shapes.cpp are their wrappers. Kinds and node orders as in face_shapes.hpp.

#include "core/device_callable.hpp"
#include "model/face_shapes.hpp"

#include <algorithm>
#include <cstdint>

namespace tervane::face_shape_body {

// Sign of corner k along axis a; k = 0 to 3 gives (-1, -1), (1, -1), (1, 1), (-1, 1), once around
// the square.
TV_HD inline double quad4_sign(int k, int a) {
    return a == 0 ? (k == 1 || k == 2 ? 1.0 : -1.0) : (k >= 2 ? 1.0 : -1.0);
}

TV_HD inline void quadratic_1d(double t, double* f, double* d) {
    face_quadratic_1d(t, f);
    // The slopes sum to zero because the three values sum to one; at t = 0.5 they are 0, -1 and 1.
    if (d) {
        d[0] = t - 0.5;
        d[1] = -2.0 * t;
        d[2] = t + 0.5;
    }
}

TV_HD inline void cubic_1d(double t, double* f, double* d) {
    face_cubic_1d(t, f);
    const double t2 = t * t;
    if (d) {
        d[0] = (-27.0 * t2 + 18.0 * t + 1.0) / 16.0;
        d[1] = 9.0 * (9.0 * t2 - 2.0 * t - 3.0) / 16.0;
        d[2] = 9.0 * (-9.0 * t2 - 2.0 * t + 3.0) / 16.0;
        // The four values sum to one, so the last slope is minus the sum of the others, which must
        // be set before it.
        d[3] = -(d[0] + d[1] + d[2]);
    }
}

// Values (and with dn, derivatives at the same point) of a quadrilateral of kind 2, 4 or 6.
TV_HD inline void quad_eval(double* n, double* dn, double xi, double eta, std::int32_t kind) {
    if (kind == 2) {
        for (int k = 0; k < 4; ++k) {
            const double s0 = quad4_sign(k, 0), s1 = quad4_sign(k, 1);
            if (n) n[k] = (1 + s0 * xi) * (1 + s1 * eta) / 4.0;
            // Either output may be null, which lets a caller ask for values or derivatives alone.
            if (dn) {
                dn[k] = s0 * (1 + s1 * eta) / 4.0;
                dn[16 + k] = s1 * (1 + s0 * xi) / 4.0;
            }
        }
        return;
    }
    double fx[4], fy[4], dx[4], dy[4];
    if (kind == 4) {
        quadratic_1d(xi, fx, dx);
        quadratic_1d(eta, fy, dy);
        for (int k = 0; k < 9; ++k) {
            // Each node function is a product of one function in xi and one in eta; the position
            // tables turn the face's node order into that pair of indices.
            const int i = quad9_pos(k, 0), j = quad9_pos(k, 1);
            if (n) n[k] = fx[i] * fy[j];
            if (dn) {
                dn[k] = dx[i] * fy[j];
                dn[16 + k] = fx[i] * dy[j];
            }
        }
        return;
    }
    cubic_1d(xi, fx, dx);
    cubic_1d(eta, fy, dy);
    for (int k = 0; k < 16; ++k) {
        const int i = quad16_pos(k, 0), j = quad16_pos(k, 1);
        if (n) n[k] = fx[i] * fy[j];
        if (dn) {
            dn[k] = dx[i] * fy[j];
            dn[16 + k] = fx[i] * dy[j];
        }
    }
}

// Slope of the cubic corner function l (3l - 1)(3l - 2) / 2; at l = 1 it is 5.5.
TV_HD inline double tri10_corner(double l) {
    return 13.5 * l * l - 9 * l + 1;
}

// Derivatives with respect to a and b (c = 1 - a - b) from the partials in a, b and c.
TV_HD inline void tri_derivatives(double* dn, double a, double b, double c, std::int32_t kind) {
    // The zeros matter: a node function that does not depend on a coordinate leaves its partial
    // unset, yet the loop at the end reads it.
    double pa[10] = {}, pb[10] = {}, pc[10] = {};
    int count = 0;
    if (kind == 1) {
        count = 3;
        pa[0] = 1;
        pb[1] = 1;
        pc[2] = 1;
    } else if (kind == 3) {
        count = 6;
        pa[0] = 4 * a - 1;
        pb[1] = 4 * b - 1;
        pc[2] = 4 * c - 1;
        pa[3] = 4 * b, pb[3] = 4 * a;
        pb[4] = 4 * c, pc[4] = 4 * b;
        pc[5] = 4 * a, pa[5] = 4 * c;
    } else {
        count = 10;
        pa[0] = tri10_corner(a);
        pb[1] = tri10_corner(b);
        pc[2] = tri10_corner(c);
        pa[3] = 4.5 * (6 * a * b - b), pb[3] = 4.5 * (3 * a * a - a);
        pa[4] = 4.5 * (3 * b * b - b), pb[4] = 4.5 * (6 * a * b - a);
        pb[5] = 4.5 * (6 * b * c - c), pc[5] = 4.5 * (3 * b * b - b);
        pb[6] = 4.5 * (3 * c * c - c), pc[6] = 4.5 * (6 * b * c - b);
        pc[7] = 4.5 * (6 * c * a - a), pa[7] = 4.5 * (3 * c * c - c);
        pc[8] = 4.5 * (3 * a * a - a), pa[8] = 4.5 * (6 * c * a - c);
        pa[9] = 27 * b * c, pb[9] = 27 * a * c, pc[9] = 27 * a * b;
    }
    for (int k = 0; k < count; ++k) {
        // Raising a or b by one lowers c by one, hence the subtraction: for the linear corner c
        // both derivatives come out as -1.
        dn[k] = pa[k] - pc[k];
        dn[10 + k] = pb[k] - pc[k];
    }
}

TV_HD inline std::int32_t tri_kind(std::int32_t kind) {
    return kind == 1 || kind == 3 ? kind : 5;
}
TV_HD inline std::int32_t quad_kind(std::int32_t kind) {
    return kind == 2 || kind == 4 ? kind : 6;
}

TV_HD inline void tri_shape(double* n, double* dn, double* point, std::int32_t kind) {
    kind = tri_kind(kind);
    const double a = point[0], b = point[1];
    const double c = 1.0 - a - b;
    point[2] = c;
    if (kind == 1) {
        // The linear triangle's derivatives are constants.
        n[0] = a, n[1] = b, n[2] = c;
        dn[0] = 1.0, dn[1] = 0.0, dn[2] = -1.0;
        dn[10] = 0.0, dn[11] = 1.0, dn[12] = -1.0;
        return;
    }
    tri_face_values_t(n, a, b, c, kind);
    if (kind == 3) {
        // Derivatives at the point brought back onto the face.
        double ca = std::clamp(a, 0.0, 1.0), cb = std::clamp(b, 0.0, 1.0),
               cc = std::clamp(c, 0.0, 1.0);
        // Clamping coordinates that sum to one cannot bring their sum below one, so the division
        // is defined. The point (0.7, 0.6, -0.3) becomes (0.7, 0.6, 0) / 1.3, about (0.538, 0.462,
        // 0), while the values above still belong to the unmoved point.
        const double sum = ca + cb + cc;
        tri_derivatives(dn, ca / sum, cb / sum, cc / sum, kind);
        return;
    }
    tri_derivatives(dn, a, b, c, kind);
}

// Derivatives of the bilinear face at the point clamped to the square; quad_eval does not clamp,
// so the two differ outside it.
TV_HD inline void quad4_derivatives(double* dn, const double* point) {
    const double cx = std::clamp(point[0], -1.0, 1.0), ce = std::clamp(point[1], -1.0, 1.0);
    for (int k = 0; k < 4; ++k) {
        const double sx = quad4_sign(k, 0), se = quad4_sign(k, 1);
        dn[k] = sx * (1 + se * ce) / 4.0;
        dn[16 + k] = se * (1 + sx * cx) / 4.0;
    }
}

TV_HD inline void quad_shape(double* n, double* dn, const double* point, std::int32_t kind) {
    kind = quad_kind(kind);
    if (kind == 2) {
        const double xi = point[0], eta = point[1];
        for (int k = 0; k < 4; ++k)
            n[k] = (1 + quad4_sign(k, 0) * xi) * (1 + quad4_sign(k, 1) * eta) / 4.0;
        quad4_derivatives(dn, point);
        return;
    }
    quad_eval(n, nullptr, point[0], point[1], kind);
    quad_eval(nullptr, dn, point[0], point[1], kind);
}

// Needs all three coordinates in point, since unlike tri_shape it does not derive the third from
// the first two.
TV_HD inline void tri_values(double* n, const double* point, std::int32_t kind) {
    tri_face_values_t(n, point[0], point[1], point[2], tri_kind(kind));
}

TV_HD inline void quad_values(double* n, const double* point, std::int32_t kind) {
    quad_eval(n, nullptr, point[0], point[1], quad_kind(kind));
}

} // namespace tervane::face_shape_body
