#include "connectors/merge_projection.hpp"

#include "model/face_newton.hpp"
#include "model/face_shapes.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace face_newton;

// Nodal normals of the face's nodes.
void gather_normals(const MergeProjectionInput& in, int count, double (*n)[3]) {
    for (int j = 0; j < count; ++j) {
        const double* v = in.normals + 3 * (static_cast<std::int64_t>(in.nodes[j]) - 1);
        for (int k = 0; k < 3; ++k)
            n[j][k] = v[k];
    }
}

// sum N_j n_j over the face's nodes.
void interpolate(const double* shape, const double (*n)[3], int count, double* m) {
    m[0] = m[1] = m[2] = 0.0;
    for (int j = 0; j < count; ++j)
        for (int k = 0; k < 3; ++k)
            m[k] += shape[j] * n[j][k];
}

const double* slave_normal(const MergeProjectionInput& in) {
    return in.normals + 3 * (static_cast<std::int64_t>(in.slave) - 1);
}

} // namespace

void merge_project_tri(const MergeProjectionInput& in, MergeProjection& out) {
    const int count = in.kind == 3 ? 6 : (in.kind == 5 ? 10 : 3);
    const std::int32_t shape_kind = count == 3 ? 1 : in.kind;
    out.natural[0] = out.natural[1] = out.natural[2] = 1.0 / 3.0;
    out.distance = 0.0;
    Nodes f;
    copy(f, in.coordinates, in.nodes, count);
    double nn[kFaceNodesMax][3];
    gather_normals(in, count, nn);

    double e12[3], e23[3], e31[3], n[3];
    sub(f.x[1], f.x[0], e12);
    sub(f.x[2], f.x[1], e23);
    sub(f.x[0], f.x[2], e31);
    vec_cross(e23, e31, n);
    const double area = 0.5 * norm(n);
    // A triangle without area has no normal and no heights: nothing to project onto.
    if (area == 0.0) {
        out.distance = kMergeProjectionFailed;
        return;
    }
    unit(n);
    out.quality = vec_dot(n, slave_normal(in));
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
    out.heights[0] = h1;
    out.heights[1] = h2;
    out.heights[2] = h3;

    const double* p = in.point;
    double p1[3], p2[3];
    sub(p, f.x[0], p1);
    sub(p, f.x[1], p2);
    double l[3];
    l[0] = 1.0 + vec_dot(m1, p1) / h1;
    l[1] = 1.0 + vec_dot(m2, p2) / h2;
    l[2] = 1.0 - l[0] - l[1];
    double d = vec_dot(n, p1);
    for (int k = 0; k < 3; ++k) {
        out.natural[k] = l[k];
        out.normal[k] = n[k];
    }
    out.distance = d;
    const auto lmax = [&] { return std::max({l[0], l[1], l[2]}); };
    const auto lmin = [&] { return std::min({l[0], l[1], l[2]}); };
    if (lmax() > 1.5 || lmin() < -0.5 || std::abs(d) > std::max(h1, h2)) return;

    const double hmax = std::max({h1, h2, h3});
    double* shape = out.shape;
    double dn[20], r[3], m[3];
    shift_each(f, d, nn);
    tri_face_shape(shape, dn, l, shape_kind);
    residual(f, shape, p, r);

    bool converged = false;
    for (int k = 0;;) {
        double t1[3], t2[3], step[3];
        tangents(f, dn, 10, t1, t2);
        // The offset direction at the point is the interpolated nodal normal.
        interpolate(shape, nn, count, m);
        unit(m);
        newton_step(t1, t2, m, r, step);
        vec_cross(t1, t2, n);
        unit(n);
        const double w = std::sqrt(step[0] * step[0] + step[1] * step[1]);
        double scale = w > 0.5 ? 0.5 / w : 1.0;
        if (k >= 400) break;
        if (k >= 300)
            scale *= 0.01;
        else if (k >= 200)
            scale *= 0.1;
        else if (k >= 100)
            scale *= 0.5;
        l[0] -= scale * step[0];
        l[1] -= scale * step[1];
        l[2] = 1.0 - l[0] - l[1];
        d -= scale * step[2];
        if (lmax() > 1.5 || lmin() < -0.5 || std::abs(d) > hmax) break;
        ++k;
        shift_each(f, d, nn);
        double s32[3], s13[3], folded[3];
        sub(f.s[2], f.s[1], s32);
        sub(f.s[0], f.s[2], s13);
        vec_cross(s32, s13, folded);
        unit(folded);
        out.quality = vec_dot(folded, n);
        if (out.quality < 0.0) break; // the offset face folds over here
        tri_face_shape(shape, dn, l, shape_kind);
        residual(f, shape, p, r);
        if (vec_dot(r, r) <= 1.0e-7 * area) {
            converged = true;
            break;
        }
    }
    for (int k = 0; k < 3; ++k) {
        out.natural[k] = l[k];
        out.normal[k] = n[k];
    }
    if (!converged) {
        out.distance = kMergeProjectionFailed;
        return;
    }
    out.distance = d;
    interpolate(shape, nn, count, m);
    out.quality = vec_dot(m, n);
}

