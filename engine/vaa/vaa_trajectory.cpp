#include "vaa/vaa_trajectory.hpp"

#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/progress.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/point_location.hpp"
#include "model/run_settings.hpp"
#include "model/triangle_distance.hpp"
#include "model/user_exports.hpp"
#include "vaa/vaa_commands.hpp"
#include "vaa/vaa_faces.hpp"
#include "vaa/vaa_grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <limits>
#include <new>

namespace tervane {

namespace {

constexpr double kDegree = 57.29577951308232;
constexpr double kRadian = 0.017453292519943295;
constexpr double kInsideTolerance = 1.0e-8;
constexpr std::int32_t kMaxLayers = 1000;
constexpr std::int32_t kEdgeRecount = 10;
constexpr std::int32_t kAllocationFailed = 286;
constexpr float kFloatMax = 3.4028235e38F;
// The keep-largest switch of the point location and the edge mode word are fixed: the
// search stops at the first armour element that holds the point, and materials without an
// edge width get no edge factor.
constexpr bool kKeepLargest = false;
constexpr std::int32_t kEdgeMode = 0;

void (*run_control_poll)() = nullptr;

bool contains(std::int32_t e, std::int32_t t, const double* x, const double* d, std::int32_t start,
              double* s) {
    std::int32_t inside = 0;
    element_contains_point(e, t, x, kInsideTolerance, d, start, s, inside);
    return inside == 1;
}

bool flag_set(const std::vector<std::int32_t>& flags, std::int32_t p) {
    return p >= 1 && std::size_t(p) <= flags.size() && flags[std::size_t(p - 1)] != 0;
}

double dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Where a shot line is and what it has met: the march's view of the model and its state.
struct March {
    // Model and set-up.
    VaaWork& w;
    std::int32_t nh = 0, nv = 0, k = 0, frames = 0, vital = 0, spall = 0;
    std::int64_t ntraj = 0, nsteps = 0;
    std::int32_t n[3] = {1, 1, 1};
    std::int32_t curve_distance = 0, curve_armour = 0, curve_angle = 0, curve_first = 0;
    double lo[3] = {}, hi[3] = {}, cell[3] = {};
    double centre[3] = {}, rd = 0.0, rt = 0.0, h = 0.0, cref = 0.0, widest = 0.0;
    const std::int32_t* search_ptr = nullptr;
    const std::int32_t* search_list = nullptr;
    const std::int32_t* element_id = nullptr;
    const std::int32_t* element_type = nullptr;
    const float* element_rha = nullptr;
    std::vector<std::int32_t> membership;
    std::vector<float> sensitivity;
    // Results.
    std::vector<double>& table;                 // protected volume
    std::vector<std::vector<double>> vv_tables; // per vital volume
    std::vector<std::int64_t> pool_fill;        // per vital volume
    VaaArmourLocator loc;
    // Fragment-cone visit stamps.
    std::vector<std::int32_t> entry_stamp, face_stamp;
    std::int32_t stamp = 0;
    std::vector<float> load;
    std::vector<std::int32_t> vv_flags, reached;
    // One line.
    std::array<std::int32_t, kMaxLayers> layer_mat{}, layer_pid{};
    std::array<double, kMaxLayers> layer_t{}, layer_p{}, layer_ang{};

    March(VaaWork& work, std::vector<double>& t) : w(work), table(t) {}

    const float* row(std::int32_t m) const {
        return w.material_rows.data() + kVaaMaterialWords * std::size_t(m - 1);
    }
    bool has_row(std::int32_t m) const {
        return m >= 1 && std::size_t(m) * kVaaMaterialWords <= w.material_rows.size();
    }
    static bool flag_of(const std::vector<std::int32_t>& flags, std::int32_t p) {
        return p >= 1 && std::size_t(p) <= flags.size() && flags[std::size_t(p - 1)] != 0;
    }
    bool in_vital(std::int32_t p, std::int32_t v) const {
        const std::int64_t rows = std::int64_t{part_total} + 1;
        return p >= 1 && p <= part_total && membership[std::size_t(p - 1 + rows * (v - 1))] != 0;
    }
    std::int32_t fragment_of(std::int32_t e, std::int32_t t) const {
        const std::int32_t u = element_i2u_(e, t);
        return u >= 1 && std::size_t(u) <= w.fragment_of.size() ? w.fragment_of[std::size_t(u - 1)]
                                                                : 0;
    }

    VaaLocated vital_locate(std::int64_t c, const double* x, const double* d) {
        VaaLocated out;
        std::fill(vv_flags.begin(), vv_flags.end(), 0);
        if (loc.masked(c, x, d)) {
            out.masked = true;
            return out;
        }
        double s[4];
        for (std::int32_t j = search_ptr[c - 1]; j < search_ptr[c]; ++j) {
            const std::int32_t m = search_list[j - 1];
            const std::int32_t id = element_id[m - 1], t = element_type[m - 1];
            if (id == 0) continue;
            const std::int32_t e = std::abs(id);
            if (!contains(e, t, x, d, 0, s)) continue;
            const std::int32_t p = element_part(e, t);
            for (std::int32_t v = 1; v <= vital; ++v)
                if (in_vital(p, v)) vv_flags[std::size_t(v - 1)] = 1;
            const double r = element_rha[m - 1];
            if (id > 0 && (out.id == 0 || (kKeepLargest && r > out.r))) {
                out.id = id;
                out.type = t;
                out.found = true;
                out.r = r;
            }
        }
        return out;
    }

