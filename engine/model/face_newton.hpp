#pragma once
// The damped Newton iteration that projects a point onto a curved face, and its pieces: the
// face's nodes, the nodes shifted off the face by the current distance, the residual
// R = sum N_j S_j - P, the tangents and the step (inverse of [T1 T2 n]) R. The projections of
// model/face_projection and of the *MERGE ties iterate with them, each with an Offset of its own
// that says how the face moves off by the distance (see tri_iterate); fixed arrays, no
// allocation.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "model/face_shapes_body.hpp"
#include "model/faces.hpp"

#include <algorithm>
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

// The same from a coordinate source: get(n, p) puts node n (from 1) into p.
template <class Coords>
TV_HD void copy_from(Nodes& f, const Coords& coords, const std::int32_t* nodes, int count) {
    f.count = count;
    for (int j = 0; j < count; ++j)
        coords.get(nodes[j], f.x[j]);
}

// Every node moved by d along one direction n.
TV_HD inline void shift(Nodes& f, double d, const double* n) {
    for (int j = 0; j < f.count; ++j)
        for (int k = 0; k < 3; ++k)
            f.s[j][k] = f.x[j][k] + d * n[k];
}

// Node j moved by d along its own direction n[j].
TV_HD inline void shift_each(Nodes& f, double d, const double (*n)[3]) {
    for (int j = 0; j < f.count; ++j)
        for (int k = 0; k < 3; ++k)
            f.s[j][k] = f.x[j][k] + d * n[j][k];
}

// R = sum N_j S_j - P.
TV_HD inline void residual(const Nodes& f, const double* shape, const double* point, double* r) {
    for (int k = 0; k < 3; ++k)
        r[k] = -point[k];
    for (int j = 0; j < f.count; ++j)
        for (int k = 0; k < 3; ++k)
            r[k] += shape[j] * f.s[j][k];
}

// T1, T2 from the shifted nodes; the derivative columns start at dn and dn + stride.
TV_HD inline void tangents(const Nodes& f, const double* dn, int stride, double* t1, double* t2) {
    for (int k = 0; k < 3; ++k)
        t1[k] = t2[k] = 0.0;
    for (int j = 0; j < f.count; ++j)
        for (int k = 0; k < 3; ++k) {
            t1[k] += dn[j] * f.s[j][k];
            t2[k] += dn[stride + j] * f.s[j][k];
        }
}

// The step (inverse of [T1 T2 n]) R; a singular matrix gives a zero step.
TV_HD inline void newton_step(const double* t1, const double* t2, const double* n, const double* r,
                        double* out) {
    const double m[9] = {t1[0], t1[1], t1[2], t2[0], t2[1], t2[2], n[0], n[1], n[2]};
    double inverse[9], det = 0.0;
    mat3_inverse(m, inverse, det);
    vec_transform(r, out, inverse, 0);
}

TV_HD inline double norm(const double* v) {
    return std::sqrt(vec_dot(v, v));
}

TV_HD inline void unit(double* v) {
    double length = 0.0;
    vec_normalize(v, length);
}

TV_HD inline void sub(const double* a, const double* b, double* c) {
    for (int k = 0; k < 3; ++k)
        c[k] = a[k] - b[k];
}

// The unit normal of the offset face, from the vectors a - b and c - e across it, dotted with n:
// negative where the offset face folds over.
TV_HD inline double fold_measure(const double* a, const double* b, const double* c, const double* e,
                           const double* n) {
    double u[3], v[3], m[3];
    sub(a, b, u);
    sub(c, e, v);
    vec_cross(u, v, m);
    unit(m);
    return vec_dot(m, n);
}

// How a triangle's iteration ended.
enum class TriEnd {
    kNoArea,    // the corners span no area: no normal, no heights
    kRejected,  // the flat-plane start lies too far off: l and d are that start
    kFailed,    // the iteration gave up: l is where it stopped
    kConverged, // l and d are the foot
};

// Where a triangle's iteration ended: area coordinates, distance, the unit normal of the offset
// face (the corners' plane until the first step) and the heights over the edges opposite
// corners 1, 2 and 3.
struct TriFoot {
    double l[3];
    double d;
    double n[3];
    double h[3];
};

