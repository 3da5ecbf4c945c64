#include "cfd/powder_burn.hpp"

#include "core/named_arrays.hpp"
#include "model/feature_counts.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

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

struct NodeFaces {
    std::int32_t first, end;
};
NodeFaces faces_of(std::int32_t n) {
    return {at(ip_node_face_ptr, n), at(ip_node_face_ptr, n + 1)};
}
bool external(std::int32_t f) {
    return at(ip_face_ext, f) != 0;
}
bool inert(std::int32_t f) {
    return room(ip_pburn_inert) >= f && at(ip_pburn_inert, f) == 1;
}
bool burning(std::int32_t f) {
    return external(f) && !inert(f);
}
bool sliver_for(std::int32_t f, std::int32_t n) {
    return room(ip_pburn_fsmall) >= f && at(ip_pburn_fsmall, f) == n;
}
const double* unit_normal(std::int32_t f) {
    return &at(ip_face_norm, 3 * std::int64_t{f} - 2);
}

} // namespace

void powder_node_sliver_mark(std::int32_t n) {
    const NodeFaces r = faces_of(n);
    double amax = 0.0;
    for (std::int32_t j = r.first; j < r.end; ++j)
        if (const std::int32_t f = at(ip_node_face_list, j); burning(f))
            amax = std::max(amax, at(ip_face_area, f));
    for (std::int32_t j = r.first; j < r.end; ++j)
        if (const std::int32_t f = at(ip_node_face_list, j);
            burning(f) && at(ip_face_area, f) < kSliverRatio * amax)
            at(ip_pburn_fsmall, f) = n;
}

PowderNormalGroups powder_node_normal_groups(std::int32_t n) {
    PowderNormalGroups out;
    const NodeFaces r = faces_of(n);
    for (std::int32_t j = r.first; j < r.end; ++j) {
        const std::int32_t f = at(ip_node_face_list, j);
        if (!burning(f) || sliver_for(f, n)) continue;
        const double* u = unit_normal(f);
        const double A = at(ip_face_area, f);
        std::int32_t chosen = 0;
        if (out.count == 0) {
            chosen = 1;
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

void powder_node_direction(PowderNormalGroups& groups, std::int32_t n, double* e) {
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
        const NodeFaces r = faces_of(n);
        for (std::int32_t j = r.first; j < r.end; ++j) {
            const std::int32_t f = at(ip_node_face_list, j);
            if (!burning(f) || sliver_for(f, n)) continue;
            const double d = dot(unit_normal(f), e);
            if (d < c && d >= 0.01) c = d;
        }
        const double scale = 1.0 / std::max(c, 0.5);
        for (int i = 0; i < 3; ++i)
            e[i] *= scale;
        return;
    }
    if (k != 3) return;
    double(&g)[3][3] = groups.g;
    for (auto& v : g)
        normalize(v);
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

void powder_node_direction_adjust(double* e, std::int32_t n) {
    double m[3] = {};
    bool any = false;
    const NodeFaces r = faces_of(n);
    for (std::int32_t j = r.first; j < r.end; ++j) {
        const std::int32_t f = at(ip_node_face_list, j);
        if (!external(f) || !inert(f)) continue;
        any = true;
        for (int i = 0; i < 3; ++i)
            m[i] += unit_normal(f)[i];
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
    if (room(ip_pburn_nsmall) >= n && at(ip_pburn_nsmall, n) == 1)
        for (int i = 0; i < 3; ++i)
            e[i] *= 1.1;
    const bool symmetry =
        symmetry_switches[0] != 0 || symmetry_switches[1] != 0 || symmetry_switches[2] != 0;
    if (!symmetry || room(ip_symm_plane_node) < n) return;
    // Components held by each symmetry code: x, y, z bits.
    static constexpr int kHeld[8] = {0, 1, 2, 4, 3, 6, 5, 7};
    const std::int32_t code = at(ip_symm_plane_node, n);
    if (code < 0 || code > 7) return;
    for (int i = 0; i < 3; ++i)
        if ((kHeld[code] >> i) & 1) e[i] = 0.0;
}

void powder_node_face_spread(const double* e, std::int32_t n, double& smin, double& smax) {
    double u[3] = {e[0], e[1], e[2]};
    normalize(u);
    smin = 1.0;
    smax = -1.0;
    const double* x = &at(ip_node_coord, 3 * std::int64_t{n} - 2);
    const NodeFaces r = faces_of(n);
    for (std::int32_t j = r.first; j < r.end; ++j) {
        const std::int32_t f = at(ip_node_face_list, j);
        if (!burning(f)) continue;
        const double d = dot(u, unit_normal(f));
        const double* c = &at(ip_face_center, 3 * std::int64_t{f} - 2);
        const double to_centre[3] = {c[0] - x[0], c[1] - x[1], c[2] - x[2]};
        double s = std::sqrt(std::max(1.0 - d * d, 0.0));
        if (dot(u, to_centre) > 0.0) s = -s;
        smin = std::min(smin, s);
        smax = std::max(smax, s);
    }
}

} // namespace tervane