    // Lower thickness near the external faces of an armour fragment, from the edge faces of
    // the point's cell.
    double edge_factor(std::int32_t m, std::int32_t g, std::int64_t c, const double* x) const {
        const float* rw = row(m);
        double width = rw[1], end = rw[2];
        const double adjacency = rw[3];
        double f = 1.0, own = 1.0e20, other = 1.0e20;
        const double* own_normal = nullptr;
        const double* other_normal = nullptr;
        if (width > 0.0 || kEdgeMode == 1) {
            const double* coord = ptr(ip_node_coord);
            const float* eprop = ptr(ip_va_face_eprop);
            const std::int32_t* corners = ptr(ip_face_1);
            const auto node = [&](std::int32_t k) { return coord + 3 * std::int64_t{k - 1}; };
            for (std::int32_t j = w.edge_pointers[std::size_t(c - 1)];
                 j < w.edge_pointers[std::size_t(c)]; ++j) {
                const std::int32_t face = w.edge_list[std::size_t(j - 1)];
                if (w.edge_material[std::size_t(face - 1)] != m) continue;
                const std::int32_t* q = corners + 6 * std::int64_t{face - 1};
                double dist = point_triangle_distance(node(q[0]), node(q[1]), node(q[2]), x);
                if (q[3] != 0)
                    dist = std::min(dist,
                                    point_triangle_distance(node(q[2]), node(q[3]), node(q[0]), x));
                if (eprop[2 * std::int64_t{face - 1}] > 0.0F) {
                    width = eprop[2 * std::int64_t{face - 1}];
                    end = eprop[2 * std::int64_t{face - 1} + 1];
                } else {
                    width = rw[1];
                    end = rw[2];
                }
                if (!(dist < width)) continue;
                const std::int64_t owner = at(ip_face_2, face);
                const std::int32_t fe = at(ip_face_3, 2 * owner - 1), ft = at(ip_face_3, 2 * owner);
                const double* normal = ptr(ip_face_norm) + 3 * std::int64_t{face - 1};
                if (fragment_of(fe, ft) == g) {
                    const double value =
                        end > 0.0 || end < -1.0 ? (1.0 - end) * dist / width + end : -end;
                    if (value < f) {
                        f = value;
                        own = dist;
                        own_normal = normal;
                    }
                } else if (dist < other) {
                    other = dist;
                    other_normal = normal;
                }
            }
        }
        const double dm = std::max(own, other);
        if (own < width && dm < width && adjacency > 0.0 && own_normal && other_normal &&
            dot(own_normal, other_normal) < -0.5 && std::fabs(end) <= 1.0)
            f += (1.0 - dm / width) * (1.0 - std::fabs(end)) * adjacency;
        return std::clamp(f, 0.0, 1.0);
    }

    // The nearest face to X among the element's external faces, else among its neighbours':
    // the cosine between its normal and d, or -1 without one.
    double obliquity_cosine(std::int32_t e, std::int32_t t, const double* x,
                            const double* d) const {
        double best = h, best_cos = 0.0;
        bool any = false;
        const auto search = [&](std::int32_t ee, std::int32_t tt) {
            std::int32_t faces[6], count = 0;
            element_faces(ee, tt, faces, count);
            for (std::int32_t j = 0; j < count; ++j) {
                const std::int32_t f = faces[j];
                if (f <= 0 || at(ip_face_ext, f) != 1) continue;
                double xi[3], s = 0.0, outside = 0.0;
                face_project_point(x, f, xi, s, outside, 0);
                // The distance's sign tells the side; the nearest face is wanted.
                s = std::fabs(s);
                const double c = std::fabs(dot(ptr(ip_face_norm) + 3 * std::int64_t{f - 1}, d));
                if (s < best || (s < best + h && c > best_cos)) {
                    best = s;
                    best_cos = c;
                    any = true;
                }
            }
        };
        search(e, t);
        if (!any) {
            std::int32_t list[2 * kNeighborListBound], count = 0;
            element_neighbor_list_(e, t, list, count);
            for (std::int32_t j = 0; j < count; ++j)
                search(list[2 * j], list[2 * j + 1]);
        }
        return any ? std::fabs(std::min(best_cos, 1.0)) : -1.0;
    }

    // The nearest integration point's damage lowers the factor.
    double damaged(std::int32_t e, std::int32_t t, double k, const double* x, double r) const {
        if (k == 0.0 || t == kShellList || t < 1 || t > 9) return r;
        double best = 1.0e20;
        std::int32_t nearest = 0;
        for (std::int32_t q = 1; q <= element_point_count(t); ++q) {
            double p[3];
            ip_coord_(e, t, q, p);
            const double dd = (p[0] - x[0]) * (p[0] - x[0]) + (p[1] - x[1]) * (p[1] - x[1]) +
                              (p[2] - x[2]) * (p[2] - x[2]);
            if (dd < best) {
                best = dd;
                nearest = q;
            }
        }
        if (nearest == 0) return r;
        return std::max(1.0 - ip_damage(e, t, nearest) * k, 0.0) * r;
    }

    // Single-precision cell of a point, 1-based; 0 outside the grid.
    std::int64_t cell_of_float(const float* q, const float* flo, const float* fhi,
                               const float* size) const {
        std::int64_t idx[3];
        for (std::int32_t a = 0; a < 3; ++a) {
            if (!(q[a] >= flo[a] && q[a] <= fhi[a])) return 0;
            const float v = std::floor((q[a] - flo[a]) / size[a]) + 1.0F;
            if (!(v >= 1.0F && v <= static_cast<float>(n[a]))) return 0;
            idx[a] = static_cast<std::int64_t>(v);
        }
        return idx[0] + std::int64_t{n[0]} * ((idx[1] - 1) + std::int64_t{n[1]} * (idx[2] - 1));
    }

