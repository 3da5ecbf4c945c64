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

// Triangle steps from iteration 100, 200 and 300 on.
constexpr double kLateDamping[3] = {0.5, 0.1, 0.01};

// The face moves off along the nodal normals of its nodes (nn), and the distance's direction in
// the step is their interpolation at the foot. A quadrilateral whose nodal normals hardly agree
// with it, or whose iteration is slow, moves along its own normal instead (field off). The
// normals stay in the caller's array and the quality is copied out afterwards, so that the
// iteration's state can stay in registers.
struct NodalNormalOffset {
    const double (*nn)[3];
    int count;
    const double* slave; // the slave node's normal
    double quality;      // MergeProjection::quality as the iteration leaves it
    bool field = true;

    void start(const double* n) { quality = vec_dot(n, slave); }
    const double* column(const double* shape, const double* n, double* m) const {
        if (!field) return n;
        interpolate(shape, nn, count, m);
        unit(m);
        return m;
    }
    void shift(Nodes& f, double d, const double* n) const {
        if (field)
            shift_each(f, d, nn);
        else
            face_newton::shift(f, d, n);
    }
    void fold(double q) { quality = q; }
    void iteration(int l) {
        if (l >= 49) field = false; // a slow iteration goes on along the face normal
    }
};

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
    NodalNormalOffset offset{nn, count, slave_normal(in), out.quality};
    TriFoot foot;
    const TriEnd end =
        tri_iterate(f, in.point, shape_kind, kLateDamping, true, out.shape, offset, foot);
    out.quality = offset.quality;
    // A triangle without area has nothing to project onto.
    if (end == TriEnd::kNoArea) {
        out.distance = kMergeProjectionFailed;
        return;
    }
    for (int k = 0; k < 3; ++k) {
        out.heights[k] = foot.h[k];
        out.natural[k] = foot.l[k];
        out.normal[k] = foot.n[k];
    }
    if (end == TriEnd::kFailed) {
        out.distance = kMergeProjectionFailed;
        return;
    }
    out.distance = foot.d;
    if (end == TriEnd::kRejected) return;
    double m[3];
    interpolate(out.shape, nn, count, m);
    out.quality = vec_dot(m, foot.n);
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
    NodalNormalOffset offset{nn, count, ns, out.quality, q >= 0.1};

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

    const double* p = in.point;
    offset.shift(f, d, fn);
    residual(f, shape, p, r);
    const bool converged = quad_iterate(f, p, shape_kind, tolerance, bound, true, {0.1, 0.05, 59},
                                        a, d, fn, shape, dn, r, offset);
    out.quality = offset.quality;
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