void merge_project_quad(const MergeProjectionInput& in, MergeProjection& out) {
    const int count = in.kind == 4 ? 9 : (in.kind == 6 ? 16 : 4);
    const std::int32_t shape_kind = count == 4 ? 2 : in.kind;
    Nodes f;
    copy(f, in.coordinates, in.nodes, count);
    double nn[kFaceNodesMax][3];
    gather_normals(in, count, nn);

    double q = 1.0;
    for (int c = 0; c < 4; ++c)
        q = std::min(q, vec_dot(in.face_normal, nn[c]));

    double a[2] = {out.natural[0], out.natural[1]};
    double d = out.distance;
    double* shape = out.shape;
    double dn[32], r[3], t1[3], t2[3], fn[3] = {0.0, 0.0, 0.0};
    const double zero[3] = {0.0, 0.0, 0.0};
    shift(f, 0.0, zero);
    quad_face_shape(shape, dn, a, shape_kind);
    tangents(f, dn, 16, t1, t2);
    vec_cross(t1, t2, fn);
    unit(fn);

    // Only nodal normals that point against the slave node's normal offset their node; the
    // others give way to the face normal.
    const double* ns = slave_normal(in);
    for (int j = 0; j < count; ++j)
        if (vec_dot(nn[j], ns) > -0.1)
            for (int k = 0; k < 3; ++k)
                nn[j][k] = fn[k];
    bool field = q >= 0.1;

    double c[3], g[3];
    for (int k = 0; k < 3; ++k) {
        c[k] = f.x[1][k] + f.x[2][k] - f.x[0][k] - f.x[3][k];
        g[k] = f.x[2][k] + f.x[3][k] - f.x[0][k] - f.x[1][k];
    }
    const double h_xi = 0.5 * norm(c);
    const double h_eta = 0.5 * norm(g);
    out.heights[0] = h_xi;
    out.heights[1] = h_eta;
    out.heights[2] = 0.0;
    const double tolerance = 1.0e-7 * in.face_area;
    const double bound = std::sqrt(in.face_area);

    const auto offset = [&] {
        if (field)
            shift_each(f, d, nn);
        else
            shift(f, d, fn);
    };
    const double* p = in.point;
    offset();
    residual(f, shape, p, r);
    int l = 0, limited = 0;
    bool converged = false;
    for (;;) {
        if (vec_dot(r, r) <= tolerance && l != 0) {
            converged = true;
            break;
        }
        tangents(f, dn, 16, t1, t2);
        vec_cross(t1, t2, fn);
        unit(fn);
        double column[3] = {fn[0], fn[1], fn[2]};
        if (field) {
            interpolate(shape, nn, count, column);
            unit(column);
        }
        double step[3];
        newton_step(t1, t2, column, r, step);
        const double w = std::sqrt(step[0] * step[0] + step[1] * step[1]);
        const double limit = l < 49 ? 0.1 : 0.05;
        if (l >= 49) field = false; // a slow iteration goes on along the face normal
        double scale = 1.0;
        if (w > limit) {
            if (limited == 59) break;
            ++limited;
            scale = limit / w;
        }
        a[0] -= scale * step[0];
        a[1] -= scale * step[1];
        d -= scale * step[2];
        if (std::max(a[0], a[1]) > 1.5 || std::min(a[0], a[1]) < -1.5 || std::abs(d) > bound) break;
        offset();
        double s31[3], s42[3], folded[3];
        sub(f.s[2], f.s[0], s31);
        sub(f.s[3], f.s[1], s42);
        vec_cross(s31, s42, folded);
        unit(folded);
        out.quality = vec_dot(folded, fn);
        if (out.quality < 0.0) break; // the offset face folds over here
        // Short steps keep the last derivatives.
        if (w <= 0.05)
            quad_face_values(shape, a, shape_kind);
        else
            quad_face_shape(shape, dn, a, shape_kind);
        residual(f, shape, p, r);
        if (++l >= 101) break;
    }
    out.natural[0] = a[0];
    out.natural[1] = a[1];
    out.natural[2] = 0.0;
    for (int k = 0; k < 3; ++k)
        out.normal[k] = fn[k];
    if (!converged) {
        out.distance = kMergeProjectionFailed;
        return;
    }
    out.distance = d;
    if (fn[0] == 0.0 && fn[1] == 0.0 && fn[2] == 0.0) {
        quad_face_shape(shape, dn, a, shape_kind);
        tangents(f, dn, 16, t1, t2);
        vec_cross(t1, t2, fn);
        unit(fn);
        for (int k = 0; k < 3; ++k)
            out.normal[k] = fn[k];
    }
    // Agreement of the face normal with the direction from the unshifted foot to the node.
    double e[3] = {p[0], p[1], p[2]};
    for (int j = 0; j < count; ++j)
        for (int k = 0; k < 3; ++k)
            e[k] -= shape[j] * f.x[j][k];
    unit(e);
    out.quality = vec_dot(fn, e);
}