    bool segment_clear(const float* x, const float* p, float hh, const float* flo, const float* fhi,
                       const float* size, std::int32_t ex1, std::int32_t tx1, std::int32_t ex2,
                       std::int32_t tx2) const {
        const float dv[3] = {p[0] - x[0], p[1] - x[1], p[2] - x[2]};
        const float length = std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
        const std::int32_t steps = segment_step_count(length, hh);
        if (steps <= 1) return true;
        const float u[3] = {dv[0] / length, dv[1] / length, dv[2] / length};
        for (std::int32_t i = 1; i <= steps - 1; ++i) {
            const float along = 10.0F * hh + static_cast<float>(i) * (length - 10.0F * hh) /
                                                 static_cast<float>(steps);
            const float q[3] = {x[0] + along * u[0], x[1] + along * u[1], x[2] + along * u[2]};
            const std::int64_t c = cell_of_float(q, flo, fhi, size);
            if (c == 0) continue;
            const double qd[3] = {q[0], q[1], q[2]};
            double s[4];
            for (std::int32_t j = search_ptr[c - 1]; j < search_ptr[c]; ++j) {
                const std::int32_t m = search_list[j - 1];
                const std::int32_t id = element_id[m - 1], t = element_type[m - 1];
                if (id == 0) continue;
                const std::int32_t e = std::abs(id);
                if ((e == ex1 && t == tx1) || (e == ex2 && t == tx2)) continue;
                if (!flag_of(w.armour_parts, element_part(e, t))) continue;
                if (contains(e, t, qd, nullptr, 0, s)) return false;
            }
        }
        return true;
    }

    // The fragments thrown forward from X when a line leaves the material of row rw.
    void spall_cone(const double* xd, const double* dir, const float* rw, std::int32_t left_e,
                    std::int32_t left_t, std::int64_t traj) {
        const float alpha = rw[7], height = rw[8], intensity = rw[9];
        if (!(intensity > 0.0F) || vital == 0) return;
        float* fragment = ptr(ip_va_fragment);
        bool any = false;
        for (std::int32_t v = 1; v <= vital; ++v)
            any = any || (sensitivity[std::size_t(v - 1)] > 0.0F &&
                          fragment[(v - 1) * ntraj + traj - 1] < 1.0F);
        if (!any) return;
        const float x[3] = {static_cast<float>(xd[0]), static_cast<float>(xd[1]),
                            static_cast<float>(xd[2])};
        float a[3] = {static_cast<float>(-dir[0]), static_cast<float>(-dir[1]),
                      static_cast<float>(-dir[2])};
        const float la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        if (!(la > 0.0F)) return;
        for (float& c : a)
            c /= la;
        const float hh = static_cast<float>(h);
        float flo[3], fhi[3], size[3];
        for (std::int32_t i = 0; i < 3; ++i) {
            flo[i] = static_cast<float>(lo[i]);
            fhi[i] = static_cast<float>(hi[i]);
            size[i] = (fhi[i] - flo[i]) / static_cast<float>(n[i]);
        }
        const float r = std::tan(alpha * 0.0087266F) * height;
        std::int64_t first[3], last[3];
        for (std::int32_t i = 0; i < 3; ++i) {
            const float tip = x[i] + height * a[i];
            float low = x[i], high = x[i];
            if (std::isfinite(r)) {
                low = std::min(x[i], tip) - r;
                high = std::max(x[i], tip) + r;
            }
            const float fl = std::floor((low - flo[i]) / size[i]);
            const float fh = std::floor((high - flo[i]) / size[i]) + 2.0F;
            first[i] = fl >= 1.0F ? static_cast<std::int64_t>(std::min(fl, 2.0e9F)) : 1;
            last[i] = fh <= static_cast<float>(n[i]) ? static_cast<std::int64_t>(std::max(fh, 0.0F))
                                                     : n[i];
            if (first[i] > last[i]) return;
        }
        const std::int32_t old = stamp++;
        if (old < 0) {
            std::fill(entry_stamp.begin(), entry_stamp.end(), 0);
            std::fill(face_stamp.begin(), face_stamp.end(), 0);
            stamp = 1;
        }
        std::fill(load.begin(), load.end(), 0.0F);
        const std::int32_t elements = static_cast<std::int32_t>(entry_stamp.size());
        const double* face_area = ptr(ip_face_area);
        for (std::int64_t kz = first[2]; kz <= last[2]; ++kz)
            for (std::int64_t jy = first[1]; jy <= last[1]; ++jy)
                for (std::int64_t ix = first[0]; ix <= last[0]; ++ix) {
                    const std::int64_t c = ix + std::int64_t{n[0]} * ((jy - 1) + n[1] * (kz - 1));
                    for (std::int32_t j = search_ptr[c - 1]; j < search_ptr[c]; ++j) {
                        const std::int32_t m = search_list[j - 1];
                        if (m < 1 || m > elements || entry_stamp[std::size_t(m - 1)] == stamp)
                            continue;
                        entry_stamp[std::size_t(m - 1)] = stamp;
                        const std::int32_t id = element_id[m - 1];
                        if (id == 0) continue;
                        const std::int32_t e = std::abs(id), t = element_type[m - 1];
                        const std::int32_t p = element_part(e, t);
                        if (p == 0) continue;
                        bool candidate = false;
                        for (std::int32_t v = 1; v <= vital && !candidate; ++v)
                            candidate = in_vital(p, v) && sensitivity[std::size_t(v - 1)] > 0.0F &&
                                        fragment[(v - 1) * ntraj + traj - 1] < 1.0F;
                        if (!candidate) continue;
                        std::int32_t faces[6], count = 0;
                        element_faces(e, t, faces, count);
                        for (std::int32_t q = 0; q < count; ++q) {
                            const std::int32_t f = faces[q];
                            if (f <= 0 || at(ip_face_ext, f) == 0 ||
                                face_stamp[std::size_t(f - 1)] == stamp)
                                continue;
                            face_stamp[std::size_t(f - 1)] = stamp;
                            const double* cd = ptr(ip_face_center) + 3 * std::int64_t{f - 1};
                            const float cf[3] = {static_cast<float>(cd[0]),
                                                 static_cast<float>(cd[1]),
                                                 static_cast<float>(cd[2])};
                            if (!cone_contains_point(x, a, height, alpha, cf)) continue;
                            const float dv[3] = {x[0] - cf[0], x[1] - cf[1], x[2] - cf[2]};
                            const float dist =
                                std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
                            float u[3] = {-a[0], -a[1], -a[2]};
                            if (dist > 0.0F)
                                for (std::int32_t i = 0; i < 3; ++i)
                                    u[i] = dv[i] / dist;
                            const double* nd = ptr(ip_face_norm) + 3 * std::int64_t{f - 1};
                            const float nf[3] = {static_cast<float>(nd[0]),
                                                 static_cast<float>(nd[1]),
                                                 static_cast<float>(nd[2])};
                            const float s =
                                dot_positive_scaled(static_cast<float>(face_area[f - 1]), nf, u);
                            if (!(s > 0.0F) ||
                                !segment_clear(x, cf, hh, flo, fhi, size, left_e, left_t, e, t))
                                continue;
                            const float wgt = spall_area_density(s, dist, hh, alpha);
                            for (std::int32_t v = 1; v <= vital; ++v) {
                                if (!in_vital(p, v) || !(sensitivity[std::size_t(v - 1)] > 0.0F) ||
                                    !(fragment[(v - 1) * ntraj + traj - 1] < 1.0F))
                                    continue;
                                float& l = load[std::size_t(v - 1)];
                                l = wgt > kFloatMax - l ? kFloatMax : l + wgt;
                            }
                        }
                    }
                }
        for (std::int32_t v = 1; v <= vital; ++v)
            if (load[std::size_t(v - 1)] > 0.0F) {
                float& pr = fragment[(v - 1) * ntraj + traj - 1];
                pr = fragment_probability_combine(pr, sensitivity[std::size_t(v - 1)], intensity,
                                                  load[std::size_t(v - 1)]);
            }
    }

