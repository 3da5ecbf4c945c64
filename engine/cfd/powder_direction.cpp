#include "cfd/powder_burn.hpp"

#include "cfd/powder_records.hpp"

#include "core/named_arrays.hpp"
#include "model/feature_counts.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using powder::NodeArrays;

// 0.01 as a single-precision constant, as the sliver marks compare it.
constexpr double kSliverRatio = static_cast<double>(0.01f);

double dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
void cross(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}
double norm(const double* a) {
    return std::sqrt(dot(a, a));
}
void normalize(double* a) {
    const double l = norm(a);
    if (l > 0.0)
        for (int i = 0; i < 3; ++i)
            a[i] /= l;
}

void sliver_mark(const NodeArrays& v, std::int32_t n) {
    const std::int32_t j0 = v.first(n), j1 = v.end(n);
    double amax = 0.0;
    for (std::int32_t j = j0; j < j1; ++j)
        if (const std::int32_t f = v.face(j); v.burning(f)) amax = std::max(amax, v.area[f - 1]);
    for (std::int32_t j = j0; j < j1; ++j)
        if (const std::int32_t f = v.face(j); v.burning(f) && v.area[f - 1] < kSliverRatio * amax)
            v.fsmall[f - 1] = n;
}

// Whether the face of unit normal u joins the lone group g, as the test below decides it
// (u . (g / |g|) > 0.8 with g normalised first), answered from u . g and g . g without the
// square root and divisions when the answer is clear by far more than any rounding of either
// way: 1 it joins, -1 it does not, 0 not clear (or a normal far from unit length, a tiny or
// huge group, a NaN), and the full test decides.
int clearly_within(const double* u, const double* g) {
    const double uu = dot(u, u), a = dot(u, g), b = dot(g, g);
    if (!(uu > 0.5 && uu < 2.0 && b > 1.0e-150 && b < 1.0e150)) return 0;
    if (a > 0.0 && a * a > 0.6400001 * b) return 1;
    if (a <= 0.0 || a * a < 0.6399999 * b) return -1;
    return 0;
}

PowderNormalGroups normal_groups(const NodeArrays& v, std::int32_t n) {
    PowderNormalGroups out;
    for (std::int32_t j = v.first(n), j1 = v.end(n); j < j1; ++j) {
        const std::int32_t f = v.face(j);
        if (!v.burning(f) || v.sliver_for(f, n)) continue;
        const double* u = v.unit_normal(f);
        const double A = v.area[f - 1];
        std::int32_t chosen = 0;
        std::int32_t side = 0;
        if (out.count == 0) {
            chosen = 1;
        } else if (out.count == 1 && (side = clearly_within(u, out.g[0])) != 0) {
            chosen = side > 0 ? 1 : 2;
        } else {
            double best = -2.0;
            for (std::int32_t k = 1; k <= out.count; ++k) {
                double g[3] = {out.g[k - 1][0], out.g[k - 1][1], out.g[k - 1][2]};
                normalize(g);
                const double m = dot(u, g);
                if (m >= best && (out.count == 3 || m > 0.8)) {
                    best = m;
                    chosen = k;
                }
            }
            if (chosen == 0) chosen = out.count + 1;
        }
        for (int i = 0; i < 3; ++i)
            out.g[chosen - 1][i] += A * u[i];
        out.count = std::max(out.count, chosen);
    }
    return out;
}

void direction(const NodeArrays& v, PowderNormalGroups& groups, std::int32_t n, double* e) {
    e[0] = e[1] = e[2] = 0.0;
    const std::int32_t k = groups.count;
    if (k == 1 || k == 2) {
        for (std::int32_t j = 0; j < k; ++j) {
            normalize(groups.g[j]);
            for (int i = 0; i < 3; ++i)
                e[i] += groups.g[j][i];
        }
        normalize(e);
        double c = 1.0;
        for (std::int32_t j = v.first(n), j1 = v.end(n); j < j1; ++j) {
            const std::int32_t f = v.face(j);
            if (!v.burning(f) || v.sliver_for(f, n)) continue;
            const double d = dot(v.unit_normal(f), e);
            if (d < c && d >= 0.01) c = d;
        }
        const double scale = 1.0 / std::max(c, 0.5);
        for (int i = 0; i < 3; ++i)
            e[i] *= scale;
        return;
    }
    if (k != 3) return;
    double(&g)[3][3] = groups.g;
    for (auto& w : g)
        normalize(w);
    double w[3] = {1.0, 1.0, 1.0};
    if (dot(g[0], g[1]) < -0.8) w[0] = w[1] = 0.001;
    if (dot(g[1], g[2]) < -0.8) w[1] = w[2] = 0.001;
    if (dot(g[2], g[0]) < -0.8) w[2] = w[0] = 0.001;
    double c23[3], c31[3], c12[3];
    cross(g[1], g[2], c23);
    cross(g[2], g[0], c31);
    cross(g[0], g[1], c12);
    const double D = dot(g[0], c23);
    if (D == 0.0) return;
    for (int i = 0; i < 3; ++i)
        e[i] = (w[0] * c23[i] + w[1] * c31[i] + w[2] * c12[i]) / D;
    const double length = norm(e);
    if (length > 3.0)
        for (int i = 0; i < 3; ++i)
            e[i] *= 3.0 / length;
}

