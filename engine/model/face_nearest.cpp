/*
 * Finds the nearest face by brute force, with unsigned straight-line distances. The list scan cuts
 * each face into one or two corner triangles, hands them to the triangle routine and keeps the
 * smallest result. The triangle routine sorts the point into a corner, edge or interior region
 * from six dot products, then measures to the foot it builds there. Face records, flags and
 * coordinates are read in place, and nothing is kept between calls.
 */
#include "model/face_nearest.hpp"

#include "core/named_arrays.hpp"
#include "core/vector_tensor.hpp"
#include "model/faces.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

double distance(const double* p, const double* q) {
    const double d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    return std::sqrt(vec_dot(d, d));
}

} // namespace

double point_triangle_distance(const double* p, const double* a, const double* b, const double* c) {
    // Closest point by the Voronoi regions of the corners, edges and the face.
    const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double ap[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    const double d1 = vec_dot(ab, ap), d2 = vec_dot(ac, ap);
    // The point lies behind a along both edges, so no other point of the triangle is nearer. The
    // tests at b and c below work the same way from their own corners.
    if (d1 <= 0.0 && d2 <= 0.0) return distance(p, a);
    const double bp[3] = {p[0] - b[0], p[1] - b[1], p[2] - b[2]};
    const double d3 = vec_dot(ab, bp), d4 = vec_dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3) return distance(p, b);
    const double cp[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
    const double d5 = vec_dot(ab, cp), d6 = vec_dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6) return distance(p, c);
    double q[3];
    // vc, vb and va are the unscaled weights of c, b and a at the point's foot in the plane; one
    // that is not positive puts the foot on or beyond the opposite edge. With a (0,0,0), b
    // (1,0,0), c (0,1,0) and p (0.5,-1,0), vc is -1 and v is 0.5, so the foot is (0.5,0,0) and the
    // distance 1.
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) {
        const double v = d1 / (d1 - d3);
        for (int k = 0; k < 3; ++k)
            q[k] = a[k] + v * ab[k];
        return distance(p, q);
    }
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) {
        const double w = d2 / (d2 - d6);
        for (int k = 0; k < 3; ++k)
            q[k] = a[k] + w * ac[k];
        return distance(p, q);
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0) {
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        for (int k = 0; k < 3; ++k)
            q[k] = b[k] + w * (c[k] - b[k]);
        return distance(p, q);
    }
    const double sum = va + vb + vc;
    if (sum == 0.0) {
        // Degenerate: the nearest of the three edges.
        double best = distance(p, a);
        for (const auto& [u, v] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) {
            const double e[3] = {v[0] - u[0], v[1] - u[1], v[2] - u[2]};
            const double l2 = vec_dot(e, e);
            const double up[3] = {p[0] - u[0], p[1] - u[1], p[2] - u[2]};
            // The clamp keeps the foot between the edge's ends; an edge of no length uses its
            // start u instead of dividing by zero.
            const double s = l2 > 0.0 ? std::clamp(vec_dot(up, e) / l2, 0.0, 1.0) : 0.0;
            for (int k = 0; k < 3; ++k)
                q[k] = u[k] + s * e[k];
            best = std::min(best, distance(p, q));
        }
        return best;
    }
    // The sum equals the squared length of ab x ac, so dividing by it gives the weights of b and
    // c; a takes the remainder.
    const double v = vb / sum, w = vc / sum;
    for (int k = 0; k < 3; ++k)
        q[k] = a[k] + v * ab[k] + w * ac[k];
    return distance(p, q);
}

std::int32_t face_list_nearest(const double* point, bool external_only, double& dist) {
    std::int32_t best = 1;
    // Set before the early return, so that dist is defined even for a model without faces.
    dist = 1.0e20;
    const std::int32_t faces = face_total;
    if (faces <= 0) return best;
    const std::int32_t* rec = ptr(ip_face_1);
    const std::int32_t* ext = external_only ? ptr(ip_face_ext) : nullptr;
    const double* x = ptr(ip_node_coord);
    for (std::int32_t f = 0; f < faces; ++f) {
        if (ext && ext[f] == 0) continue;
        // A record takes six integers, the corner nodes first. Nodes count from 1, so node 5
        // starts at x[12].
        const std::int32_t* c = rec + 6 * std::int64_t{f};
        const double* a = x + 3 * std::int64_t{c[0] - 1};
        const double* b = x + 3 * std::int64_t{c[1] - 1};
        const double* cc = x + 3 * std::int64_t{c[2] - 1};
        double d = point_triangle_distance(point, a, b, cc);
        // A fourth corner of 0, or one equal to the third, marks a triangle. Without the test, the
        // 0 would address memory before the coordinate array.
        if (c[3] != 0 && c[3] != c[2])
            d = std::min(d, point_triangle_distance(point, a, cc, x + 3 * std::int64_t{c[3] - 1}));
        // Strictly less, so of several equally near faces the one with the lowest index is
        // returned.
        if (d < dist) {
            dist = d;
            best = f + 1;
        }
    }
    return best;
}

} // namespace tervane