    // The first arrival of a line in vital volume v.
    void vital_hit(std::int32_t v, std::int64_t traj, std::int64_t frame_slot, double t, double p,
                   double area, const double* hit, std::int32_t c) {
        const std::int64_t s = (v - 1) * ntraj + traj;
        const double d = vaa_damage_ratio(cref, t);
        at(ip_va_damage, s) = static_cast<float>(d);
        for (std::int32_t a = 0; a < 3; ++a)
            at(ip_va_hit_coord, 3 * (s - 1) + a + 1) = static_cast<float>(hit[a]);
        double* sums = vv_tables[std::size_t(v - 1)].data() + 21 * frame_slot;
        for (std::int32_t k = 0; k <= 20; ++k)
            if (vaa_reaches_level(d, k)) sums[k] += area;
        std::int64_t& fill = pool_fill[std::size_t(v - 1)];
        std::int32_t stored = 0;
        if (10 * ntraj >= fill + c + 1) {
            stored = c;
            store_layers((v - 1) * 10 * ntraj + fill, c, t, p);
        }
        fill += stored;
        at(ip_va_layer_ptr, s) = static_cast<std::int32_t>(fill);
    }

    // Layers 1..c into the pool from entry base + 1 on, the open layer ending at (t, p).
    void store_layers(std::int64_t base, std::int32_t c, double t, double p) {
        double t0 = 0.0, p0 = 0.0;
        for (std::int32_t j = 1; j <= c; ++j) {
            const double te = j == c ? t : layer_t[std::size_t(j - 1)];
            const double pe = j == c ? p : layer_p[std::size_t(j - 1)];
            const std::int64_t q = base + j;
            at(ip_va_layer_mat, q) = layer_mat[std::size_t(j - 1)];
            at(ip_va_layer_pid, q) = layer_pid[std::size_t(j - 1)];
            at(ip_va_layer_thick, q) = static_cast<float>(te - t0);
            at(ip_va_layer_lof, q) = static_cast<float>(pe - p0);
            at(ip_va_layer_ang, q) = static_cast<float>(layer_ang[std::size_t(j - 1)]);
            t0 = te;
            p0 = pe;
        }
    }

