#pragma once
// The projection of a point onto one face (model/face_projection.hpp) over a coordinate source,
// host and device callable: the host entry points read the model's node array in place, a device
// its padded 4-byte positions. Coords::get(n, p) puts node n (from 1) into p.

#include "core/device_callable.hpp"
#include "model/face_newton.hpp"
#include "model/face_projection.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane::face_projection_body {

TV_HD inline int tri_node_count(std::int32_t kind) {
    return kind == 3 ? 6 : (kind == 5 ? 10 : 3);
}

TV_HD inline int quad_node_count(std::int32_t kind) {
    return kind == 4 ? 9 : (kind == 6 ? 16 : 4);
}

// The face moves off along its own normal, which is also the distance's direction in the step.
struct FaceNormalOffset {
    TV_HD void start(const double*) {}
    TV_HD const double* column(const double*, const double* n, double*) { return n; }
    TV_HD void shift(face_newton::Nodes& f, double d, const double* n) {
        face_newton::shift(f, d, n);
    }
    TV_HD void fold(double) {}
    TV_HD void iteration(int) {}
};

template <class Coords>
TV_HD void tri_project(const Coords& coords, const double* point, const std::int32_t* nodes,
                       std::int32_t kind, double* xi, double& distance, double& outside,
                       std::int32_t mode, const ProjectionLimits& limits) {
    using namespace face_newton;
    xi[0] = xi[1] = xi[2] = 1.0 / 3.0;
    distance = 0.0;
    outside = kProjectionFailed;
    Nodes f;
    copy_from(f, coords, nodes, tri_node_count(kind));
    // The shape routines read the kind as 1, 3 or 5; every other odd kind is the 3-node one.
    const std::int32_t shape_kind = f.count == 3 ? 1 : kind;
    FaceNormalOffset offset;
    TriFoot foot;
    double shape[16];
    const TriEnd end = tri_iterate(f, point, shape_kind, limits.late_damping, limits.distance_bound,
                                   shape, offset, foot);
    // A triangle without area has nothing to project onto.
    if (end == TriEnd::kNoArea) {
        distance = kProjectionFailed;
        return;
    }
    const double* l = foot.l;
    xi[0] = l[0];
    xi[1] = l[1];
    xi[2] = l[2];
    if (end == TriEnd::kFailed) {
        distance = kProjectionFailed;
        return;
    }
    distance = foot.d;
    if (end == TriEnd::kRejected) return;
    const double d = foot.d;
    if (mode == 1) {
        const double e = std::max({0.0, -l[0] * foot.h[0], -l[1] * foot.h[1], -l[2] * foot.h[2]});
        outside = std::sqrt(d * d + e * e);
    } else {
        outside = std::max(0.0, -std::min({l[0], l[1], l[2]}));
    }
}

template <class Coords>
TV_HD void quad_project(const Coords& coords, const double* point, const std::int32_t* nodes,
                        std::int32_t kind, double* xi, double& distance, double& outside,
                        std::int32_t mode, const ProjectionLimits& limits) {
    using namespace face_newton;
    outside = kProjectionFailed;
    distance = 0.0;
    xi[0] = xi[1] = xi[2] = 0.0;
    // A fourth corner that repeats the third comes as 0 from the face lists; the shape still
    // has that corner, on the third.
    std::int32_t corner[16];
    const int count = quad_node_count(kind);
    for (int j = 0; j < count; ++j)
        corner[j] = nodes[j];
    if (corner[3] == 0) corner[3] = corner[2];
    Nodes f;
    copy_from(f, coords, corner, count);
    const std::int32_t shape_kind = f.count == 4 ? 2 : kind;

    double a[2] = {0.0, 0.0};
    double shape[16], dn[32], r[3], n[3] = {0.0, 0.0, 0.0}, t1[3], t2[3];
    shift(f, 0.0, n); // unshifted: the distance is 0
    face_shape_body::quad_shape(shape, dn, a, shape_kind);
    tangents(f, dn, 16, t1, t2);
    vec_cross(t1, t2, n);
    unit(n);

    double c[3], g[3];
    for (int k = 0; k < 3; ++k) {
        c[k] = f.x[1][k] + f.x[2][k] - f.x[0][k] - f.x[3][k];
        g[k] = f.x[2][k] + f.x[3][k] - f.x[0][k] - f.x[1][k];
    }
    const double h_xi = 0.5 * norm(c);
    const double h_eta = 0.5 * norm(g);
    double diagonal_1[3], diagonal_2[3];
    sub(f.x[2], f.x[0], diagonal_1);
    sub(f.x[3], f.x[1], diagonal_2);
    const double tolerance = limits.diagonal_tolerance
                                 ? 2.5e-8 * norm(diagonal_1) * norm(diagonal_2)
                                 : 1.0e-7 * h_xi * h_eta;
    const double bound = std::sqrt(h_xi * h_eta);

    double d = 0.0;
    shift(f, d, n);
    face_shape_body::quad_values(shape, a, shape_kind);
    residual(f, shape, point, r);
    FaceNormalOffset offset;
    const bool converged =
        quad_iterate(f, point, shape_kind, tolerance, bound, limits.distance_bound, {0.5, 0.1, 9},
                     a, d, n, shape, dn, r, offset);
    xi[0] = a[0];
    xi[1] = a[1];
    xi[2] = 0.0;
    if (!converged) {
        distance = kProjectionFailed;
        return;
    }
    distance = d;
    const double j = std::max(0.0, std::abs(a[0]) - 1.0);
    const double k = std::max(0.0, std::abs(a[1]) - 1.0);
    if (mode == 1)
        outside = std::sqrt(d * d + (j * h_xi) * (j * h_xi) + (k * h_eta) * (k * h_eta));
    else
        outside = std::sqrt(j * j + k * k);
}

// Either by the face's kind: odd kinds are triangles.
template <class Coords>
TV_HD void project(const Coords& coords, const double* point, const std::int32_t* nodes,
                   std::int32_t kind, double* xi, double& distance, double& outside,
                   std::int32_t mode, const ProjectionLimits& limits) {
    if (kind > 0 && kind % 2 == 1)
        tri_project(coords, point, nodes, kind, xi, distance, outside, mode, limits);
    else
        quad_project(coords, point, nodes, kind, xi, distance, outside, mode, limits);
}

} // namespace tervane::face_projection_body