namespace {

// Largest sum of |l_i| of the 1-D Lagrange polynomials of the quadrilateral kinds over
// [-a, a], a >= 1: inside [-1, 1] their Lebesgue constants (1, 1.25, 1.6311 for the linear,
// quadratic and cubic nodes, rounded up), beyond it the sum at a, which only grows there.
double lebesgue_1d(std::int32_t kind, double a) {
    if (kind == 4) return std::max(1.25, 2.0 * a * a - 1.0);
    if (kind == 6) {
        constexpr double nodes[4] = {-1.0, -1.0 / 3.0, 1.0 / 3.0, 1.0};
        double sum = 0.0;
        for (int i = 0; i < 4; ++i) {
            double l = 1.0;
            for (int j = 0; j < 4; ++j)
                if (j != i) l *= (a - nodes[j]) / (nodes[i] - nodes[j]);
            sum += std::abs(l);
        }
        return std::max(1.632, sum);
    }
    return a;
}

} // namespace

bool merge_projection_possible(const MergeProjectionInput& in) {
    const bool triangle = in.kind % 2 == 1 && in.kind <= 5;
    const int count = triangle ? (in.kind == 3 ? 6 : (in.kind == 5 ? 10 : 3))
                               : (in.kind == 4 ? 9 : (in.kind == 6 ? 16 : 4));
    Nodes f;
    copy(f, in.coordinates, in.nodes, count);
    // sum |N| over the natural coordinates an accepted foot can have, and the residual area.
    double sum = 0.0, area = 0.0;
    if (triangle) {
        // Area coordinates within 0.005 of the triangle: 1 + 2 x 0.01 for the linear one, the
        // quadratic and cubic triangles' Lebesgue constants (5/3 and 2.2698) rounded up.
        sum = in.kind == 3 ? 1.70 : (in.kind == 5 ? 2.30 : 1.02);
        double e23[3], e31[3], n[3];
        sub(f.x[2], f.x[1], e23);
        sub(f.x[0], f.x[2], e31);
        vec_cross(e23, e31, n);
        area = 0.5 * norm(n);
    } else {
        // Beyond an edge by at most 2 t / h in natural coordinates, and never beyond 1.5.
        double c[3], g[3];
        for (int k = 0; k < 3; ++k) {
            c[k] = f.x[1][k] + f.x[2][k] - f.x[0][k] - f.x[3][k];
            g[k] = f.x[2][k] + f.x[3][k] - f.x[0][k] - f.x[1][k];
        }
        const double h = 0.5 * std::min(norm(c), norm(g));
        const double a = h > 0.0 ? std::min(1.5, 1.0 + 2.0 * in.tolerance / h) : 1.5;
        const double l = lebesgue_1d(in.kind, a);
        sum = l * l;
        area = in.face_area;
    }
    const double residual = std::sqrt(1.0e-7 * std::max(area, 0.0));
    for (int k = 0; k < 3; ++k) {
        double lo = f.x[0][k], hi = lo;
        for (int j = 1; j < count; ++j) {
            lo = std::min(lo, f.x[j][k]);
            hi = std::max(hi, f.x[j][k]);
        }
        // A little more for the rounding of the iteration's arithmetic.
        const double margin = 0.5 * (sum - 1.0) * (hi - lo) + in.tolerance * sum + residual +
                              1.0e-9 * (hi - lo + std::abs(lo) + std::abs(hi));
        if (!(in.point[k] >= lo - margin && in.point[k] <= hi + margin)) return false;
    }
    return true;
}

void merge_project_node(const MergeProjectionInput& in, MergeProjection& out) {
    out.quality = 1.0;
    if (in.kind % 2 == 1 && in.kind <= 5) {
        merge_project_tri(in, out);
        const double* l = out.natural;
        const double* h = out.heights;
        const double under = std::max(0.0, -std::min({l[0], l[1], l[2]}));
        const double over = std::max(0.0, std::max({l[0], l[1], l[2]}) - 1.0);
        if (std::max(under, over) < 0.005 && std::abs(out.distance) < in.tolerance)
            out.accepted = 1;
        out.outside = std::max({0.0, -l[0] * h[0], -l[1] * h[1], -l[2] * h[2], (l[0] - 1.0) * h[0],
                                (l[1] - 1.0) * h[1], (l[2] - 1.0) * h[2]});
        return;
    }
    merge_project_quad(in, out);
    const double e = std::abs(out.natural[0]), g = std::abs(out.natural[1]);
    double f0 = std::abs(out.distance);
    if (e > 1.0) f0 = std::max(f0, (0.5 * e - 0.5) * out.heights[0]);
    if (g > 1.0) f0 = std::max(f0, (0.5 * g - 0.5) * out.heights[1]);
    if (f0 < in.tolerance) out.accepted = 1;
    out.outside = std::max(std::max(e - 1.0, 0.0) * 0.5 * out.heights[0],
                           std::max(g - 1.0, 0.0) * 0.5 * out.heights[1]);
}

} // namespace tervane