    // One shot line: trajectory traj of frame (ih, iv) through grid point (u, v).
    void trace(std::int64_t traj, std::int64_t frame_slot, const double* d, const double* e1,
               const double* e2, double gu, double gv, double area);
};

enum class GapState { before_armour, in_armour, in_gap };

void March::trace(std::int64_t traj, std::int64_t frame_slot, const double* d, const double* e1,
                  const double* e2, double gu, double gv, double area) {
    const bool vital_mode = vital > 0;
    double p0[3], pe[3];
    for (std::int32_t a = 0; a < 3; ++a) {
        p0[a] = centre[a] + rt * (gu * e1[a] + gv * e2[a]) - rd * d[a];
        pe[a] = p0[a] + 2.5 * rd * d[a];
    }
    if (vital_mode) {
        std::fill(reached.begin(), reached.end(), 0);
        for (std::int32_t v = 1; v <= vital; ++v)
            at(ip_va_layer_ptr, (v - 1) * ntraj + traj) =
                static_cast<std::int32_t>(pool_fill[std::size_t(v - 1)]);
    } else {
        at(ip_va_layer_ptr, traj) = traj > 1 ? at(ip_va_layer_ptr, traj - 1) : 0;
    }
    for (std::int32_t a = 0; a < 3; ++a)
        if ((p0[a] < lo[a] && pe[a] < lo[a]) || (p0[a] > hi[a] && pe[a] > hi[a])) return;

    double t = 0.0, p = 0.0, g = 0.0, f_gap = 1.0, f_edge = 1.0, f_obl = 1.0;
    double g1 = 1.0, g2 = 1.0, g3 = 1.0;
    std::int32_t c = 0, layer_m = 0, layer_g = 0, prev_m = 0, left_e = 0, left_t = 0;
    std::int32_t countdown = 0;
    bool entry_set = false, reached_target = false, ended_gap = false;
    double entry[3] = {};
    GapState gap = GapState::before_armour;
    const bool spall_sets = spall > 0;
    const auto spall_at = [&](const double* x) {
        if (prev_m != 0 && spall_sets && has_row(prev_m) && row(prev_m)[7] > 0.0F &&
            capacity_remaining(t, cref))
            spall_cone(x, d, row(prev_m), left_e, left_t, traj);
    };
    const auto gap_rule = [&] {
        if (gap == GapState::in_armour) {
            gap = GapState::in_gap;
            g = h;
        } else if (gap == GapState::in_gap) {
            g += h;
        }
    };

    for (std::int64_t i = 1; i <= nsteps; ++i) {
        double x[3];
        for (std::int32_t a = 0; a < 3; ++a)
            x[a] = pe[a] - static_cast<double>(i) * h * d[a];
        --countdown;
        const std::int64_t cl = loc.cell_of(x);
        if (cl == 0) continue;
        const VaaLocated at_x = vital_mode ? vital_locate(cl, x, d) : loc.locate(cl, x, d);
        if (at_x.masked) {
            c = 0;
            reached_target = false;
            break;
        }
        if (vital_mode)
            for (std::int32_t v = 1; v <= vital; ++v) {
                if (vv_flags[std::size_t(v - 1)] == 0 || reached[std::size_t(v - 1)] != 0) continue;
                reached[std::size_t(v - 1)] = 1;
                vital_hit(v, traj, frame_slot, t, p, area, entry_set ? entry : x, c);
            }
        if (!at_x.found) {
            if (at_x.id < 1) {
                spall_at(x);
                left_e = left_t = 0;
                if (!vital_mode && at_x.reached) {
                    reached_target = true;
                    if (!entry_set) {
                        std::copy_n(x, 3, entry);
                        entry_set = true;
                    }
                    break;
                }
                prev_m = 0;
            }
            gap_rule();
            continue;
        }
        const std::int32_t e = at_x.id, et = at_x.type;
        const std::int32_t m = element_mat(e, et), part = element_part(e, et);
        const std::int32_t frag = fragment_of(e, et);
        if (prev_m != 0 && prev_m != m) spall_at(x);
        left_e = e;
        left_t = et;
        prev_m = m;
        if ((countdown < 1 || frag != layer_g || m != layer_m || ended_gap) && widest > 0.0 &&
            has_row(m)) {
            f_edge = edge_factor(m, frag, cl, x);
            countdown = kEdgeRecount;
        }
        if (!entry_set) {
            std::copy_n(x, 3, entry);
            entry_set = true;
            if (vital_mode)
                for (std::int32_t v = 1; v <= vital; ++v)
                    for (std::int32_t a = 0; a < 3; ++a)
                        at(ip_va_hit_coord, 3 * ((v - 1) * ntraj + traj - 1) + a + 1) =
                            static_cast<float>(x[a]);
        }
        bool new_layer = false;
        ended_gap = false;
        if (g > 0.0) {
            if (curve_distance != 0 || curve_armour != 0) {
                if (curve_distance != 0) g1 = curve_value(curve_distance, g);
                if (curve_armour != 0) g2 = curve_value(curve_armour, t / cref);
                f_gap = 1.0 + g2 * g1 * g3;
            }
            g = 0.0;
            ended_gap = true;
            new_layer = true;
        } else {
            new_layer = m != layer_m || frag != layer_g;
        }
        double r = at_x.r;
        if (new_layer) {
            if (c == 1 && curve_first != 0) t *= curve_value(curve_first, p);
            if (c == kMaxLayers) {
                // Layer 999 absorbs the layers beyond it; the newest is always the last.
                layer_t[kMaxLayers - 2] = t;
                layer_p[kMaxLayers - 2] = p;
            } else {
                if (c > 0) {
                    layer_t[std::size_t(c - 1)] = t;
                    layer_p[std::size_t(c - 1)] = p;
                }
                ++c;
            }
            layer_mat[std::size_t(c - 1)] = mat_i2u(m);
            layer_pid[std::size_t(c - 1)] = part_i2u(part);
            layer_m = m;
            layer_g = frag;
            const double cosine = obliquity_cosine(e, et, x, d);
            double angle = 0.0;
            f_obl = 1.0;
            if (cosine >= 0.0) {
                angle = std::acos(cosine) * kDegree;
                const std::int32_t curve =
                    has_row(m) ? static_cast<std::int32_t>(std::lround(row(m)[5])) : 0;
                if (curve != 0)
                    f_obl = cosine * cref /
                            (std::max(curve_value(curve, angle) * row(m)[6], 1.0e-6) * r);
            }
            layer_ang[std::size_t(c - 1)] = angle;
            if (curve_angle != 0) g3 = curve_value(curve_angle, angle);
        }
        if (has_row(m)) r = damaged(e, et, row(m)[4], x, r);
        t += f_gap * f_edge * f_obl * h * r;
        p += h;
        gap = GapState::in_armour;
    }

    if (c > 0) {
        layer_t[std::size_t(c - 1)] = t;
        layer_p[std::size_t(c - 1)] = p;
    }
    if (vital_mode || !reached_target) return;
    const double dmg = vaa_damage_ratio(cref, t);
    at(ip_va_damage, traj) = static_cast<float>(dmg);
    for (std::int32_t a = 0; a < 3; ++a)
        at(ip_va_hit_coord, 3 * (traj - 1) + a + 1) = static_cast<float>(entry[a]);
    double* sums = table.data() + 21 * frame_slot;
    for (std::int32_t k = 0; k <= 20; ++k)
        if (vaa_reaches_level(dmg, k)) sums[k] += area;
    const std::int64_t start = (traj > 1 ? at(ip_va_layer_ptr, traj - 1) : 0) + 1;
    std::int32_t stored = 0;
    if (start + c <= 10 * ntraj) {
        stored = c;
        store_layers(start - 1, c, t, p);
    }
    at(ip_va_layer_ptr, traj) += stored;
}

template <class T> void allocate(std::vector<T>& v, std::size_t n, T value) {
    try {
        v.assign(n, value);
    } catch (const std::bad_alloc&) {
        msg_error(kVaaKeyword, 1, 0, 0, kAllocationFailed, 1);
        program_exit_(1);
    }
}

std::string fraction_fields(const double* sums, double area) {
    std::string s;
    for (std::int32_t k = 1; k <= 20; ++k)
        s += ffmt::F(area > 0.0 ? sums[k] * (1.0 / area) : 0.0, 6, 3);
    return s;
}

void write_vital_volumes(const March& mv) {
    std::ofstream& out = vaa_frame_table();
    const float* angle = ptr(ip_va_angle);
    char title[161] = {};
    for (std::int32_t v = 1; v <= mv.vital; ++v) {
        std::int32_t coid = 0, type = 0, id = 0;
        float s = 0.0F;
        vaa_vital_volume_get_(v, title, coid, type, id, s, 160);
        std::string name(title, 160);
        name.erase(name.find_last_not_of(' ') + 1);
        out << "#\n#% VITAL VOLUME ID " << ffmt::I(coid, 10) << "  NAME " << name << '\n';
        const std::vector<double>& tab = mv.vv_tables[std::size_t(v - 1)];
        std::int64_t f = 0;
        for (std::int32_t ih = 1; ih <= mv.nh; ++ih)
            for (std::int32_t iv = 1; iv <= mv.nv; ++iv) {
                ++f;
                const double* sums = tab.data() + 21 * ((ih - 1) + std::int64_t{mv.nh} * (iv - 1));
                out << ffmt::I(f, 8) << ffmt::F(angle[2 * f - 2], 8, 2)
                    << ffmt::F(angle[2 * f - 1], 8, 2) << ffmt::E(sums[0], 10, 3)
                    << fraction_fields(sums, sums[0]) << '\n';
            }
    }
}

} // namespace

void VaaArmourLocator::load() {
    search_ptr = ptr(ip_va_search_ptr);
    search_list = ptr(ip_va_search_list);
    element_id = ptr(ip_va_element_id);
    element_type = ptr(ip_va_element_type);
    element_rha = ptr(ip_va_element_rha);
    for (std::int32_t a = 0; a < 3; ++a) {
        n[a] = vaa_int(6 + a);
        lo[a] = vaa_real(9 + a);
        hi[a] = vaa_real(12 + a);
        cell[a] = (hi[a] - lo[a]) / n[a];
    }
    masking = vaa_masking_count_();
    allocate(masking_parts, std::size_t(part_total) + 1, 0);
    vaa_masking_part_flags(masking_parts);
    cache_e = 0;
}

std::int64_t VaaArmourLocator::cell_of(const double* x) const {
    // The three quotients first, so that their divisions overlap; then the tests. A point on
    // a face of the box is inside; floor(q) lies in 0 .. n - 1 exactly when 0 <= q < n, and
    // there truncation is floor.
    double q[3];
    for (std::int32_t a = 0; a < 3; ++a)
        q[a] = (x[a] - lo[a]) / cell[a];
    bool in = true;
    for (std::int32_t a = 0; a < 3; ++a)
        in =
            in && x[a] >= lo[a] && x[a] <= hi[a] && q[a] >= 0.0 && q[a] < static_cast<double>(n[a]);
    if (!in) return 0;
    return static_cast<std::int64_t>(q[0]) + 1 +
           std::int64_t{n[0]} * (static_cast<std::int64_t>(q[1]) +
                                 std::int64_t{n[1]} * static_cast<std::int64_t>(q[2]));
}

bool VaaArmourLocator::masked(std::int64_t c, const double* x, const double* d) const {
    if (masking == 0) return false;
    double s[4];
    for (std::int32_t j = search_ptr[c - 1]; j < search_ptr[c]; ++j) {
        const std::int32_t m = search_list[j - 1];
        const std::int32_t id = element_id[m - 1];
        if (id == 0) continue;
        const std::int32_t e = std::abs(id), t = element_type[m - 1];
        if (flag_set(masking_parts, element_part(e, t)) && contains(e, t, x, d, 0, s)) return true;
    }
    return false;
}

VaaLocated VaaArmourLocator::locate(std::int64_t c, const double* x, const double* d) {
    VaaLocated out;
    // Most steps are in cells without elements and with nothing cached: done at once.
    if (cache_e == 0 && search_ptr[c - 1] == search_ptr[c]) return out;
    if (masking != 0 && masked(c, x, d)) {
        out.masked = true;
        return out;
    }
    if (cache_e != 0) {
        const std::int32_t e = cache_e, t = cache_t, m = cache_m;
        out.id = e;
        out.type = t;
        cache_e = 0;
        double s[4] = {cache_s[0], cache_s[1], cache_s[2], cache_s[3]};
        if (contains(e, t, x, d, 1, s)) {
            out.found = true;
            out.r = std::max(out.r, static_cast<double>(element_rha[m - 1]));
            cache_e = e;
            cache_t = t;
            cache_m = m;
            std::copy_n(s, 4, cache_s);
            if (!kKeepLargest) return out;
        }
    }
    for (std::int32_t j = search_ptr[c - 1]; j < search_ptr[c]; ++j) {
        const std::int32_t m = search_list[j - 1];
        const std::int32_t id = element_id[m - 1], t = element_type[m - 1];
        out.id = id;
        out.type = t;
        if (id == 0) continue;
        double s[4] = {};
        if (id < 1) {
            if (contains(-id, t, x, d, 0, s)) {
                out.found = false;
                out.reached = true;
                cache_e = 0;
                return out;
            }
        } else if (contains(id, t, x, d, 0, s)) {
            out.found = true;
            out.r = std::max(out.r, static_cast<double>(element_rha[m - 1]));
            cache_e = id;
            cache_t = t;
            cache_m = m;
            std::copy_n(s, 4, cache_s);
            if (!kKeepLargest) return out;
        }
    }
    return out;
}

void vaa_run_control_install(void (*poll)()) {
    run_control_poll = poll;
}

double vaa_damage_ratio(double cref, double t) {
    return std::min(cref / std::max(t, 1.0e-20), 1.0e6);
}

bool vaa_reaches_level(double d, std::int32_t k) {
    return d >= static_cast<double>(k) * 0.1;
}

std::string vaa_frame_line(std::int64_t frame, double psi, double theta, const double* sums) {
    return vaa_frame_line_degrees(frame, psi * kDegree, theta * kDegree, sums, 8);
}

std::string vaa_frame_line_degrees(std::int64_t frame, double psi, double theta, const double* sums,
                                   std::int32_t angle_width) {
    return ffmt::I(frame, 8) + ffmt::F(psi, angle_width, 2) + ffmt::F(theta, angle_width, 2) +
           ffmt::E(sums[0], 10, 3) + fraction_fields(sums, sums[0]);
}

bool fragment_cone_valid(const float& alpha, const float& height, const float& intensity) {
    return std::isfinite(alpha) && std::isfinite(height) && std::isfinite(intensity) &&
           alpha > 0.0F && alpha < 180.0F && height > 0.0F && intensity >= 0.0F;
}

bool cone_contains_point(const float* apex, const float* axis, float height, float angle,
                         const float* point) {
    const float la = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (!(la > 0.0F)) return false;
    const float v[3] = {point[0] - apex[0], point[1] - apex[1], point[2] - apex[2]};
    const float c = (v[0] * axis[0] + v[1] * axis[1] + v[2] * axis[2]) / la;
    const float e = std::max({height, std::fabs(c), 1.0F}) * 3.8146973e-6F;
    if (c < -e || c > height + e) return false;
    const float radial = std::max(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] - c * c, 0.0F);
    const float reach = std::tan(angle * 0.008726647F) * std::max(c, 0.0F) + e;
    return radial <= reach * reach;
}

