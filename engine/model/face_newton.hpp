#pragma once
// The pieces of the damped Newton iteration that projects a point onto a curved face: the
// face's nodes, the nodes shifted off the face by the current distance, the residual
// R = sum N_j S_j - P, the tangents and the step (inverse of [T1 T2 n]) R. The projections of
// model/face_projection and of the *MERGE ties iterate with them; fixed arrays, no allocation.

#include "core/vector_tensor.hpp"
#include "model/faces.hpp"

#include <cmath>
#include <cstdint>

namespace tervane::face_newton {

struct Nodes {
    double x[kFaceNodesMax][3];
    double s[kFaceNodesMax][3]; // the nodes shifted by the current distance
    int count = 0;
};

inline void copy(Nodes& f, const double* coordinates, const std::int32_t* nodes, int count) {
    f.count = count;
    for (int j = 0; j < count; ++j) {
        const double* xn = coordinates + 3 * (static_cast<std::int64_t>(nodes[j]) - 1);
        for (int k = 0; k < 3; ++k)
            f.x[j][k] = xn[k];
    }
}

// Every node moved by d along one direction n.
inline void shift(Nodes& f, double d, const double* n) {
    for (int j = 0; j < f.count; ++j)
        for (int k = 0; k < 3; ++k)
            f.s[j][k] = f.x[j][k] + d * n[k];
}

// Node j moved by d along its own direction n[j].
inline void shift_each(Nodes& f, double d, const double (*n)[3]) {
    for (int j = 0; j < f.count; ++j)
        for (int k = 0; k < 3; ++k)
            f.s[j][k] = f.x[j][k] + d * n[j][k];
}

// R = sum N_j S_j - P.
inline void residual(const Nodes& f, const double* shape, const double* point, double* r) {
    for (int k = 0; k < 3; ++k)
        r[k] = -point[k];
    for (int j = 0; j < f.count; ++j)
        for (int k = 0; k < 3; ++k)
            r[k] += shape[j] * f.s[j][k];
}

// T1, T2 from the shifted nodes; the derivative columns start at dn and dn + stride.
inline void tangents(const Nodes& f, const double* dn, int stride, double* t1, double* t2) {
    for (int k = 0; k < 3; ++k)
        t1[k] = t2[k] = 0.0;
    for (int j = 0; j < f.count; ++j)
        for (int k = 0; k < 3; ++k) {
            t1[k] += dn[j] * f.s[j][k];
            t2[k] += dn[stride + j] * f.s[j][k];
        }
}

// The step (inverse of [T1 T2 n]) R; a singular matrix gives a zero step.
inline void newton_step(const double* t1, const double* t2, const double* n, const double* r,
                        double* out) {
    const double m[9] = {t1[0], t1[1], t1[2], t2[0], t2[1], t2[2], n[0], n[1], n[2]};
    double inverse[9], det = 0.0;
    mat3_inverse(m, inverse, det);
    vec_transform(r, out, inverse, 0);
}

inline double norm(const double* v) {
    return std::sqrt(vec_dot(v, v));
}

inline void unit(double* v) {
    double length = 0.0;
    vec_normalize(v, length);
}

inline void sub(const double* a, const double* b, double* c) {
    for (int k = 0; k < 3; ++k)
        c[k] = a[k] - b[k];
}

} // namespace tervane::face_newton
