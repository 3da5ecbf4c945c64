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

#include <algorithm>
#include <cstdint>

namespace tervane {

// Values and derivatives of a triangle at (a, b); writes c = 1 - a - b into point[2]. The
// six-node triangle's derivatives are taken at the point clamped to the face.
void tri_face_shape(double* n, double* dn, double* point, std::int32_t kind);
// Values and derivatives of a quadrilateral at (xi, eta); the four-node quadrilateral's
// derivatives are taken at the point clamped to the face.
void quad_face_shape(double* n, double* dn, const double* point, std::int32_t kind);

// Corner signs (xi, eta) of the four-node quadrilateral.
inline constexpr double kQuad4Sign[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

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