float dot_positive_scaled(float s, const float* n, const float* u) {
    return std::max(0.0F, (n[0] * u[0] + n[1] * u[1] + n[2] * u[2]) * s);
}

float spall_area_density(float p, float dist, float h, float angle) {
    if (p <= 0.0F) return 0.0F;
    const float r = std::sin(angle * 0.008726647F) * std::max(dist, h);
    const float b = 3.1415927F * r * r;
    return std::isfinite(b) && b > 0.0F ? p / b : kFloatMax;
}

std::int32_t segment_step_count(float length, float h) {
    const float b = 10.0F * h;
    if (length <= b || b <= 0.0F) return 0;
    const float steps = std::ceil((length - b) / b);
    return steps < 2.0e9F ? static_cast<std::int32_t>(steps)
                          : std::numeric_limits<std::int32_t>::max();
}

float fragment_probability_combine(float p, float s, float intensity, float load) {
    p = std::clamp(p, 0.0F, 1.0F);
    if (p >= 1.0F || !(s > 0.0F) || !(intensity > 0.0F) || !(load > 0.0F)) return p;
    float c = 1.0F;
    const float d = intensity * s;
    if (std::isfinite(s) && std::isfinite(intensity) && std::isfinite(load) && std::isfinite(d))
        c = d < 1.0F / load ? s * intensity * load : 1.0F;
    return std::clamp(p + (1.0F - p) * c, 0.0F, 1.0F);
}

