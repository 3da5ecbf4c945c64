#pragma once
// The element finding of one sample point as a template over the element view (see
// vaa/vaa_element_view.hpp): the host wrappers of vaa/vaa_samples.hpp call it on the host's
// arrays, a device kernel on its records' view.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "model/triangle_distance.hpp"
#include "vaa/vaa_samples.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace tervane::vaa_body {

// The inside tolerance of the assessment's point location (it steers the iteration only).
inline constexpr double kVaaInsideTolerance = 1.0e-8;
// The keep-largest switch of the point location is fixed: the search stops at the first armour
// element that holds the point.
inline constexpr bool kKeepLargest = false;
// The edge mode word is fixed: materials without an edge width get no edge factor.
inline constexpr std::int32_t kEdgeMode = 0;

template <class V>
TV_HD bool masked(const VaaSampleModel& m, const V& ev, std::int64_t c, const double* x,
                  const double* d) {
    if (m.masking == 0) return false;
    double s[4];
    for (std::int32_t j = m.search_ptr[c - 1]; j < m.search_ptr[c]; ++j) {
        const std::int32_t k = m.search_list[j - 1];
        const std::int32_t id = m.element_id[k - 1];
        if (id == 0) continue;
        const std::int32_t e = std::abs(id), t = m.element_type[k - 1];
        if (m.part_flag(m.masking_parts, ev.element_part(k, e, t)) &&
            ev.contains(k, e, t, x, kVaaInsideTolerance, d, 0, s))
            return true;
    }
    return false;
}

template <class V>
TV_HD VaaLocated locate_listed(const VaaSampleModel& m, const V& ev, std::int64_t c,
                               const double* x, const double* d, double* s) {
    VaaLocated out;
    for (std::int32_t j = m.search_ptr[c - 1]; j < m.search_ptr[c]; ++j) {
        const std::int32_t k = m.search_list[j - 1];
        const std::int32_t id = m.element_id[k - 1], t = m.element_type[k - 1];
        out.id = id;
        out.type = t;
        if (id == 0) continue;
        std::fill_n(s, 4, 0.0);
        if (id < 1) {
            if (ev.contains(k, -id, t, x, kVaaInsideTolerance, d, 0, s)) {
                out.found = false;
                out.reached = true;
                return out;
            }
        } else if (ev.contains(k, id, t, x, kVaaInsideTolerance, d, 0, s)) {
            out.found = true;
            out.r = std::max(out.r, static_cast<double>(m.element_rha[k - 1]));
            out.entry = k;
            if (!kKeepLargest) return out;
        }
    }
    return out;
}

template <class V>
TV_HD VaaLocated locate_cached(const VaaSampleModel& m, const V& ev, VaaLocateCache& cache,
                               std::int64_t c, const double* x, const double* d) {
    VaaLocated out;
    // Most steps are in cells without elements and with nothing cached: done at once.
    if (cache.e == 0 && m.search_ptr[c - 1] == m.search_ptr[c]) return out;
    if (m.masking != 0 && masked(m, ev, c, x, d)) {
        out.masked = true;
        return out;
    }
    if (cache.e != 0) {
        const std::int32_t e = cache.e, t = cache.t, k = cache.m;
        out.id = e;
        out.type = t;
        cache.e = 0;
        double s[4] = {cache.s[0], cache.s[1], cache.s[2], cache.s[3]};
        if (ev.contains(k, e, t, x, kVaaInsideTolerance, d, 1, s)) {
            out.found = true;
            out.r = std::max(out.r, static_cast<double>(m.element_rha[k - 1]));
            out.entry = k;
            cache.e = e;
            std::copy_n(s, 4, cache.s);
            return out;
        }
    }
    double s[4] = {};
    const VaaLocated listed = locate_listed(m, ev, c, x, d, s);
    if (listed.found) {
        cache.e = listed.id;
        cache.t = listed.type;
        cache.m = listed.entry;
        std::copy_n(s, 4, cache.s);
        return listed;
    }
    if (m.search_ptr[c - 1] == m.search_ptr[c]) return out;
    return listed;
}