// The iteration on a triangle of f, node values in shape (16 reals), from the foot on the
// corners' plane; late_damping scales the steps from iteration 100, 200 and 300 on, and it gives
// up after `iterations` steps (at most 400). Offset:
//   void start(const double* n)  the corners' unit normal, once, when the triangle has area;
//   const double* column(const double* shape, const double* n, double* m)
//                                the direction of the distance in the step: n, the face
//                                normal before the step, or one the offset fills into m;
//   void shift(Nodes& f, double d, const double* n)  f.s: the nodes offset by d (n: the
//                                face normal after the step);
//   void fold(double q)          the offset face's normal dotted with n after each shift (the
//                                iteration stops where it is negative).
template <class Offset>
TV_HD TriEnd tri_iterate(Nodes& f, const double* point, std::int32_t shape_kind,
                   const double* late_damping, bool distance_bound, double* shape, Offset& offset,
                   TriFoot& foot, int iterations = 400) {
    // Locals, not foot's members, so that the calls of the shape routines keep them in registers.
    double l[3], d = 0.0, n[3];
    const auto end = [&](TriEnd e) {
        for (int k = 0; k < 3; ++k) {
            foot.l[k] = l[k];
            foot.n[k] = n[k];
        }
        foot.d = d;
        return e;
    };
    double e12[3], e23[3], e31[3];
    sub(f.x[1], f.x[0], e12);
    sub(f.x[2], f.x[1], e23);
    sub(f.x[0], f.x[2], e31);
    vec_cross(e23, e31, n);
    const double area = 0.5 * norm(n);
    if (area == 0.0) return TriEnd::kNoArea;
    unit(n);
    offset.start(n);
    double m1[3], m2[3], m3[3];
    vec_cross(n, e23, m1);
    vec_cross(n, e31, m2);
    vec_cross(n, e12, m3);
    unit(m1);
    unit(m2);
    unit(m3);
    const double h1 = 2.0 * area / norm(e23);
    const double h2 = 2.0 * area / norm(e31);
    const double h3 = 2.0 * area / norm(e12);
    foot.h[0] = h1;
    foot.h[1] = h2;
    foot.h[2] = h3;

    double p1[3], p2[3];
    sub(point, f.x[0], p1);
    sub(point, f.x[1], p2);
    l[0] = 1.0 + vec_dot(m1, p1) / h1;
    l[1] = 1.0 + vec_dot(m2, p2) / h2;
    l[2] = 1.0 - l[0] - l[1];
    d = vec_dot(n, p1);
    const auto lmax = [&] { return std::max({l[0], l[1], l[2]}); };
    const auto lmin = [&] { return std::min({l[0], l[1], l[2]}); };
    if (lmax() > 1.5 || lmin() < -0.5 || std::abs(d) > std::max(h1, h2))
        return end(TriEnd::kRejected);

    const double hmax = std::max({h1, h2, h3});
    double dn[20], r[3];
    offset.shift(f, d, n);
    face_shape_body::tri_shape(shape, dn, l, shape_kind);
    residual(f, shape, point, r);
    for (int k = 0;;) {
        double t1[3], t2[3], m[3], step[3];
        tangents(f, dn, 10, t1, t2);
        newton_step(t1, t2, offset.column(shape, n, m), r, step);
        vec_cross(t1, t2, n);
        unit(n);
        const double w = std::sqrt(step[0] * step[0] + step[1] * step[1]);
        double scale = w > 0.5 ? 0.5 / w : 1.0;
        // Damped harder the longer the iteration wanders.
        if (k >= std::min(iterations, 400)) break;
        if (k >= 300)
            scale *= late_damping[2];
        else if (k >= 200)
            scale *= late_damping[1];
        else if (k >= 100)
            scale *= late_damping[0];
        l[0] -= scale * step[0];
        l[1] -= scale * step[1];
        l[2] = 1.0 - l[0] - l[1];
        d -= scale * step[2];
        if (lmax() > 1.5 || lmin() < -0.5 || (distance_bound && std::abs(d) > hmax)) break;
        ++k;
        offset.shift(f, d, n);
        const double q = fold_measure(f.s[2], f.s[1], f.s[0], f.s[2], n);
        offset.fold(q);
        if (q < 0.0) break; // the face folds over here
        face_shape_body::tri_shape(shape, dn, l, shape_kind);
        residual(f, shape, point, r);
        if (vec_dot(r, r) <= 1.0e-7 * area) return end(TriEnd::kConverged);
    }
    return end(TriEnd::kFailed);
}

// The step limits of a quadrilateral's iteration: the longest step in natural coordinates in
// the first 49 iterations and after them, how many steps may be cut to it before it gives up,
// how far out in natural coordinates it may wander and how many steps it takes at most.
struct QuadSteps {
    double early;
    double late;
    int cuts;
    double reach = 1.5;
    int most = 101;
};

// The iteration on a quadrilateral of f from a (xi, eta) and d, with f.s, shape, dn and r
// (= residual) made there by the caller; n receives the unit face normal at the end. It
// converges when |R|^2 <= tolerance after a step and gives up beyond steps.reach in natural
// coordinates, beyond bound in |d| (with distance_bound) or after steps.most steps. Offset as for
// tri_iterate (start unused), and also
//   void iteration(int l)        called with the step's number before the step is taken.
// Long steps refresh the derivatives; short ones keep them.
template <class Offset>
TV_HD bool quad_iterate(Nodes& f, const double* point, std::int32_t shape_kind, double tolerance,
                  double bound, bool distance_bound, const QuadSteps& steps, double* a, double& d,
                  double* n, double* shape, double* dn, double* r, Offset& offset) {
    int l = 0, limited = 0;
    for (;;) {
        if (vec_dot(r, r) <= tolerance && l != 0) return true;
        double t1[3], t2[3], m[3], step[3];
        tangents(f, dn, 16, t1, t2);
        vec_cross(t1, t2, n);
        unit(n);
        newton_step(t1, t2, offset.column(shape, n, m), r, step);
        const double w = std::sqrt(step[0] * step[0] + step[1] * step[1]);
        const double limit = l < 49 ? steps.early : steps.late;
        offset.iteration(l);
        double scale = 1.0;
        if (w > limit) {
            if (limited == steps.cuts) break;
            ++limited;
            scale = limit / w;
        }
        a[0] -= scale * step[0];
        a[1] -= scale * step[1];
        d -= scale * step[2];
        if (std::max(a[0], a[1]) > steps.reach || std::min(a[0], a[1]) < -steps.reach ||
            (distance_bound && std::abs(d) > bound))
            break;
        ++l;
        offset.shift(f, d, n);
        const double q = fold_measure(f.s[2], f.s[0], f.s[3], f.s[1], n);
        offset.fold(q);
        if (q < 0.0) break; // the face folds over here
        if (w > 0.05)
            face_shape_body::quad_shape(shape, dn, a, shape_kind);
        else
            face_shape_body::quad_values(shape, a, shape_kind);
        residual(f, shape, point, r);
        if (l >= steps.most) break;
    }
    return false;
}

} // namespace tervane::face_newton