bool capacity_remaining(double t, double cref) {
    return cref >= t;
}

void vaa_trajectory_analysis(VaaWork& w, std::vector<double>& table) {
    timer_start_(kTimerAssessment);
    March mv(w, table);
    mv.nh = vaa_int(1);
    mv.nv = vaa_int(2);
    mv.k = vaa_int(3);
    mv.ntraj = vaa_int(5);
    for (std::int32_t a = 0; a < 3; ++a)
        mv.n[a] = vaa_int(6 + a);
    mv.frames = vaa_int(15);
    mv.curve_distance = vaa_int(21);
    mv.curve_armour = vaa_int(22);
    mv.curve_angle = vaa_int(23);
    mv.curve_first = vaa_int(24);
    double dd = 0.0, td = 0.0;
    for (std::int32_t a = 0; a < 3; ++a) {
        mv.lo[a] = vaa_real(9 + a);
        mv.hi[a] = vaa_real(12 + a);
        mv.cell[a] = (mv.hi[a] - mv.lo[a]) / mv.n[a];
        dd += (mv.hi[a] - mv.lo[a]) * (mv.hi[a] - mv.lo[a]);
        const double tlo = vaa_real(15 + a), thi = vaa_real(18 + a);
        mv.centre[a] = (tlo + thi) / 2.0;
        td += (thi - tlo) * (thi - tlo);
    }
    dd = std::sqrt(dd);
    mv.rd = dd / 2.0;
    mv.rt = std::sqrt(td) / 2.0;
    const double tol = vaa_real(21);
    mv.cref = vaa_real(22);
    mv.widest = vaa_real(27);
    const double span = 1.75 * dd;
    mv.nsteps = tol * mv.cref > 0.0
                    ? static_cast<std::int64_t>(std::floor(span / (0.25 * tol * mv.cref))) + 1
                    : 1;
    mv.h = span / static_cast<double>(mv.nsteps);
    mv.vital = vaa_vital_volume_count_();
    mv.spall = vaa_spall_count_();

    const std::size_t parts = std::size_t(part_total) + 1;
    const std::int64_t slots = mv.ntraj * std::max(mv.vital, 1);
    const std::size_t frame_words = 21 * std::size_t(mv.nh) * std::size_t(mv.nv);
    allocate(table, frame_words, 0.0);
    allocate(mv.vv_flags, std::size_t(std::max(mv.vital, 1)), 0);
    allocate(mv.reached, std::size_t(std::max(mv.vital, 1)), 0);
    allocate(mv.load, std::size_t(std::max(mv.vital, 1)), 0.0F);
    allocate(mv.pool_fill, std::size_t(std::max(mv.vital, 1)), std::int64_t{0});
    allocate(mv.entry_stamp, std::size_t(std::max(vaa_int(10), 0)), 0);
    allocate(mv.face_stamp, std::size_t(face_total), 0);
    if (mv.vital > 0) {
        allocate(mv.membership, parts * std::size_t(mv.vital), 0);
        vaa_vital_volume_elements_(mv.membership.data());
        allocate(mv.sensitivity, std::size_t(mv.vital), 0.0F);
        char title[160];
        for (std::int32_t v = 1; v <= mv.vital; ++v) {
            std::int32_t coid = 0, type = 0, id = 0;
            vaa_vital_volume_get_(v, title, coid, type, id, mv.sensitivity[std::size_t(v - 1)],
                                  160);
        }
        mv.vv_tables.resize(std::size_t(mv.vital));
        for (auto& t : mv.vv_tables)
            allocate(t, frame_words, 0.0);
    }
    std::fill_n(ptr(ip_va_damage), slots, 0.0F);
    std::fill_n(ptr(ip_va_hit_coord), 3 * slots, std::numeric_limits<float>::quiet_NaN());
    std::fill_n(ptr(ip_va_fragment), std::max<std::int64_t>(mv.vital * mv.ntraj, 1), 0.0F);
    std::fill_n(ptr(ip_va_layer_ptr), slots, 0);
    mv.search_ptr = ptr(ip_va_search_ptr);
    mv.search_list = ptr(ip_va_search_list);
    mv.element_id = ptr(ip_va_element_id);
    mv.element_type = ptr(ip_va_element_type);
    mv.element_rha = ptr(ip_va_element_rha);
    mv.loc.load();

    const std::int64_t k2 = std::int64_t{mv.k} * mv.k;
    const float share = 1.0F / static_cast<float>(static_cast<double>(mv.frames) * k2);
    std::int64_t counter = 0;
    std::int32_t mark = 1;
    const double area = (2.0 * mv.rt / mv.k) * (2.0 * mv.rt / mv.k);
    std::ofstream& out = vaa_frame_table();
    std::int64_t traj = 0;
    // With the assessment on a device its module holds the model, but the frames are marched
    // here until the device frame run is wired.
    for (std::int32_t f = 1; f <= mv.frames; ++f) {
        if (run_control.terminate == 1) break;
        const std::int32_t ih = (f - 1) / mv.nv + 1, iv = (f - 1) % mv.nv + 1;
        const double psi = at(ip_va_angle, 2 * std::int64_t{f} - 1) * kRadian;
        const double theta = at(ip_va_angle, 2 * std::int64_t{f}) * kRadian;
        const double d[3] = {std::cos(theta) * std::cos(psi), std::cos(theta) * std::sin(psi),
                             std::sin(theta)};
        const double e1[3] = {-std::sin(psi), std::cos(psi), 0.0};
        const double e2[3] = {d[1] * e1[2] - d[2] * e1[1], d[2] * e1[0] - d[0] * e1[2],
                              d[0] * e1[1] - d[1] * e1[0]};
        const std::int64_t slot = (ih - 1) + std::int64_t{mv.nh} * (iv - 1);
        for (std::int32_t r = 1; r <= mv.k; ++r)
            for (std::int32_t q = 1; q <= mv.k; ++q) {
                const double gu = mv.k == 1 ? 0.0 : 2.0 * (q - 1) / (mv.k - 1) - 1.0;
                const double gv = mv.k == 1 ? 0.0 : 2.0 * (r - 1) / (mv.k - 1) - 1.0;
                ++traj;
                mv.trace(traj, slot, d, e1, e2, gu, gv, area);
                ++counter;
                const auto percent =
                    static_cast<std::int32_t>(static_cast<float>(counter) * share * 100.0F);
                if (mark < percent) {
                    std::string text = "Trajectory " + ffmt::I(counter, 9);
                    text.erase(11, text.find_first_not_of(' ', 11) - 11);
                    progress_show_(mark, text.substr(0, 60));
                    ++mark;
                }
            }
        if (mv.vital == 0) {
            out << vaa_frame_line(f, psi, theta, table.data() + 21 * slot) << '\n';
            out.flush();
        }
        for (std::int32_t a = 0; a < 3; ++a) {
            at(ip_va_coord, 3 * std::int64_t{f - 1} + a + 1) =
                static_cast<float>(mv.centre[a] + 2.0 * mv.rd * d[a]);
            at(ip_va_dir, 6 * std::int64_t{f - 1} + a + 1) = static_cast<float>(e1[a]);
            at(ip_va_dir, 6 * std::int64_t{f - 1} + a + 4) = static_cast<float>(e2[a]);
        }
        if (run_control_poll) run_control_poll();
    }
    if (mv.vital > 0) write_vital_volumes(mv);
    out.flush();
    std::int64_t stored = 0;
    if (mv.vital > 0)
        for (std::int64_t fill : mv.pool_fill)
            stored += fill;
    else
        stored = mv.ntraj > 0 ? at(ip_va_layer_ptr, mv.ntraj) : 0;
    vaa_int(11) = static_cast<std::int32_t>(stored);
    timer_stop_(kTimerAssessment);
}

void vaa_run() {
    run_settings.no_dump = 1;
    if (room(ip_va_idata) >= 17 && vaa_int(17) == 1) {
        // No device serves the assessment here, and the model built for one is not ours.
        std::cout << "GpuSolver: VAA initialization cannot fall back to CPU execution" << std::endl;
        program_exit_(1);
    }
    VaaWork work;
    vaa_host_setup(work);
    std::vector<double> table;
    vaa_trajectory_analysis(work, table);
    vaa_frame_table().close();
}

} // namespace tervane