template <class V>
TV_HD VaaLocated vital_locate(const VaaSampleModel& m, const V& ev, std::int64_t c, const double* x,
                              const double* d, std::int32_t* flags) {
    VaaLocated out;
    std::fill_n(flags, std::max(m.vital, 1), 0);
    if (masked(m, ev, c, x, d)) {
        out.masked = true;
        return out;
    }
    double s[4];
    for (std::int32_t j = m.search_ptr[c - 1]; j < m.search_ptr[c]; ++j) {
        const std::int32_t k = m.search_list[j - 1];
        const std::int32_t id = m.element_id[k - 1], t = m.element_type[k - 1];
        if (id == 0) continue;
        const std::int32_t e = std::abs(id);
        if (!ev.contains(k, e, t, x, kVaaInsideTolerance, d, 0, s)) continue;
        const std::int32_t p = ev.element_part(k, e, t);
        for (std::int32_t v = 1; v <= m.vital; ++v)
            if (ev.in_vital(m, p, v)) flags[v - 1] = 1;
        const double r = m.element_rha[k - 1];
        if (id > 0 && (out.id == 0 || (kKeepLargest && r > out.r))) {
            out.id = id;
            out.type = t;
            out.found = true;
            out.r = r;
            out.entry = k;
        }
    }
    return out;
}

// Lower thickness near the external faces of armour fragment g of material mat, from the edge
// faces of cell c (see vaa_edge_factor).
template <class V>
TV_HD double edge_factor(const VaaSampleModel& m, const V& ev, std::int32_t mat, std::int32_t g,
                         std::int64_t c, const double* x) {
    const float* rw = m.row(mat);
    double width = rw[1], end = rw[2];
    const double adjacency = rw[3];
    double f = 1.0, own = 1.0e20, other = 1.0e20;
    double own_normal[3] = {}, other_normal[3] = {};
    bool own_set = false, other_set = false;
    if (width > 0.0 || kEdgeMode == 1) {
        for (std::int32_t j = m.edge_pointers[c - 1]; j < m.edge_pointers[c]; ++j) {
            const std::int32_t face = m.edge_list[j - 1];
            if (m.edge_material[face - 1] != mat) continue;
            std::int32_t q[4];
            ev.face_corners(face, q);
            double p0[3], p1[3], p2[3];
            ev.node(q[0], p0);
            ev.node(q[1], p1);
            ev.node(q[2], p2);
            // A face of a kind the view leaves unmeasured lies out of reach.
            double dist = ev.face_measured(face) ? point_triangle_distance(p0, p1, p2, x) : 1.0e20;
            if (q[3] != 0 && ev.face_measured(face)) {
                double p3[3];
                ev.node(q[3], p3);
                const double second = point_triangle_distance(p2, p3, p0, x);
                dist = second < dist ? second : dist;
            }
            float own_width = 0.0F, own_end = 0.0F;
            ev.face_edge(face, own_width, own_end);
            if (own_width > 0.0F) {
                width = own_width;
                end = own_end;
            } else {
                width = rw[1];
                end = rw[2];
            }
            if (!(dist < width)) continue;
            if (ev.face_fragment(m, face) == g) {
                const double value =
                    end > 0.0 || end < -1.0 ? (1.0 - end) * dist / width + end : -end;
                if (value < f) {
                    f = value;
                    own = dist;
                    ev.face_normal(face, own_normal);
                    own_set = true;
                }
            } else if (dist < other) {
                other = dist;
                ev.face_normal(face, other_normal);
                other_set = true;
            }
        }
    }
    const double dm = std::max(own, other);
    if (own < width && dm < width && adjacency > 0.0 && own_set && other_set &&
        vec_dot(own_normal, other_normal) < -0.5 && std::fabs(end) <= 1.0)
        f += (1.0 - dm / width) * (1.0 - std::fabs(end)) * adjacency;
    return std::clamp(f, 0.0, 1.0);
}