void direction_adjust(const NodeArrays& v, double* e, std::int32_t n) {
    double m[3] = {};
    bool any = false;
    for (std::int32_t j = v.first(n), j1 = v.end(n); j < j1; ++j) {
        const std::int32_t f = v.face(j);
        if (!v.external(f) || !v.is_inert(f)) continue;
        any = true;
        for (int i = 0; i < 3; ++i)
            m[i] += v.unit_normal(f)[i];
    }
    if (any) {
        normalize(m);
        const double d = dot(e, m);
        for (int i = 0; i < 3; ++i)
            e[i] -= d * m[i];
        normalize(e);
        const double scale = 1.0 / std::max(std::sqrt(std::max(1.0 - d * d, 0.0)), 0.5);
        for (int i = 0; i < 3; ++i)
            e[i] *= scale;
    }
    if (v.nsmall_room >= n && v.nsmall[n - 1] == 1)
        for (int i = 0; i < 3; ++i)
            e[i] *= 1.1;
    const bool symmetry =
        symmetry_switches[0] != 0 || symmetry_switches[1] != 0 || symmetry_switches[2] != 0;
    if (!symmetry || v.symm_room < n) return;
    // Components held by each symmetry code: x, y, z bits.
    static constexpr int kHeld[8] = {0, 1, 2, 4, 3, 6, 5, 7};
    const std::int32_t code = v.symm[n - 1];
    if (code < 0 || code > 7) return;
    for (int i = 0; i < 3; ++i)
        if ((kHeld[code] >> i) & 1) e[i] = 0.0;
}

void face_spread(const NodeArrays& v, const double* e, std::int32_t n, double& smin,
                 double& smax) {
    double u[3] = {e[0], e[1], e[2]};
    normalize(u);
    smin = 1.0;
    smax = -1.0;
    const double* x = v.coord + 3 * std::int64_t{n - 1};
    for (std::int32_t j = v.first(n), j1 = v.end(n); j < j1; ++j) {
        const std::int32_t f = v.face(j);
        if (!v.burning(f)) continue;
        const double d = dot(u, v.unit_normal(f));
        const double* c = v.centre + 3 * std::int64_t{f - 1};
        const double to_centre[3] = {c[0] - x[0], c[1] - x[1], c[2] - x[2]};
        double s = std::sqrt(std::max(1.0 - d * d, 0.0));
        if (dot(u, to_centre) > 0.0) s = -s;
        smin = std::min(smin, s);
        smax = std::max(smax, s);
    }
}

} // namespace

void powder_node_sliver_mark(std::int32_t n) {
    sliver_mark(NodeArrays(), n);
}

PowderNormalGroups powder_node_normal_groups(std::int32_t n) {
    return normal_groups(NodeArrays(), n);
}

void powder_node_direction(PowderNormalGroups& groups, std::int32_t n, double* e) {
    direction(NodeArrays(), groups, n, e);
}

void powder_node_direction_adjust(double* e, std::int32_t n) {
    direction_adjust(NodeArrays(), e, n);
}

void powder_node_face_spread(const double* e, std::int32_t n, double& smin, double& smax) {
    face_spread(NodeArrays(), e, n, smin, smax);
}

namespace powder {

void node_recede(const NodeArrays& v, std::int32_t n, double s, double spread) {
    sliver_mark(v, n);
    PowderNormalGroups groups = normal_groups(v, n);
    double e[3] = {0, 0, 0};
    direction(v, groups, n, e);
    direction_adjust(v, e, n);
    double factor = 1.0;
    if (spread != 0.0) {
        double smin = 0.0, smax = 0.0;
        face_spread(v, e, n, smin, smax);
        factor = 1.0 + spread * (smin + smax);
    }
    double* x = v.coord + 3 * std::int64_t{n - 1};
    double* u = v.disp + 3 * std::int64_t{n - 1};
    for (int k = 0; k < 3; ++k) {
        const double move = s * factor * e[k];
        x[k] -= move;
        u[k] -= move;
    }
}

} // namespace powder

} // namespace tervane