// The exterior face nearest to x among the faces of element (e, t), or when none lies within
// the step length h, among those of its corner neighbours (where the view searches them). A
// face up to h farther than the current choice replaces it when it faces d more squarely; the
// first face tested wins ties.
template <class V>
TV_HD VaaFaceCosine obliquity_cosine(const V& ev, double h, std::int32_t e, std::int32_t t,
                                     const double* x, const double* d) {
    VaaFaceCosine out;
    double best = h;
    const auto search = [&](std::int32_t ee, std::int32_t tt) {
        std::int32_t faces[6], count = 0;
        ev.element_faces(ee, tt, faces, count);
        for (std::int32_t j = 0; j < count; ++j) {
            const std::int32_t f = faces[j];
            if (f <= 0 || ev.face_exterior(f) != 1 || !ev.face_measured(f)) continue;
            double xi[3], s = 0.0, outside = 0.0;
            ev.face_project(x, f, xi, s, outside);
            // The distance's sign tells the side; the nearest face is wanted.
            s = std::fabs(s);
            double n[3];
            ev.face_normal(f, n);
            const double nd = vec_dot(n, d);
            const double c = std::fabs(nd);
            if (s < best || (s < best + h && c > out.cosine)) {
                best = s;
                out.cosine = c;
                out.signed_cosine = nd;
                out.found = true;
            }
        }
    };
    search(e, t);
    if (!out.found && ev.searches_neighbours()) ev.for_each_neighbour(e, t, search);
    return out;
}

// D = cref / T, capped at 1e6 (no thickness yet: the cap).
TV_HD inline double damage_ratio(double cref, double t) {
    return std::min(cref / std::max(t, 1.0e-20), 1.0e6);
}
TV_HD inline bool capacity_remaining(double t, double cref) {
    return cref >= t;
}

// Layer start at a material sample: the angle (degrees) of the cosine (negative: no face,
// angle 0) and the obliquity factor of material row rw at factor r; curve(n, x) evaluates the
// assessment's curve n.
template <class Curve>
TV_HD double obliquity_factor(double cref, const float* rw, double cosine, double r, double& angle,
                              Curve&& curve) {
    constexpr double kDegree = 57.29577951308232;
    angle = 0.0;
    if (cosine < 0.0) return 1.0;
    angle = std::acos(cosine) * kDegree;
    const std::int32_t n = rw ? static_cast<std::int32_t>(std::lround(rw[5])) : 0;
    if (n == 0) return 1.0;
    return cosine * cref / (std::max(curve(n, angle) * rw[6], 1.0e-6) * r);
}

// At a material sample: when a gap is open, f_gap = 1 + g2 g1 g3 from the gap-length curve at g
// (g1) and the thickness curve at t / cref (g2) when either is set; closes the gap and returns
// true (a new layer starts).
template <class Curve>
TV_HD bool gap_close(VaaGap& gap, std::int32_t curve_distance, std::int32_t curve_armour, double t,
                     double cref, double g3, double& g1, double& g2, double& f_gap, Curve&& curve) {
    if (!(gap.g > 0.0)) return false;
    if (curve_distance != 0 || curve_armour != 0) {
        if (curve_distance != 0) g1 = curve(curve_distance, gap.g);
        if (curve_armour != 0) g2 = curve(curve_armour, t / cref);
        f_gap = 1.0 + g2 * g1 * g3;
    }
    gap.g = 0.0;
    return true;
}

// The damage of the integration point nearest to x (of count, point(q, p) and damage(q) for
// q = 1 .. count; strictly nearer wins) lowers the factor r by weight k.
template <class Point, class Damage>
TV_HD double damaged(std::int32_t count, double k, const double* x, double r, Point&& point,
                     Damage&& damage) {
    double best = 1.0e20;
    std::int32_t nearest = 0;
    for (std::int32_t q = 1; q <= count; ++q) {
        double p[3];
        point(q, p);
        const double dd = (p[0] - x[0]) * (p[0] - x[0]) + (p[1] - x[1]) * (p[1] - x[1]) +
                          (p[2] - x[2]) * (p[2] - x[2]);
        if (dd < best) {
            best = dd;
            nearest = q;
        }
    }
    if (nearest == 0) return r;
    return std::max(1.0 - damage(nearest) * k, 0.0) * r;
}

} // namespace tervane::vaa_body
