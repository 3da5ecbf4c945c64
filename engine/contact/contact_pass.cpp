// The contact work of a cycle: the set-up on the main thread (triangle activation, geometry,
// contact point positions and, when the search margin is used up, the bucket search for
// candidate triangles), then the pass (penalty, damping and friction forces of every contact
// point against its candidates) whose nodal forces the acceleration phase adds.
//
// The pass runs on a worker thread of its own, beside the element phases of the same cycle:
// nothing those phases write is read by it, and nothing it writes is read by them before
// c_contact_wait_. What it would share is kept apart: the time values go to it at the launch,
// the face temperatures it reads are copied then, the heat it makes waits in a buffer of its
// own until the wait, its functions run in an evaluator context of its own, and a stop it
// raises is carried out on the main thread after the wait.
#include "contact/contact.hpp"
#include "contact/contact_faces.hpp"
#include "contact/contact_gpu.hpp"
#include "contact/contact_internal.hpp"

#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/node_ids.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/thread_pool.hpp"
#include "core/timers.hpp"
#include "elements/erosion.hpp"
#include "functions/function_eval.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/face_shapes.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/feature_counts.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/gpu_phases.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kSlots = kContactCandidateSlots;
constexpr std::int32_t kTimerSetup = 19;
constexpr std::int32_t kTimerForcesDevice = 21;

} // namespace

std::int32_t contact_added_mass = 0;

namespace {

// Margin of the last search; kept apart from the first contact's max penetration offset.
double search_margin = 0.0;
double last_margin = 0.0;
std::int32_t geometry_counter = 100;
// Seconds of the contact tasks since the last wait; the worker adds, the wait reads after the
// join.
float task_seconds = 0.0f;
// Penalty stiffness of each contact in this cycle (its function at the current time when it has
// one), evaluated by the set-up so that the pass evaluates no function.
std::vector<double> cycle_stiffness;
// The time values of the cycle, as the pass sees them: the set-up fills them on the main
// thread, the launch hands a copy to the task, which installs it on its own thread.
struct ContactStep {
    double t = 0.0, dt = 0.0, dt_min = 0.0, t_start = 0.0;
    std::int32_t cycle = 0;
    std::int32_t mesh_change = 0; // non-zero in the cycle of a mesh change and the next
};
thread_local ContactStep step;

// What a task needs besides the step: heat is summed into heat_buffer (one value per face),
// which the wait adds to ip_face_dq; face_temperature is the copy of ip_face_t taken at the
// launch (empty when no contact function reads it).
bool heat_on = false;
std::vector<double> heat_buffer;
std::vector<double> face_temperature;
// Triangles whose corners 1 and 3 were exchanged for a reversed face.
std::vector<char> swapped;

// Bucket grid of the last search.
struct Grid {
    double origin[3] = {};
    double extent[3] = {1, 1, 1};
    std::int32_t n[3] = {1, 1, 1};
} grid;
// Cell counters of the grid; kept so that a search reuses their room.
std::vector<std::int32_t> cell_counts;

std::int32_t& cint(std::int32_t k, std::int32_t w) {
    return at(ip_csup_idat, std::int64_t{kContactRecordWords} * (k - 1) + w);
}
double& creal(std::int32_t k, std::int32_t w) {
    return at(ip_csup_rdat, std::int64_t{kContactRecordWords} * (k - 1) + w);
}

bool low_active(std::int32_t s) {
    return (s & 3) == 1;
}
bool triangular(std::int32_t kind) {
    return kind == 1 || kind == 3 || kind == 5;
}
std::int32_t nodes_of_kind(std::int32_t kind) {
    return kind >= 1 && kind <= 6 ? kFaceKindNodes[kind] : 0;
}
bool first_cycle() {
    return step.t == step.t_start;
}
// Odd cycles: the second array of each pair is current.
bool odd() {
    return (step.cycle & 1) != 0;
}
double* xf_cur() {
    return ptr(odd() ? ip_csup_xf0 : ip_csup_xf);
}
double* xf_prev() {
    return ptr(odd() ? ip_csup_xf : ip_csup_xf0);
}
double* xc_cur() {
    return ptr(odd() ? ip_csup_xc0 : ip_csup_xc);
}
double* xc_prev() {
    return ptr(odd() ? ip_csup_xc : ip_csup_xc0);
}

double dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Shape values of a face at a local point (a triangle's three coordinates), the linear faces
// written out: they are most contact faces, and the pair kernel evaluates them per pair.
[[gnu::always_inline]] inline void face_values(double* n, const double* pt, std::int32_t kind) {
    if (kind == 2) {
        const double xi = pt[0], eta = pt[1];
        n[0] = (1 - xi) * (1 - eta) / 4.0;
        n[1] = (1 + xi) * (1 - eta) / 4.0;
        n[2] = (1 + xi) * (1 + eta) / 4.0;
        n[3] = (1 - xi) * (1 + eta) / 4.0;
    } else if (kind == 1) {
        n[0] = pt[0];
        n[1] = pt[1];
        n[2] = pt[2];
    } else if (triangular(kind)) {
        tri_face_values(n, pt, kind);
    } else {
        quad_face_values(n, pt, kind);
    }
}

// Shape values and their derivatives in the two local directions (the second set 10 entries
// on for triangles, 16 for quadrilaterals), as tri_face_shape and quad_face_shape give them.
void face_shape(double* n, double* dn, double* pt, std::int32_t kind) {
    if (kind == 2) {
        face_values(n, pt, kind);
        const double a = std::clamp(pt[0], -1.0, 1.0), b = std::clamp(pt[1], -1.0, 1.0);
        dn[0] = -(1 - b) / 4.0;
        dn[1] = (1 - b) / 4.0;
        dn[2] = (1 + b) / 4.0;
        dn[3] = -(1 + b) / 4.0;
        dn[16] = -(1 - a) / 4.0;
        dn[17] = -(1 + a) / 4.0;
        dn[18] = (1 + a) / 4.0;
        dn[19] = (1 - a) / 4.0;
    } else if (kind == 1) {
        pt[2] = 1.0 - pt[0] - pt[1];
        face_values(n, pt, kind);
        dn[0] = 1.0;
        dn[1] = 0.0;
        dn[2] = -1.0;
        dn[10] = 0.0;
        dn[11] = 1.0;
        dn[12] = -1.0;
    } else if (triangular(kind)) {
        tri_face_shape(n, dn, pt, kind);
    } else {
        quad_face_shape(n, dn, pt, kind);
    }
}

// Point of a face at the shape values n over its M node coordinates y (summed in node order).
template <int M>
[[gnu::always_inline]] inline void face_point(const double* y, const double* n, double* X) {
    for (int d = 0; d < 3; ++d) {
        double sum = 0.0;
        for (int i = 0; i < M; ++i)
            sum += n[i] * y[3 * i + d];
        X[d] = sum;
    }
}

// The two tangents of a face from the derivatives dn (the second set `off` entries on).
template <int M>
void face_tangents(const double* y, const double* dn, std::int32_t off, double* g1, double* g2) {
    for (int d = 0; d < 3; ++d) {
        double s1 = 0.0, s2 = 0.0;
        for (int i = 0; i < M; ++i) {
            s1 += dn[i] * y[3 * i + d];
            s2 += dn[off + i] * y[3 * i + d];
        }
        g1[d] = s1;
        g2[d] = s2;
    }
}

[[gnu::always_inline]] inline void face_point(std::int32_t m, const double* y, const double* n,
                                              double* X) {
    if (m == 4) return face_point<4>(y, n, X);
    if (m == 3) return face_point<3>(y, n, X);
    for (int d = 0; d < 3; ++d) {
        double sum = 0.0;
        for (std::int32_t i = 0; i < m; ++i)
            sum += n[i] * y[3 * i + d];
        X[d] = sum;
    }
}

void face_tangents(std::int32_t m, const double* y, const double* dn, std::int32_t off, double* g1,
                   double* g2) {
    if (m == 4) return face_tangents<4>(y, dn, off, g1, g2);
    if (m == 3) return face_tangents<3>(y, dn, off, g1, g2);
    for (int d = 0; d < 3; ++d) {
        double s1 = 0.0, s2 = 0.0;
        for (std::int32_t i = 0; i < m; ++i) {
            s1 += dn[i] * y[3 * i + d];
            s2 += dn[off + i] * y[3 * i + d];
        }
        g1[d] = s1;
        g2[d] = s2;
    }
}

// ---- set-up -------------------------------------------------------------------------------

bool centroid_inside(std::int32_t t, std::int32_t id) {
    if (id < 0) return true; // no geometry: everything is inside
    std::int32_t kind = 0;
    GeometryShape shape{};
    geometry_fetch(id, kind, shape, kContactKeyword);
    if (id < 0 || kind == 0) return true; // no geometry: everything is inside
    double c[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::int32_t nd = at(ip_csup_conn, 3 * std::int64_t{t - 1} + i + 1);
        for (int d = 0; d < 3; ++d)
            c[d] += at(ip_node_coord, 3 * std::int64_t{nd - 1} + d + 1) / 3.0;
    }
    std::int32_t inside = 0;
    geometry_contains(c, shape, kind, inside, 0.0);
    return inside != 0;
}

void triangle_activation() {
    geometry_counter = geometry_counter >= 100 ? 0 : geometry_counter + 1;
    bool merged_rule = true;
    for (std::int32_t k = 1; k <= contact_count; ++k)
        if (cint(k, contact_word::merged_faces) != 0) merged_rule = false;
    const bool merges = room(ip_node_merge) >= node_total && node_total > 0;
    bool change = false;
    if (swapped.size() != static_cast<std::size_t>(contact_triangle_count))
        swapped.assign(contact_triangle_count, 0);
    for (std::int32_t t = 1; t <= contact_triangle_count; ++t) {
        const std::int32_t f = at(ip_csup_face, t);
        std::int32_t s = at(ip_csup_active, t);
        float& mass = at(ip_csup_dens, t);
        const std::int32_t ext = at(ip_face_ext, f);
        if (ext == 0) {
            at(ip_csup_active, t) = s & ~5;
            mass = 0.0f;
            continue;
        }
        if (merged_rule && merges) {
            bool all = true;
            for (int c = 0; c < 3 && all; ++c) {
                const std::int32_t nd = at(ip_csup_conn, 3 * std::int64_t{t - 1} + c + 1);
                all = at(ip_node_merge, nd) != 0 &&
                      (room(ip_merge_n2f) < nd || at(ip_merge_n2f, nd) >= 0);
            }
            if (all) {
                at(ip_csup_active, t) = s & ~1;
                mass = 0.0f;
                continue;
            }
        }
        if (at(ip_face_area, f) > 1000.0 * at(ip_face_ini_area, f)) {
            at(ip_csup_active, t) = s & ~5;
            mass = 0.0f;
            continue;
        }
        const std::int32_t fc = at(ip_face_contact, f);
        if ((fc & 5) == 0) continue;
        // The on-the-fly geometry: a triangle whose centroid lies outside is off until a later
        // test finds it inside again.
        if (std::int32_t id = at(ip_csup_idgeo, t); id != 0 && geometry_counter == 0) {
            const bool was_on = (s & 1) != 0;
            if (centroid_inside(t, id)) {
                if (s & 2) {
                    s = (s & ~2) | 1;
                    change = change || !was_on;
                }
            } else {
                s = (s & ~3) | 2;
                change = change || was_on;
            }
        }
        if ((s & 2) == 0 && mass == 0.0f) {
            s |= 1;
            // The corners of a reversed face are exchanged once, at the first activation, so
            // that a re-activation does not turn the normal back inward.
            const std::int64_t b = 3 * std::int64_t{t - 1};
            if (ext == -1 && !swapped[t - 1]) {
                std::swap(at(ip_csup_conn, b + 1), at(ip_csup_conn, b + 3));
                const std::int64_t p = 6 * std::int64_t{t - 1};
                std::swap(at(ip_csup_parloc, p + 1), at(ip_csup_parloc, p + 5));
                std::swap(at(ip_csup_parloc, p + 2), at(ip_csup_parloc, p + 6));
                swapped[t - 1] = 1;
            }
            const std::int32_t first = at(ip_face_2, f), last = at(ip_face_2, f + 1) - 1;
            const std::int32_t entry = (ext == -1 || first == last) ? first : last;
            const std::int32_t e = at(ip_face_3, 2 * std::int64_t{entry} - 1);
            const std::int32_t type = at(ip_face_3, 2 * std::int64_t{entry});
            mass = static_cast<float>(element_mass(e, type) * 0.1);
            at(ip_csup_element, 2 * std::int64_t{t} - 1) = e;
            at(ip_csup_element, 2 * std::int64_t{t}) = type;
            change = true;
        }
        if (fc & 4) s |= 4;
        at(ip_csup_active, t) = s;
    }
    if (change) erosion_active = 1;
}

void time_step_estimate() {
    creal(1, 34) = 1.0e20;
    double k = 0.0;
    for (std::int32_t c = 1; c <= contact_count; ++c) {
        const std::int32_t f = cint(c, contact_word::stiffness_function);
        k = std::max(k, f > 0 ? curve_value(f, 0.0) : creal(c, contact_word::stiffness));
    }
    if (k == 0.0) return;
    const double* x = ptr(ip_node_coord);
    double best = 1.0e20;
    for (std::int32_t t = 1; t <= contact_triangle_count; ++t) {
        if (at(ip_csup_active, t) != 1) continue;
        double c[3][3];
        for (int i = 0; i < 3; ++i) {
            const std::int32_t nd = at(ip_csup_conn, 3 * std::int64_t{t - 1} + i + 1);
            for (int d = 0; d < 3; ++d)
                c[i][d] = x[3 * std::int64_t{nd - 1} + d];
        }
        double n[3], area;
        triangle_area_normal(c, n, area);
        if (area > 0.0) best = std::min(best, 2.0 * std::sqrt(at(ip_csup_dens, t) / (area * k)));
    }
    creal(1, 34) = best;
}

double node_increments() {
    const double* x = ptr(ip_node_coord);
    const double* x0 = ptr(ip_node_old_coord);
    const double* v = ptr(ip_node_velo);
    float* nd = ptr(ip_csup_ndisp);
    const bool first = first_cycle();
    const double dt = step.dt;
    double w = 0.0, lo[3] = {1e20, 1e20, 1e20}, hi[3] = {-1e20, -1e20, -1e20};
    bool any = false;
    for (std::int32_t j = 1; j <= contact_node_count; ++j) {
        const std::int32_t n = at(ip_csup_node, j);
        if (at(ip_node_free, n) == 1 || at(ip_node_ext, n) == 0) continue;
        const std::int64_t b = 3 * std::int64_t{n - 1};
        double u[3];
        for (int d = 0; d < 3; ++d)
            u[d] = first ? v[b + d] * dt : x[b + d] - x0[b + d];
        const double len = std::sqrt(dot(u, u));
        for (int d = 0; d < 3; ++d) {
            nd[4 * std::int64_t{n - 1} + d] = static_cast<float>(u[d]);
            lo[d] = std::min(lo[d], u[d]);
            hi[d] = std::max(hi[d], u[d]);
        }
        nd[4 * std::int64_t{n - 1} + 3] = static_cast<float>(len);
        w = std::max(w, len);
        any = true;
    }
    double r2 = 0.0;
    for (int d = 0; d < 3; ++d)
        r2 += any ? (hi[d] - lo[d]) * (hi[d] - lo[d]) : 0.0;
    creal(1, 99) = any ? 1.1 * std::sqrt(r2) : 0.0;
    return w;
}

void face_coords_gather() {
    const double* x = ptr(ip_node_coord);
    const double* x0 = ptr(ip_node_old_coord);
    double* p = xf_cur();
    double* q = xf_prev();
    const bool first = first_cycle();
    const bool full = first || erosion_active != 0;
    std::int32_t nodes[kFaceNodesMax];
    for (std::int32_t f = 1; f <= face_total; ++f) {
        // Only external faces' buffers are read. A face that turns external switches its
        // triangles on, which requests a search, so it is gathered with both buffers then; the
        // internal faces are gathered in the first cycle alone.
        if (!first && at(ip_face_ext, f) == 0) continue;
        face_shape_nodes(f, nodes);
        const std::int32_t m = nodes_of_kind(face_kind(f));
        const std::int64_t b = 48 * std::int64_t{f - 1};
        for (std::int32_t k = 0; k < m; ++k) {
            if (nodes[k] < 1) continue;
            for (int d = 0; d < 3; ++d) {
                p[b + 3 * k + d] = x[3 * std::int64_t{nodes[k] - 1} + d];
                if (full)
                    q[b + 3 * k + d] =
                        first_cycle() ? p[b + 3 * k + d] : x0[3 * std::int64_t{nodes[k] - 1} + d];
            }
        }
    }
}

void triangle_geometry() {
    const double* x = ptr(ip_node_coord);
    for (std::int32_t t = 1; t <= contact_triangle_count; ++t) {
        if (at(ip_face_ext, at(ip_csup_face, t)) == 0) continue;
        double c[3][3];
        for (int i = 0; i < 3; ++i) {
            const std::int32_t nd = at(ip_csup_conn, 3 * std::int64_t{t - 1} + i + 1);
            for (int d = 0; d < 3; ++d)
                c[i][d] = x[3 * std::int64_t{nd - 1} + d];
        }
        double n[3], area;
        triangle_area_normal(c, n, area);
        std::array<double, 12> h{};
        contact_triangle_heights(c, n, area, h);
        const std::int64_t b = 4 * std::int64_t{t - 1};
        at(ip_csup_area, t) = static_cast<float>(area);
        for (int d = 0; d < 3; ++d)
            at(ip_csup_norm, b + d + 1) = static_cast<float>(n[d]);
        at(ip_csup_norm, b + 4) = static_cast<float>(area);
        for (int k = 0; k < 4; ++k) {
            at(ip_csup_h1, b + k + 1) = static_cast<float>(h[k]);
            at(ip_csup_h2, b + k + 1) = static_cast<float>(h[4 + k]);
            at(ip_csup_h3, b + k + 1) = static_cast<float>(h[8 + k]);
        }
    }
}

void point_coords() {
    double* cur = xc_cur();
    double* prev = xc_prev();
    const double* p = xf_cur();
    const double* q = xf_prev();
    const std::int32_t* first_point = ptr(ip_csup_ptr_pene);
    const double* xi = ptr(ip_csup_xi);
    double n[kFaceNodesMax];
    for (std::int32_t t = 1; t <= contact_triangle_count; ++t) {
        const std::int32_t f = at(ip_csup_face, t);
        if (at(ip_face_ext, f) == 0) continue;
        const std::int32_t kind = face_kind(f), m = nodes_of_kind(kind);
        const std::int64_t b = 48 * std::int64_t{f - 1};
        const std::int32_t from = first_point[t - 1], to = first_point[t];
        for (std::int32_t i = from; i < to; ++i) {
            face_values(n, xi + 3 * std::int64_t{i - 1}, kind);
            face_point(m, p + b, n, cur + 3 * std::int64_t{i - 1});
            face_point(m, q + b, n, prev + 3 * std::int64_t{i - 1});
        }
    }
}

void face_heights() {
    float* crv = ptr(ip_csup_fcrv);
    std::fill(crv, crv + 2 * std::int64_t{face_total}, 0.0f);
    const double* x = ptr(ip_node_coord);
    std::int32_t nodes[kFaceNodesMax];
    for (std::int32_t f = 1; f <= face_total; ++f) {
        const std::int32_t kind = face_kind(f);
        if (at(ip_face_ext, f) == 0 || kind == 1) continue;
        face_shape_nodes(f, nodes);
        const double* c = ptr(ip_face_center) + 3 * std::int64_t{f - 1};
        const double* nn = ptr(ip_face_norm) + 3 * std::int64_t{f - 1};
        double up = 0.0, down = 0.0;
        for (std::int32_t k = 0; k < nodes_of_kind(kind); ++k) {
            if (nodes[k] < 1) continue;
            const double* y = x + 3 * std::int64_t{nodes[k] - 1};
            const double r[3] = {y[0] - c[0], y[1] - c[1], y[2] - c[2]};
            const double d = dot(r, nn);
            up = std::max(up, d);
            down = std::max(down, -d);
        }
        crv[2 * std::int64_t{f - 1}] = static_cast<float>(up);
        crv[2 * std::int64_t{f - 1} + 1] = static_cast<float>(down);
    }
}

std::int32_t cell_index(double v, std::int32_t a) {
    return static_cast<std::int32_t>((v - grid.origin[a]) * grid.n[a] / grid.extent[a]) + 1;
}

void shrink_to(std::int32_t* n, std::int64_t cap) {
    while (std::int64_t{n[0]} * n[1] * n[2] > cap) {
        const std::int32_t m = std::max({n[0], n[1], n[2]});
        for (int a = 0; a < 3; ++a)
            if (n[a] == m) n[a] = std::max(1, n[a] - 1);
        if (n[0] == 1 && n[1] == 1 && n[2] == 1) break;
    }
}

bool binnable(std::int32_t t) {
    if (at(ip_face_ext, at(ip_csup_face, t)) == 0) return false;
    for (int c = 0; c < 3; ++c)
        if (at(ip_node_free, at(ip_csup_conn, 3 * std::int64_t{t - 1} + c + 1)) == 1) return false;
    return true;
}

bool cell_range(std::int32_t t, std::int32_t* lo, std::int32_t* hi) {
    const float* b = ptr(ip_csup_bound) + 6 * std::int64_t{t - 1};
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::max(1, cell_index(b[a], a));
        hi[a] = std::min(grid.n[a], cell_index(b[3 + a], a));
        if (hi[a] < lo[a]) return false;
    }
    return true;
}

void bucket_grid(const double* e) {
    const std::int32_t s = contact_triangle_count;
    std::int32_t& density = cint(1, contact_word::search_density);
    const std::int64_t target = std::int64_t{std::max(density, 1)} * s;
    const double emax = std::max({e[0], e[1], e[2]});
    double c[3], vol_c = 1.0, vol_e = 1.0;
    for (int a = 0; a < 3; ++a) {
        c[a] = e[a] + 0.1 * emax;
        vol_c *= c[a];
        vol_e *= grid.extent[a];
    }
    const double k = std::cbrt(static_cast<float>(target) * vol_c / vol_e);
    for (int a = 0; a < 3; ++a)
        grid.n[a] = std::max<std::int32_t>(
            1, static_cast<std::int32_t>(std::min(std::round(k * grid.extent[a] / c[a]), 1.0e6)));
    shrink_to(grid.n, target);
    const std::int64_t capacity = 40 * std::int64_t{s};
    std::vector<std::int32_t>& counts = cell_counts;
    for (;;) {
        const std::int64_t cells = std::int64_t{grid.n[0]} * grid.n[1] * grid.n[2];
        counts.assign(cells + 1, 0);
        for (std::int32_t t = 1; t <= s; ++t) {
            std::int32_t lo[3], hi[3];
            if (!binnable(t) || !cell_range(t, lo, hi)) continue;
            for (std::int32_t z = lo[2]; z <= hi[2]; ++z)
                for (std::int32_t y = lo[1]; y <= hi[1]; ++y)
                    for (std::int32_t x = lo[0]; x <= hi[0]; ++x)
                        ++counts[x - 1 + std::int64_t{grid.n[0]} * ((y - 1) + grid.n[1] * (z - 1))];
        }
        std::int64_t run = 0;
        bool over = false;
        for (std::int64_t j = 0; j < cells; ++j) {
            run += counts[j];
            counts[j] = static_cast<std::int32_t>(run);
            if (run > capacity) over = true;
        }
        counts[cells] = static_cast<std::int32_t>(run);
        if (!over || (grid.n[0] == 1 && grid.n[1] == 1 && grid.n[2] == 1)) break;
        for (int a = 0; a < 3; ++a)
            grid.n[a] = std::max<std::int32_t>(
                1, static_cast<std::int32_t>(std::round(0.8 * static_cast<float>(grid.n[a] - 1))));
        shrink_to(grid.n, target);
    }
    // Fill: the triangles of cell c occupy list positions ptr(c) .. ptr(c + 1) - 1.
    const std::int64_t cells = std::int64_t{grid.n[0]} * grid.n[1] * grid.n[2];
    if (room(ip_csup_ptr) < cells + 1) db_resize(ip_csup_ptr, 0, cells + 1 - room(ip_csup_ptr));
    std::int32_t* list = ptr(ip_csup_list);
    for (std::int32_t t = 1; t <= s; ++t) {
        std::int32_t lo[3], hi[3];
        if (!binnable(t) || !cell_range(t, lo, hi)) continue;
        for (std::int32_t z = lo[2]; z <= hi[2]; ++z)
            for (std::int32_t y = lo[1]; y <= hi[1]; ++y)
                for (std::int32_t x = lo[0]; x <= hi[0]; ++x) {
                    auto& cnt =
                        counts[x - 1 + std::int64_t{grid.n[0]} * ((y - 1) + grid.n[1] * (z - 1))];
                    list[--cnt] = t;
                }
    }
    std::int32_t* p = ptr(ip_csup_ptr);
    std::int32_t fullest = 0;
    for (std::int64_t j = 0; j <= cells; ++j)
        p[j] = counts[j] + 1;
    for (std::int64_t j = 0; j < cells; ++j)
        fullest = std::max(fullest, p[j + 1] - p[j]);
    const std::int32_t delta = fullest >= 101 ? 1 : (fullest < 10 ? -1 : 0);
    density = std::min(std::max(density, 1) + delta, 20);
}

// What the candidate test reads of a target triangle, side by side: a cell's triangles are
// tested by every point in the cell, and the scattered arrays would be fetched anew each time.
struct SearchTri {
    float n[3];
    float h[3][4];
    float tthick, crv;
    std::int32_t shell;
    double x3[3]; // third corner
};
std::vector<SearchTri> search_tris;
// Candidate slots of the last search: the point count they were laid out for and the most
// slots one point filled; the rows beyond it are still empty.
std::int64_t slot_points = -1;
std::int32_t slot_rows = kSlots;

void search_tris_gather() {
    const std::int32_t s = contact_triangle_count;
    search_tris.resize(static_cast<std::size_t>(s));
    const double* x = ptr(ip_node_coord);
    const float* norm = ptr(ip_csup_norm);
    const float* hs[3] = {ptr(ip_csup_h1), ptr(ip_csup_h2), ptr(ip_csup_h3)};
    for (std::int32_t z = 1; z <= s; ++z) {
        SearchTri& r = search_tris[static_cast<std::size_t>(z - 1)];
        const std::int64_t b = 4 * std::int64_t{z - 1};
        for (int d = 0; d < 3; ++d)
            r.n[d] = norm[b + d];
        for (int k = 0; k < 3; ++k)
            for (int w = 0; w < 4; ++w)
                r.h[k][w] = hs[k][b + w];
        r.tthick = at(ip_csup_tthick, z);
        r.crv = at(ip_csup_crv, z);
        r.shell = at(ip_csup_element, 2 * std::int64_t{z}) == kShellOwner;
        const std::int32_t c3 = at(ip_csup_conn, 3 * std::int64_t{z - 1} + 3);
        for (int d = 0; d < 3; ++d)
            r.x3[d] = x[3 * std::int64_t{c3 - 1} + d];
    }
}

std::int32_t candidates(double margin2) {
    std::int32_t* slots = ptr(ip_csup_gpu_coll);
    const std::int64_t points = contact_point_count;
    const std::int32_t rows = points == slot_points ? slot_rows : kSlots;
    std::fill(slots, slots + rows * points, 0);
    search_tris_gather();
    const double* xc = xc_cur();
    const std::int32_t* p = ptr(ip_csup_ptr);
    const std::int32_t* list = ptr(ip_csup_list);
    std::int32_t most = 0;
    for (std::int32_t e = 1; e <= contact_triangle_count; ++e) {
        if (at(ip_csup_active, e) != 1 || at(ip_face_ext, at(ip_csup_face, e)) == 0) continue;
        const SearchTri& E = search_tris[static_cast<std::size_t>(e - 1)];
        const float* ne = E.n;
        const bool shell_e = E.shell != 0;
        for (std::int32_t i = at(ip_csup_ptr_pene, e); i < at(ip_csup_ptr_pene, e + 1); ++i) {
            const double* xi = xc + 3 * std::int64_t{i - 1};
            std::int32_t idx[3];
            for (int a = 0; a < 3; ++a)
                idx[a] = std::clamp(cell_index(xi[a], a), 1, grid.n[a]);
            const std::int64_t cell =
                idx[0] - 1 + std::int64_t{grid.n[0]} * ((idx[1] - 1) + grid.n[1] * (idx[2] - 1));
            const bool free_edge = at(ip_csup_p2e, 2 * std::int64_t{i}) < 0;
            const float pthick = at(ip_csup_pthick, i), pene = at(ip_csup_pene, i);
            std::int32_t used = 0;
            for (std::int32_t j = p[cell]; j < p[cell + 1]; ++j) {
                const std::int32_t z = list[j - 1];
                const SearchTri& Z = search_tris[static_cast<std::size_t>(z - 1)];
                const float* nz = Z.n;
                const double d =
                    double{nz[0]} * ne[0] + double{nz[1]} * ne[1] + double{nz[2]} * ne[2];
                if (free_edge) {
                    if (!(std::fabs(d) < 0.05)) continue;
                } else {
                    const bool shell = shell_e || Z.shell != 0;
                    if ((shell ? -std::fabs(d) : d) > -0.05) continue;
                }
                const double r[3] = {xi[0] - Z.x3[0], xi[1] - Z.x3[1], xi[2] - Z.x3[2]};
                const double a = r[0] * nz[0] + r[1] * nz[1] + r[2] * nz[2];
                const double tol = Z.tthick + pthick + pene + E.crv + Z.crv + margin2;
                if (std::fabs(a) > tol) continue;
                double o = 0.0, lsum = 0.0;
                for (int k = 0; k < 3; ++k) {
                    const float* h = Z.h[k];
                    double l;
                    if (k < 2) {
                        l = (r[0] * h[0] + r[1] * h[1] + r[2] * h[2]) / h[3];
                        lsum += l;
                    } else {
                        l = 1.0 - lsum;
                    }
                    o = std::max(o, h[3] * std::max(l - 1.0, -l));
                }
                if (o > 0.0 && std::sqrt(a * a + o * o) > tol) continue;
                if (used == kSlots) break;
                slots[std::int64_t{used} * points + (i - 1)] = z;
                ++used;
            }
            most = std::max(most, used);
        }
    }
    slot_points = points;
    slot_rows = most;
    return most;
}

std::int32_t contact_search(double margin) {
    const double margin2 = 2.0 * margin;
    float tmax = 0.0f;
    for (std::int32_t t = 1; t <= contact_triangle_count; ++t)
        tmax = std::max(tmax, at(ip_csup_tthick, t));
    const double* x = ptr(ip_node_coord);
    double e[3] = {};
    for (std::int32_t t = 1; t <= contact_triangle_count; ++t) {
        if (at(ip_face_ext, at(ip_csup_face, t)) == 0) continue;
        double lo[3] = {1e20, 1e20, 1e20}, hi[3] = {-1e20, -1e20, -1e20};
        for (int c = 0; c < 3; ++c) {
            const std::int32_t nd = at(ip_csup_conn, 3 * std::int64_t{t - 1} + c + 1);
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], x[3 * std::int64_t{nd - 1} + a]);
                hi[a] = std::max(hi[a], x[3 * std::int64_t{nd - 1} + a]);
            }
        }
        const double ext = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
        const double w = at(ip_csup_tthick, t) + tmax + 0.15 * ext + margin2;
        float* b = ptr(ip_csup_bound) + 6 * std::int64_t{t - 1};
        for (int a = 0; a < 3; ++a) {
            b[a] = static_cast<float>(lo[a] - w);
            b[3 + a] = static_cast<float>(hi[a] + w);
            e[a] = std::max(e[a], hi[a] - lo[a]);
        }
    }
    double lo[3] = {1e20, 1e20, 1e20}, hi[3] = {-1e20, -1e20, -1e20};
    for (std::int32_t j = 1; j <= contact_node_count; ++j) {
        const std::int32_t n = at(ip_csup_node, j);
        if (at(ip_node_free, n) == 1) continue;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], x[3 * std::int64_t{n - 1} + a]);
            hi[a] = std::max(hi[a], x[3 * std::int64_t{n - 1} + a]);
        }
    }
    double largest = 0.0;
    for (int a = 0; a < 3; ++a)
        largest = std::max(largest, hi[a] - lo[a]);
    for (int a = 0; a < 3; ++a) {
        // Nodes in one plane would give a zero extent: it is floored at a share of the largest.
        const double span = std::max(hi[a] - lo[a], 0.001 * largest);
        const double pad = 0.001 * span;
        grid.origin[a] = lo[a] - pad;
        grid.extent[a] = std::max(hi[a] + pad - grid.origin[a], 1e-30);
    }
    bucket_grid(e);
    return candidates(margin2);
}

// ---- pass ---------------------------------------------------------------------------------

double element_mass_factor(std::int32_t t) {
    const std::int32_t e = at(ip_csup_element, 2 * std::int64_t{t} - 1);
    const std::int32_t type = at(ip_csup_element, 2 * std::int64_t{t});
    if (e < 1) return 1.0;
    return std::max(element_mass_scale(e, type), 1.0) * std::max(element_mscale(e, type), 1.0) *
           std::sqrt(element_rms_sf(e, type) + 1.0);
}

struct PairParams {
    std::int32_t c = 0;
    double k = 0, cd = 0, mu = 0;
    // Friction and wear functions (curve entries, 0 none); the wear functions are those of the
    // point's face and of the target face, exchanged for the reverse of a two-way contact.
    std::int32_t friction_fn = 0, wear_fn_a = 0, wear_fn_b = 0;
    std::int32_t s_flag = 1;
    double t_sum = 0;
    bool shell = false;
};

// What the pair kernel reads of a triangle, gathered at its first use in a pass and reused by
// every point that tests it in the same pass (nothing in it changes while the pass runs).
struct Tri {
    std::int32_t t, face, kind, part;
    std::int32_t nodes;                        // nodes of its face
    std::int32_t conn[3];                      // corner nodes
    std::int32_t face_corner[4], face_corners; // corner nodes of its face (3 or 4)
    bool shell;                                // owner is a shell
    double n[3];
    double h[3][4];
    double a_half; // half the face area
    double mass;
    double mass_factor; // element_mass_factor of the owner
    double rho;         // density of its part
    double tol;         // largest height times the factor of its point count
    double h_d;         // half depth: 0.5 mass / (density x half area)
    double c[3][3];     // corner coordinates
    float crv, tthick;
    float pl[6]; // natural coordinates of the corners in the face
};

// Factor of the largest height by the number of points of a triangle.
double point_count_factor(std::int32_t points) {
    return points == 1 ? 0.5 : points == 3 ? 0.25 : points == 6 ? 0.17 : 0.1;
}

// Triangles gathered in this pass: a triangle's entry is valid while its stamp equals the
// pass's. The room grows only when the triangle count does.
std::vector<Tri> tri_cache;
std::vector<std::uint32_t> tri_stamp;
std::uint32_t pass_stamp = 0;

// The faces of the contact triangles, each once, in increasing order: the only faces whose
// contact force and mass-scaling words the pass writes.
std::vector<std::int32_t> contact_face_list;

void tri_cache_next_pass() {
    const auto n = static_cast<std::size_t>(contact_triangle_count);
    if (tri_cache.size() != n || step.mesh_change != 0) {
        contact_face_list.assign(ptr(ip_csup_face), ptr(ip_csup_face) + n);
        std::sort(contact_face_list.begin(), contact_face_list.end());
        contact_face_list.erase(std::unique(contact_face_list.begin(), contact_face_list.end()),
                                contact_face_list.end());
    }
    if (tri_cache.size() != n) {
        tri_cache.resize(n);
        tri_stamp.assign(n, 0);
        pass_stamp = 0;
    }
    if (++pass_stamp == 0) {
        std::fill(tri_stamp.begin(), tri_stamp.end(), 0);
        pass_stamp = 1;
    }
}

const Tri& tri_of(std::int32_t t) {
    Tri& r = tri_cache[static_cast<std::size_t>(t - 1)];
    std::uint32_t& stamp = tri_stamp[static_cast<std::size_t>(t - 1)];
    if (stamp == pass_stamp) return r;
    stamp = pass_stamp;
    r.t = t;
    r.face = at(ip_csup_face, t);
    r.kind = face_kind(r.face);
    r.nodes = nodes_of_kind(r.kind);
    {
        std::int32_t nodes[kFaceNodesMax];
        face_shape_nodes(r.face, nodes);
        r.face_corners = triangular(r.kind) ? 3 : 4;
        std::copy(nodes, nodes + r.face_corners, r.face_corner);
    }
    r.part = at(ip_csup_part, t);
    r.shell = at(ip_csup_element, 2 * std::int64_t{t}) == kShellOwner;
    const std::int64_t b = 4 * std::int64_t{t - 1};
    const float* nn = ptr(ip_csup_norm) + b;
    for (int d = 0; d < 3; ++d)
        r.n[d] = nn[d];
    const float* hs[3] = {ptr(ip_csup_h1) + b, ptr(ip_csup_h2) + b, ptr(ip_csup_h3) + b};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k)
            r.h[i][k] = hs[i][k];
    r.a_half = 0.5 * at(ip_face_area, r.face);
    r.mass = at(ip_csup_dens, t);
    r.mass_factor = element_mass_factor(t);
    r.rho = part_density(r.part);
    r.tol = std::max({r.h[0][3], r.h[1][3], r.h[2][3]}) *
            point_count_factor(at(ip_csup_ptr_pene, t + 1) - at(ip_csup_ptr_pene, t));
    r.h_d = r.rho > 0.0 && r.a_half > 0.0 ? 0.5 * r.mass / (r.rho * r.a_half) : 0.0;
    const double* x = ptr(ip_node_coord);
    const std::int32_t* conn = ptr(ip_csup_conn) + 3 * std::int64_t{t - 1};
    for (int i = 0; i < 3; ++i) {
        r.conn[i] = conn[i];
        for (int d = 0; d < 3; ++d)
            r.c[i][d] = x[3 * std::int64_t{conn[i] - 1} + d];
    }
    r.crv = at(ip_csup_crv, t);
    r.tthick = at(ip_csup_tthick, t);
    const float* pl = ptr(ip_csup_parloc) + 6 * std::int64_t{t - 1};
    for (int k = 0; k < 6; ++k)
        r.pl[k] = pl[k];
    return r;
}

// The coordinate buffers of the pass's cycle.
struct PassBuffers {
    const double *xc = nullptr, *xc0 = nullptr, *xf = nullptr, *xf0 = nullptr;
} buffers;

void buffers_take() {
    buffers = {xc_cur(), xc_prev(), xf_cur(), xf_prev()};
}

// The evaluator context of the contact task's functions: the worker's own, so that the main
// thread's evaluations beside it neither see nor change it.
thread_local EvalWorkerContext task_context;

// A friction or wear function at x: a table is interpolated without storing anything, an
// analytic function is evaluated anew in the task's context.
double contact_function_value(std::int32_t fn, double x) {
    if (curve_kind(fn) == kCurvePairs) return curve_interp(fn, x);
    const EvalWorkerScope scope(task_context);
    return function_eval_value(fn, 2);
}

// The context values that friction and wear functions read at a point in contact (pressure
// per unit of the point's area and weight).
void function_context_set(const Tri& A, const Tri& B, const PairParams& pp, double pressure,
                          const double* v, const double* vt) {
    double* c = task_context.values.data();
    c[kContextPressure] = pp.s_flag * 0.5 * pressure;
    const double* x = ptr(ip_node_coord);
    const double* x0 = ptr(ip_node_ini_coord);
    for (int d = 0; d < 3; ++d) {
        double m = 0.0, m0 = 0.0;
        for (int i = 0; i < 3; ++i) {
            const std::int32_t nd = at(ip_csup_conn, 3 * std::int64_t{A.t - 1} + i + 1);
            m += x[3 * std::int64_t{nd - 1} + d];
            m0 += x0[3 * std::int64_t{nd - 1} + d];
        }
        c[kContextPoint + d] = m / 3.0;
        c[kContextPoint0 + d] = m0 / 3.0;
        c[kContextVelocity + d] = v[d];
    }
    c[kContextTemperature] = face_temperature.empty()
                                 ? 0.0
                                 : 0.5 * (face_temperature[static_cast<std::size_t>(A.face - 1)] +
                                          face_temperature[static_cast<std::size_t>(B.face - 1)]);
    c[kContextSlidingSpeed] = std::sqrt(dot(vt, vt));
    c[kContextTimeStep] = step.dt;
    c[kContextTime] = step.t;
}

bool corners_shared(const Tri& A, const Tri& B) {
    for (std::int32_t i = 0; i < A.face_corners; ++i)
        for (std::int32_t j = 0; j < B.face_corners; ++j)
            if (A.face_corner[i] == B.face_corner[j]) return true;
    return false;
}

// What the device-search path adds to a pair: the device's projection of the point on the
// target (local face coordinates, an unread word, the foot's distance from an edge), whether
// the target is the one held last, the one-way switch, the offset allowance added for a
// point that carries a tolerance, and the lower contact bound (negative while sticking).
struct DevicePair {
    const float* proj = nullptr;
    bool one_way = false;
    double allowance = 0.0;
    double lower = 0.0;
};

// The current and previous coordinates of the nodes of an external face.
void face_coords_nodal(std::int32_t f, double (&y)[kFaceNodesMax][3],
                       double (&y0)[kFaceNodesMax][3]) {
    if (at(ip_face_ext, f) == 0) return;
    const double* x = ptr(ip_node_coord);
    const double* x0 = ptr(ip_node_old_coord);
    std::int32_t nodes[kFaceNodesMax];
    face_nodes(f, nodes);
    const std::int32_t m = nodes_of_kind(face_kind(f));
    for (std::int32_t k = 0; k < m; ++k) {
        if (nodes[k] < 1) continue;
        for (int d = 0; d < 3; ++d) {
            y[k][d] = x[3 * std::int64_t{nodes[k] - 1} + d];
            y0[k][d] = x0[3 * std::int64_t{nodes[k] - 1} + d];
        }
    }
}

// The target's foot from the device values: shape values N at them, the foot now and a cycle
// ago. Returns the signed depth a along n (n, d flipped for a shell target seen from behind).
double point_project_device(const Tri& B, const PairParams& pp, const float* proj, const double* x,
                            double* n, double& d, double* N, double* Xf, double* Xf0) {
    const double pt[3] = {proj[0], proj[1], 1.0 - double{proj[0]} - double{proj[1]}};
    face_values(N, pt, B.kind);
    double y[kFaceNodesMax][3] = {}, y0[kFaceNodesMax][3] = {};
    face_coords_nodal(B.face, y, y0);
    for (int k = 0; k < 3; ++k)
        Xf[k] = Xf0[k] = 0.0;
    for (std::int32_t i = 0; i < B.nodes; ++i)
        for (int k = 0; k < 3; ++k) {
            Xf[k] += N[i] * y[i][k];
            Xf0[k] += N[i] * y0[i][k];
        }
    double a = (Xf[0] - x[0]) * n[0] + (Xf[1] - x[1]) * n[1] + (Xf[2] - x[2]) * n[2];
    if (pp.shell && a > 0.0) {
        for (int k = 0; k < 3; ++k)
            n[k] = -n[k];
        d = -d;
        a = -a;
    }
    return a;
}

// One point against one target triangle: 1 in contact, else 0; dist the distance estimate.
// With dev, the device-search path's form of the pair.
std::int32_t point_force(std::int32_t p, const Tri& A, const Tri& B, const PairParams& pp,
                         double g_prev, double& dist, const DevicePair* dev = nullptr) {
    const double dt = step.dt;
    const bool first = first_cycle();
    double k = pp.k;
    if (A.a_half > B.a_half && A.a_half > 0.0) k *= B.a_half / A.a_half;
    // Time scales of the pair for the contact's critical step and mass-scaling requests. Every
    // evaluated pair counts, touching or not: a pair that only nears its target must already
    // hold the step down, or the step rises between two cycles of contact and the penalty
    // spring, far stiffer than the elements, is integrated beyond its stable step.
    const double KK = k * A.a_half;
    const double fA = A.mass_factor, fB = B.mass_factor;
    // The spring joins two moving masses: its stable step follows from their reduced mass, not
    // from either mass alone (two equal bodies meeting would otherwise run at 1.41 times their
    // stable step and gain energy at every impact). Each triangle keeps the stiffness that,
    // over its own scaled mass, gives the pair's step.
    const double mA = A.mass * fA, mB = B.mass * fB;
    const double kA = mB > 0.0 ? KK * (1.0 + mA / mB) : KK;
    const double kB = mA > 0.0 ? KK * (1.0 + mB / mA) : KK;
    for (const auto& [t, kt] : {std::pair{A.t, kA}, std::pair{B.t, kB}}) {
        float* w = ptr(ip_csup_dt) + 2 * std::int64_t{t - 1};
        if (kt > w[0]) w[0] = static_cast<float>(kt);
        w[1] = static_cast<float>(pp.c);
    }
    const double dAB = dot(A.n, B.n);
    const double rho = A.rho;
    const double tau_l =
        dev ? at(ip_csup_slide, A.t) *
                  point_count_factor(at(ip_csup_ptr_pene, A.t + 1) - at(ip_csup_ptr_pene, A.t))
            : A.tol;
    // Faces that meet at a corner (neighbours across a fold) take no initial or edge-entry
    // allowance, as the face itself does not.
    const bool shared = A.face == B.face || corners_shared(A, B);
    double g0 = 0.0;
    if (first && !shared) {
        g0 = creal(pp.c, contact_word::max_initial_penetration);
        if (g0 == 0.0 && rho > 0.0 && A.a_half > 0.0)
            g0 = 0.2 * A.mass * std::fabs(dAB) / (rho * A.a_half);
    }
    const double h_d = A.h_d;
    const double* x = buffers.xc + 3 * std::int64_t{p - 1};
    const double* x0 = buffers.xc0 + 3 * std::int64_t{p - 1};
    const double* y = buffers.xf + 48 * std::int64_t{B.face - 1};
    const double* y0 = buffers.xf0 + 48 * std::int64_t{B.face - 1};
    double n[3] = {B.n[0], B.n[1], B.n[2]};
    float& dmin2 = at(ip_csup_dmin, 2 * std::int64_t{p});
    double N[kFaceNodesMax], Xf[3], Xf0[3], P = 0.0;
    double d_sign = dAB;
    double J = 0.0, K = 0.0, L = 0.0;
    if (dev) {
        P = point_project_device(B, pp, dev->proj, x, n, d_sign, N, Xf, Xf0) + pp.t_sum;
    } else {
        const double(&c)[3][3] = B.c;
        const double r[3] = {x[0] - c[2][0], x[1] - c[2][1], x[2] - c[2][2]};
        J = dot(r, B.h[0]) / B.h[0][3], K = dot(r, B.h[1]) / B.h[1][3], L = 1.0 - J - K;
        double X[3];
        for (int d = 0; d < 3; ++d)
            X[d] = J * c[0][d] + K * c[1][d] + L * c[2][d];
        double a = (X[0] - x[0]) * n[0] + (X[1] - x[1]) * n[1] + (X[2] - x[2]) * n[2];
        if (pp.shell && a > 0.0) {
            for (double& v : n)
                v = -v;
            d_sign = -d_sign;
            a = -a;
        }
        const double O = a + pp.t_sum;
        const double crv = A.crv + B.crv;
        auto excess = [&](double j, double kk, double l) {
            return std::max({-j * B.h[0][3], -kk * B.h[1][3], -l * B.h[2][3], 0.0});
        };
        double T[3] = {0.1, 0.1, 0.1};
        if (O > 0.0 && !first)
            for (int i = 0; i < 3; ++i)
                T[i] = std::min(O / B.h[i][3], 1.0) + 0.1;
        // Every pair evaluated lowers the point's smallest distance of the cycle, also one that
        // fails the broad or narrow test: the search skips the point for as long as that stays big.
        const auto miss = [&](double depth, double e) {
            const double q = std::max(std::fabs(depth) - crv, 0.0);
            dist = std::sqrt(q * q + e * e);
            dmin2 = std::min(dmin2, static_cast<float>(dist));
            return 0;
        };
        if (!(J >= -T[0] && K >= -T[1] && L >= -T[2] && std::fabs(O) < g_prev + crv + 0.5 * tau_l))
            return miss(O, excess(J, K, L));
        double tn[3];
        for (int i = 0; i < 3; ++i)
            tn[i] = O > 0.0 ? std::min(0.2 * T[i], 0.4 * O / B.h[i][3]) : T[i];
        if (!(J >= -tn[0] && K >= -tn[1] && L >= -tn[2])) return miss(O, excess(J, K, L));
        // Curved target face: foot, normal and depth on the face itself.
        const float* pl = B.pl;
        const std::int32_t m = B.nodes;
        const bool tri_b = triangular(B.kind);
        double dN[32];
        // The local point of the face at triangle coordinates (j, kk, l).
        auto local = [&](double j, double kk, double l, double* pt) {
            pt[0] = j * pl[0] + kk * pl[2] + l * pl[4];
            pt[1] = j * pl[1] + kk * pl[3] + l * pl[5];
            pt[2] = 0;
        };
        double pt[3], g1[3], g2[3];
        local(J, K, L, pt);
        face_shape(N, dN, pt, B.kind);
        face_point(m, y, N, Xf);
        face_tangents(m, y, dN, tri_b ? 10 : 16, g1, g2);
        double nc[3] = {g1[1] * g2[2] - g1[2] * g2[1], g1[2] * g2[0] - g1[0] * g2[2],
                        g1[0] * g2[1] - g1[1] * g2[0]};
        const double len = std::sqrt(dot(nc, nc));
        if (len > 0.0)
            for (double& v : nc)
                v /= len;
        if (dot(nc, n) < 0.0)
            for (double& v : nc)
                v = -v;
        for (int d = 0; d < 3; ++d)
            n[d] = nc[d];
        const double ap = (Xf[0] - x[0]) * n[0] + (Xf[1] - x[1]) * n[1] + (Xf[2] - x[2]) * n[2];
        P = ap + pp.t_sum;
        const double e3[3] = {Xf[0] - x[0] - ap * n[0], Xf[1] - x[1] - ap * n[1],
                              Xf[2] - x[2] - ap * n[2]};
        J -= dot(B.h[0], e3) / B.h[0][3];
        K -= dot(B.h[1], e3) / B.h[1][3];
        L = 1.0 - J - K;
        if (!(J >= -tn[0] && K >= -tn[1] && L >= -tn[2])) return miss(P, excess(J, K, L));
        // Only the values are needed at the corrected foot.
        local(J, K, L, pt);
        if (tri_b) pt[2] = 1.0 - pt[0] - pt[1];
        face_values(N, pt, B.kind);
        face_point(m, y, N, Xf);
        face_point(m, y0, N, Xf0);
        P = (Xf[0] - x[0]) * n[0] + (Xf[1] - x[1]) * n[1] + (Xf[2] - x[2]) * n[2] + pp.t_sum;
    }
    double u[3];
    for (int d = 0; d < 3; ++d)
        u[d] = (x[d] - x0[d]) - (Xf[d] - Xf0[d]);
    const double un = dot(n, u), ut = std::sqrt(std::max(dot(u, u) - un * un, 0.0));
    const double mo = un < 0.0 ? 0.7 * ut - 1.5 * un : 0.7 * (ut - un);
    float& pe = at(ip_csup_pene, p);
    double Ad = std::max(g0 + mo + 1.1 * pe, 0.0);
    if (dev) {
        if (P > Ad && pe == 0.0f && d_sign < -0.8 && !shared && 1.5 * ut > std::fabs(dev->proj[3]))
            Ad += std::min(std::sqrt(1.0 - std::min(d_sign * d_sign, 1.0)) * tau_l, h_d);
    } else if (P > Ad && pe == 0.0f && d_sign < -0.8 && !shared) {
        const double lam[3] = {J, K, L};
        int best = 0;
        double bv = -1e300;
        for (int i = 0; i < 3; ++i) {
            const double v = dot(B.h[i], u) / B.h[i][3];
            if (v > bv) {
                bv = v;
                best = i;
            }
        }
        if (lam[best] * B.h[best][3] < 1.5 * ut)
            Ad += std::min(std::sqrt(1.0 - std::min(d_sign * d_sign, 1.0)) * tau_l, h_d);
    }
    // The device path allows a point that carries a tolerance the contact's offset on top, and
    // holds a sticking pair down to its (negative) lower bound.
    const double U = dev && g_prev > 0.0 ? Ad + dev->allowance : Ad;
    const double lower = dev ? dev->lower : 0.0;
    float& off = at(ip_csup_offset, p);
    if (first) {
        off = static_cast<float>(std::min(P, creal(pp.c, contact_word::initial_offset)));
    } else {
        double o = off;
        if (U > P && P > mo + pe) o = std::max(o, P - (mo + pe));
        off = static_cast<float>(std::max(std::min(P, o), 0.0));
    }
    dist = std::fabs(P);
    if (!(P > lower && P < U)) {
        const double touch =
            dev ? 0.001 * tau_l : 0.001 * std::min({B.h[0][3], B.h[1][3], B.h[2][3]});
        if (touch > std::fabs(P)) {
            pe = 0.0f;
            dist = 0.0;
            dmin2 = 0.0f;
        } else {
            dmin2 = std::min(dmin2, static_cast<float>(dist));
        }
        return 0;
    }
    dist = 0.0;
    dmin2 = 0.0f;
    const double delta = P != 0.0 ? std::max(1.0 - off / P, 0.0) * P : 0.0;
    pe = static_cast<float>(P);
    // A sticking pair (P < 0) pulls with a negative depth.
    if (dev ? delta == 0.0 : delta <= 0.0) return 1;

    // Force part.
    float* np = ptr(ip_csup_npene);
    for (const Tri* T3 : {&A, &B})
        for (int i = 0; i < 3; ++i) {
            const std::int32_t nd = T3->conn[i];
            float* w = np + 5 * std::int64_t{nd - 1};
            if (w[0] < P) {
                w[0] = static_cast<float>(P);
                const double sg = T3 == &A ? -1.0 : 1.0;
                for (int d = 0; d < 3; ++d)
                    w[2 + d] = static_cast<float>(sg * n[d]);
            }
        }
    const double qw = at(ip_csup_qw, p), s = qw * A.a_half;
    const double wtri = at(ip_csup_wtri, 2 * std::int64_t{A.t} - 1);
    double v[3] = {};
    if (!first)
        for (int d = 0; d < 3; ++d)
            v[d] = u[d] / std::max(dt, 1e-20);
    const double Fn = k * wtri * delta * s;
    double F[3] = {-Fn * n[0], -Fn * n[1], -Fn * n[2]};
    const double vnn = dot(n, v);
    const double vn[3] = {vnn * n[0], vnn * n[1], vnn * n[2]};
    const double vt[3] = {v[0] - vn[0], v[1] - vn[1], v[2] - vn[2]};
    const double vn_len = std::fabs(vnn);
    const double Fd =
        qw * pp.cd * vn_len * std::sqrt(std::min(A.mass, B.mass) * std::min(A.a_half, B.a_half));
    if (vn_len > 0.0)
        for (int d = 0; d < 3; ++d)
            F[d] += Fd * vn[d] / vn_len;
    double mu = pp.mu;
    if (pp.friction_fn > 0 || pp.wear_fn_a > 0 || pp.wear_fn_b > 0) {
        function_context_set(A, B, pp, Fn / (s * wtri), v, vt);
        if (pp.friction_fn > 0)
            mu = contact_function_value(pp.friction_fn,
                                        curve_abscissa_kind(pp.friction_fn) == 3
                                            ? task_context.values[kContextTemperature]
                                            : task_context.values[kContextPressure]);
    }
    double Ft = 0.0, ell = 0.0, ratio = 1.0, fr[3] = {};
    float* fv = ptr(ip_csup_fvec) + 3 * std::int64_t{p - 1};
    if (mu > 0.0) {
        double w[3];
        for (int d = 0; d < 3; ++d)
            w[d] = fv[d] + dt * vt[d];
        const double wn = dot(w, n);
        for (int d = 0; d < 3; ++d)
            w[d] -= wn * n[d];
        ell = std::sqrt(dot(w, w));
        Ft = 0.1 * k * s * wtri * ell;
        const double Fmax = mu * Fn;
        if (Ft > Fmax && Fn > 0.0) {
            ratio = Fmax / Ft;
            Ft = Fmax;
        }
        for (int d = 0; d < 3; ++d) {
            const double wh = ell > 0.0 ? w[d] / ell : 0.0;
            fr[d] = Ft * wh;
            fv[d] = static_cast<float>(ratio * ell * wh);
        }
    }
    double Ftot[3];
    for (int d = 0; d < 3; ++d)
        Ftot[d] = F[d] + fr[d];
    const double E = 0.5 * (ell * Ft * ratio + (double{pe} - off) * Fn);
    const double Wf = (1.0 - ratio) * ell * Ft;
    const double Wd = vn_len * Fd * dt;
    if (heat_on) {
        heat_buffer[static_cast<std::size_t>(A.face - 1)] += 0.5 * (Wf + Wd);
        heat_buffer[static_cast<std::size_t>(B.face - 1)] += 0.5 * (Wf + Wd);
    }
    for (int d = 0; d < 3; ++d)
        creal(pp.c, 13 + d) += std::fabs(Ftot[d]);
    creal(pp.c, 16) += E;
    creal(pp.c, 31) += Wf;
    creal(pp.c, 32) += Wd;
    creal(pp.c, 36) += 2.0 * s;
    if (pe > creal(pp.c, 19)) {
        creal(pp.c, 19) = pe;
        cint(pp.c, 12) = node_i2u(A.conn[0]);
    }
    creal(pp.c, 30) = std::max(creal(pp.c, 30), double{off});
    for (const std::int32_t part : {A.part, B.part})
        if (part > 0) part_reals(part)[PartReal::contact_flag] = 1.0;
    const double dt_min = step.dt_min;
    float* ms = ptr(ip_csup_mscale);
    const double tauA = KK > 0.0 ? std::sqrt(A.mass * fA / KK) : 1e20;
    const double tauB = KK > 0.0 ? std::sqrt(B.mass * fB / KK) : 1e20;
    const std::pair<double, std::int32_t> asks[2] = {{tauA, A.face}, {tauB, B.face}};
    for (const auto& [tau, face] : asks) {
        if (!(tau < dt_min) || tau <= 0.0) continue;
        const double ask = (dt_min - tau) / tau * ((dt_min - tau) / tau) * fA;
        float* w = ms + 2 * std::int64_t{face - 1};
        if (ask > w[0]) {
            w[0] = static_cast<float>(ask);
            w[1] = static_cast<float>(pp.c);
        }
    }
    float* cf = ptr(ip_face_cforce);
    float* fvl = ptr(ip_face_val);
    const std::int64_t nf = face_total;
    for (int d = 0; d < 3; ++d) {
        cf[6 * std::int64_t{A.face - 1} + d] -= static_cast<float>(F[d]);
        cf[6 * std::int64_t{A.face - 1} + 3 + d] -= static_cast<float>(fr[d]);
        cf[6 * std::int64_t{B.face - 1} + d] += static_cast<float>(F[d]);
        cf[6 * std::int64_t{B.face - 1} + 3 + d] += static_cast<float>(fr[d]);
    }
    fvl[6 * nf + A.face - 1] += static_cast<float>(0.5 * Fn / A.a_half);
    fvl[6 * nf + B.face - 1] += static_cast<float>(0.5 * Fn / B.a_half);
    fvl[8 * nf + A.face - 1] += static_cast<float>(0.5 * Ft / A.a_half);
    fvl[8 * nf + B.face - 1] += static_cast<float>(0.5 * Ft / B.a_half);
    // Wear depth: the wear functions read the context set above, at abscissa 0. A one-way
    // contact on the device path is walked from one side only, so its pair counts twice.
    const double wear_share = dev && dev->one_way ? 1.0 : 0.5;
    if (pp.wear_fn_a > 0)
        fvl[7 * nf + A.face - 1] += static_cast<float>(
            wear_share * s * contact_function_value(pp.wear_fn_a, 0.0) * wtri * dt / A.a_half);
    if (pp.wear_fn_b > 0)
        fvl[7 * nf + B.face - 1] += static_cast<float>(
            wear_share * s * contact_function_value(pp.wear_fn_b, 0.0) * wtri * dt / B.a_half);
    // Nodal forces through the shape functions of both faces.
    float* force = ptr(ip_csup_force);
    std::int32_t nodes[kFaceNodesMax];
    double NA[kFaceNodesMax];
    const double* xa = ptr(ip_csup_xi) + 3 * std::int64_t{p - 1};
    const double pa[3] = {xa[0], xa[1], 1.0 - xa[0] - xa[1]};
    face_values(NA, pa, A.kind);
    face_nodes(A.face, nodes);
    for (std::int32_t i = 0; i < A.nodes; ++i)
        if (nodes[i] > 0)
            for (int d = 0; d < 3; ++d)
                force[3 * std::int64_t{nodes[i] - 1} + d] -= static_cast<float>(NA[i] * Ftot[d]);
    face_nodes(B.face, nodes);
    for (std::int32_t i = 0; i < B.nodes; ++i)
        if (nodes[i] > 0)
            for (int d = 0; d < 3; ++d)
                force[3 * std::int64_t{nodes[i] - 1} + d] += static_cast<float>(N[i] * Ftot[d]);
    return 1;
}

// The contact that governs parts pa (point) and pb (target) at this time, and its parameters;
// false when none acts.
bool part_pair_params(std::int32_t pa, std::int32_t pb, PairParams& pp) {
    const std::int32_t P = part_total;
    const std::int32_t e = at(ip_csup_p2p_cid, std::int64_t{pb - 1} * P + pa);
    if (e == 0) return false;
    const std::int32_t c = std::abs(e);
    const double t = step.t;
    if (t < creal(c, contact_word::activation_time) ||
        t > creal(c, contact_word::deactivation_time))
        return false;
    pp.c = c;
    pp.k = cycle_stiffness[static_cast<std::size_t>(c - 1)];
    if (pp.k == 0.0) pp.k = std::min(at(ip_csup_pstiff, pa), at(ip_csup_pstiff, pb));
    pp.cd = creal(c, contact_word::damping) * std::sqrt(pp.k);
    pp.mu = creal(c, contact_word::friction);
    pp.friction_fn = cint(c, contact_word::friction_function);
    pp.wear_fn_a = cint(c, contact_word::wear_function_1);
    pp.wear_fn_b = cint(c, contact_word::wear_function_2);
    if (e < 0) std::swap(pp.wear_fn_a, pp.wear_fn_b);
    pp.s_flag = std::abs(at(ip_csup_p2p_cid, std::int64_t{pa - 1} * P + pb)) == c ? 2 : 1;
    return true;
}

// The parameters of the last part pair asked for in this pass (all but the point's and the
// target's own words): neighbouring pairs mostly join the same two parts.
struct PairMemo {
    std::int32_t pa = 0, pb = 0;
    bool acts = false;
    PairParams pp;
} pair_memo;

bool pair_params(std::int32_t pa, std::int32_t pb, const Tri& B, std::int32_t p, PairParams& pp) {
    if (pa != pair_memo.pa || pb != pair_memo.pb) {
        pair_memo.pa = pa;
        pair_memo.pb = pb;
        pair_memo.acts = part_pair_params(pa, pb, pair_memo.pp);
    }
    if (!pair_memo.acts) return false;
    pp = pair_memo.pp;
    pp.t_sum = (at(ip_csup_p2e, 2 * std::int64_t{p}) < 0 ? 0.0 : at(ip_csup_pthick, p)) + B.tthick;
    pp.shell = B.shell;
    return true;
}

// Bookkeeping before the walk, on either path; returns the largest triangle displacement.
float forces_bookkeeping() {
    const std::int64_t points = contact_point_count;
    const std::int32_t s = contact_triangle_count;
    float* dmin = ptr(ip_csup_dmin);
    tri_cache_next_pass();
    buffers_take();
    pair_memo = PairMemo{};
    // The mass-scaling requests and face forces of faces without
    // contact triangles stay 0, so only the contact faces are visited.
    {
        float* ms = ptr(ip_csup_mscale);
        float* cf = ptr(ip_face_cforce);
        for (const std::int32_t f : contact_face_list) {
            ms[2 * std::int64_t{f - 1}] *= 0.99f;
            std::fill(cf + 6 * std::int64_t{f - 1}, cf + 6 * std::int64_t{f}, 0.0f);
        }
        std::fill(ptr(ip_csup_addmass),
                  ptr(ip_csup_addmass) + std::int64_t{node_total} * contact_count, 0.0f);
        std::fill(ptr(ip_csup_dt), ptr(ip_csup_dt) + 2 * std::int64_t{s}, 0.0f);
        std::fill(ptr(ip_csup_mark), ptr(ip_csup_mark) + s, 0);
        for (std::int32_t c = 1; c <= contact_count; ++c) {
            creal(c, 3) = 1e20;
            for (std::int32_t w : {13, 14, 15, 16, 19, 30, 31, 32, 36})
                creal(c, w) = 0.0;
            cint(c, 12) = 0;
            cint(c, contact_word::step_node) = 0;
        }
        for (std::int64_t p = 0; p < points; ++p)
            dmin[2 * p + 1] = 1e20f;
    }
    float* tdisp = ptr(ip_csup_tdisp);
    const float* nd = ptr(ip_csup_ndisp);
    float dmax = 0.0f;
    for (std::int32_t t = 1; t <= s; ++t) {
        if (!low_active(at(ip_csup_active, t))) continue;
        float v = 0.0f;
        for (int c = 0; c < 3; ++c)
            v = std::max(
                v, nd[4 * std::int64_t{at(ip_csup_conn, 3 * std::int64_t{t - 1} + c + 1) - 1} + 3]);
        tdisp[t - 1] = v;
        dmax = std::max(dmax, v);
    }
    return dmax;
}

// The largest penetration recorded at a corner of A whose node normal faces along A's normal.
double corner_penetration(const Tri& A) {
    double g = 0.0;
    for (int c = 0; c < 3; ++c) {
        const float* w = ptr(ip_csup_npene) + 5 * std::int64_t{A.conn[c] - 1};
        if (w[2] * A.n[0] + w[3] * A.n[1] + w[4] * A.n[2] > 0.05) g = std::max(g, double{w[1]});
    }
    return g;
}

// A point that found no face this pass carries no penetration, offset or force.
void point_released(std::int64_t p, std::int64_t q, float* pene) {
    pene[q] = 0.0f;
    at(ip_csup_offset, p) = 0.0f;
    float* fv = ptr(ip_csup_fvec) + 3 * q;
    fv[0] = fv[1] = fv[2] = 0.0f;
}

void forces_bookkeeping_after();

void forces_cpu() {
    const std::int64_t points = contact_point_count;
    const std::int32_t s = contact_triangle_count;
    float* dmin = ptr(ip_csup_dmin);
    float* sd = ptr(ip_csup_gpu_dist);
    std::int32_t* slots = ptr(ip_csup_gpu_coll);
    const float decrement = static_cast<float>(creal(1, 99));
    const std::int32_t in_use = std::min(cint(1, 31), kSlots);
    const float dmax = forces_bookkeeping();
    const float* tdisp = ptr(ip_csup_tdisp);
    const std::int32_t* active = ptr(ip_csup_active);
    const std::int32_t* tface = ptr(ip_csup_face);
    const std::int32_t* fext = ptr(ip_face_ext);
    const std::int32_t* owner = ptr(ip_csup_element);
    const std::int32_t* exclude = ptr(ip_csup_exclude);
    const std::int32_t* first_point = ptr(ip_csup_ptr_pene);
    const float* norm = ptr(ip_csup_norm);
    std::int32_t* mark = ptr(ip_csup_mark);
    std::int32_t* masters = ptr(ip_csup_master);
    float* pene = ptr(ip_csup_pene);
    for (std::int32_t ta = 1; ta <= s; ++ta) {
        if (!low_active(active[ta - 1]) || fext[tface[ta - 1] - 1] == 0) continue;
        // The triangle's own values are gathered at its first point that is not far.
        const Tri* A = nullptr;
        double cM = 0.0;
        for (std::int32_t p = first_point[ta - 1]; p < first_point[ta]; ++p) {
            const std::int64_t q = p - 1;
            double g = pene[q];
            dmin[2 * q] -= decrement;
            if (dmin[2 * q] > decrement) {
                const float dec = 1.1f * (tdisp[ta - 1] + dmax);
                for (std::int32_t j = 0; j < kSlots; ++j)
                    sd[std::int64_t{j} * points + q] -= dec;
                continue;
            }
            if (slots[q] == 0) continue;
            dmin[2 * q] = 1e20f;
            if (A == nullptr) {
                A = &tri_of(ta);
                cM = A->tol;
            }
            std::int32_t& master = masters[q];
            double dist = 0.0;
            if (master != 0 && active[master - 1] == 1) {
                mark[master - 1] = static_cast<std::int32_t>(p);
                const Tri& B = tri_of(master);
                PairParams pp;
                if (!pair_params(A->part, B.part, B, static_cast<std::int32_t>(p), pp)) continue;
                if (point_force(static_cast<std::int32_t>(p), *A, B, pp, g, dist)) continue;
                for (std::int32_t j = 0; j < kSlots; ++j)
                    sd[std::int64_t{j} * points + q] = 0.0f;
            }
            master = 0;
            bool hit = false;
            for (int sweep = 1; sweep <= 2 && !hit; ++sweep) {
                for (std::int32_t j = 0; j < in_use; ++j) {
                    const std::int32_t b = slots[std::int64_t{j} * points + q];
                    if (b == 0) break;
                    if (mark[b - 1] == p) continue;
                    float& sdist = sd[std::int64_t{j} * points + q];
                    if (sweep == 1) sdist -= 1.1f * (tdisp[b - 1] + tdisp[ta - 1]);
                    const float* nb = norm + 4 * std::int64_t{b - 1};
                    double d = A->n[0] * nb[0] + A->n[1] * nb[1] + A->n[2] * nb[2];
                    const bool shell_b = owner[2 * std::int64_t{b} - 1] == kShellOwner;
                    if (A->shell || shell_b) d = -std::fabs(d);
                    if (sweep == 1 ? d > -0.707 : d <= -0.707) continue;
                    const double T = d < -0.8 ? g + std::sqrt(1.0 - std::min(d * d, 1.0)) * cM : g;
                    if (T < sdist) {
                        dmin[2 * q + 1] = std::min(dmin[2 * q + 1], sdist);
                        continue;
                    }
                    const std::int32_t fb = tface[b - 1];
                    if (!low_active(active[b - 1]) || fext[fb - 1] == 0) continue;
                    if (A->shell && shell_b && fb == A->face) continue;
                    if (exclude[A->face - 1] == fb) continue;
                    const Tri& B = tri_of(b);
                    PairParams pp;
                    if (!pair_params(A->part, B.part, B, static_cast<std::int32_t>(p), pp))
                        continue;
                    mark[b - 1] = static_cast<std::int32_t>(p);
                    if (g == 0.0) g = corner_penetration(*A);
                    if (point_force(static_cast<std::int32_t>(p), *A, B, pp, g, dist)) {
                        master = b;
                        hit = true;
                        break;
                    }
                    sdist = static_cast<float>(dist);
                }
            }
            if (!hit) point_released(p, q, pene);
        }
    }
    forces_bookkeeping_after();
}

// Bookkeeping after the walk, on either path.
void forces_bookkeeping_after() {
    const std::int64_t points = contact_point_count;
    const std::int32_t s = contact_triangle_count;
    float* dmin = ptr(ip_csup_dmin);
    for (std::int64_t p = 0; p < points; ++p)
        dmin[2 * p] = std::min(dmin[2 * p], dmin[2 * p + 1]);
    if (step.dt_min > 0.0) {
        for (std::int32_t c = 1; c <= contact_count; ++c)
            creal(c, 4) = 0.0;
        const float* ms = ptr(ip_csup_mscale);
        float* added = ptr(ip_csup_addmass);
        const double* mass = ptr(ip_node_mass);
        std::int32_t nodes[kFaceNodesMax];
        for (const std::int32_t f : contact_face_list) {
            const float share = ms[2 * std::int64_t{f - 1}];
            if (!(share > 0.0f)) continue;
            contact_added_mass = 1;
            const std::int32_t c =
                static_cast<std::int32_t>(std::lround(ms[2 * std::int64_t{f - 1} + 1]));
            if (c < 1 || c > contact_count) continue;
            face_nodes(f, nodes);
            for (std::int32_t k : nodes) {
                if (k < 1) continue;
                float& a = added[std::int64_t{contact_count} * (k - 1) + (c - 1)];
                a = std::max(a, static_cast<float>(mass[k - 1] * share));
            }
        }
    }
    for (std::int32_t c = 1; c <= contact_count; ++c)
        creal(c, 3) = 1e20;
    for (std::int32_t t = 1; t <= s; ++t) {
        const float* w = ptr(ip_csup_dt) + 2 * std::int64_t{t - 1};
        if (w[0] == 0.0f) continue;
        const std::int32_t c = static_cast<std::int32_t>(std::lround(w[1]));
        if (c < 1 || c > contact_count) continue;
        const double step = 2.0 * std::sqrt(element_mass_factor(t) * at(ip_csup_dens, t) / w[0]);
        if (step < creal(c, 3)) {
            creal(c, 3) = step;
            cint(c, contact_word::step_node) =
                node_i2u(at(ip_csup_conn, 3 * std::int64_t{t - 1} + 1));
        }
    }
    for (std::int32_t c = 1; c <= contact_count; ++c) {
        creal(c, 17) += creal(c, 31);
        creal(c, 18) += creal(c, 32);
        if (cint(c, contact_word::one_way) == 0) creal(c, 36) *= 0.5;
    }
}

// The walk of the device-search path: the candidates and the point's projection on each come
// from the device slots, the held target is remembered by its slot, and a point in tension
// above its contact's sticking limit keeps its partner.
void forces_gpu() {
    const std::int64_t points = contact_point_count;
    const std::int32_t s = contact_triangle_count;
    float* dmin = ptr(ip_csup_dmin);
    float* sd = ptr(ip_csup_gpu_dist);
    const std::int32_t* slots = ptr(ip_csup_gpu_coll);
    const float* gauss = ptr(ip_csup_gpu_gauss);
    const float decrement = static_cast<float>(creal(1, 99));
    // Only the slot rows the arrays have room for are read.
    std::int64_t rows_held = kSlots;
    if (points > 0)
        rows_held = std::min({room(ip_csup_gpu_coll) / points, room(ip_csup_gpu_dist) / points,
                              room(ip_csup_gpu_gauss) / (4 * points)});
    const auto in_use =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::min(cint(1, 31), kSlots), rows_held));
    const std::int32_t* active = ptr(ip_csup_active);
    const std::int32_t* tface = ptr(ip_csup_face);
    const std::int32_t* fext = ptr(ip_face_ext);
    const std::int32_t* owner = ptr(ip_csup_element);
    const std::int32_t* exclude = ptr(ip_csup_exclude);
    const std::int32_t* first_point = ptr(ip_csup_ptr_pene);
    const std::int32_t* teleport = ptr(ip_csup_teleport);
    const float* norm = ptr(ip_csup_norm);
    std::int32_t* mark = ptr(ip_csup_mark);
    std::int32_t* masters = ptr(ip_csup_master);
    std::int32_t* mtri = ptr(ip_csup_mtri);
    std::int32_t* iclad = ptr(ip_csup_iclad);
    float* sclad = ptr(ip_csup_sclad);
    float* pene = ptr(ip_csup_pene);
    const auto evaluate = [&](std::int32_t p, const Tri& A, const Tri& B, PairParams& pp,
                              const float* proj, double g, double& dist, double& lower) {
        DevicePair dev;
        dev.proj = proj;
        dev.one_way = cint(pp.c, contact_word::one_way) == 1;
        dev.allowance = creal(pp.c, contact_word::max_penetration_offset);
        dev.lower = pp.k > 0.0 ? -creal(pp.c, contact_word::sticking_strength) / pp.k : 0.0;
        lower = dev.lower;
        return point_force(p, A, B, pp, g, dist, &dev);
    };
    for (std::int32_t ta = 1; ta <= s; ++ta) {
        if (!low_active(active[ta - 1]) || fext[tface[ta - 1] - 1] == 0) continue;
        const Tri* A = nullptr;
        double cM = 0.0;
        for (std::int32_t p = first_point[ta - 1]; p < first_point[ta]; ++p) {
            const std::int64_t q = p - 1;
            double g = pene[q];
            dmin[2 * q] -= decrement;
            if (dmin[2 * q] > decrement) continue; // far: the slot distances stay
            // With no candidate the sticking partner stands in for the first slot.
            const bool partner_only = slots[q] == 0;
            if (partner_only && iclad[q] == 0) {
                masters[q] = 0;
                continue;
            }
            dmin[2 * q] = 1e20f;
            if (A == nullptr) {
                A = &tri_of(ta);
                cM = A->tol;
            }
            const auto slot_tri = [&](std::int32_t j) {
                // A slot number left from a longer list names no triangle now.
                if (partner_only) return j == 0 ? iclad[q] : 0;
                return j < in_use ? slots[std::int64_t{j} * points + q] : 0;
            };
            const auto slot_proj = [&](std::int32_t j) {
                return partner_only ? sclad + 4 * q : gauss + 4 * (std::int64_t{j} * points + q);
            };
            const std::int32_t rows = partner_only ? 1 : in_use;
            std::int32_t& master = masters[q];
            double dist = 0.0;
            if (master != 0) {
                std::int32_t b = slot_tri(master - 1);
                const float* proj = slot_proj(master - 1);
                if (iclad[q] != 0) {
                    b = slot_tri(0);
                    proj = b == iclad[q] ? sclad + 4 * q : slot_proj(0);
                }
                if (b != 0 && active[b - 1] == 1) {
                    mark[b - 1] = static_cast<std::int32_t>(p);
                    const Tri& B = tri_of(b);
                    PairParams pp;
                    if (!pair_params(A->part, B.part, B, static_cast<std::int32_t>(p), pp))
                        continue;
                    double lower = 0.0;
                    float held[4] = {proj[0], proj[1], proj[2], proj[3]};
                    if (evaluate(static_cast<std::int32_t>(p), *A, B, pp, held, g, dist, lower)) {
                        mtri[q] = b;
                        if (pene[q] < 0.0f && lower < pene[q]) {
                            iclad[q] = b;
                            std::copy(held, held + 4, sclad + 4 * q);
                        } else {
                            iclad[q] = 0;
                            std::fill(sclad + 4 * q, sclad + 4 * q + 4, 0.0f);
                        }
                        continue;
                    }
                    for (std::int32_t j = 0; j < in_use; ++j)
                        sd[std::int64_t{j} * points + q] = 0.0f;
                    iclad[q] = 0;
                    std::fill(sclad + 4 * q, sclad + 4 * q + 4, 0.0f);
                }
            }
            master = 0;
            bool hit = false;
            if (teleport[ta - 1] == 0) {
                for (int sweep = 1; sweep <= 2 && !hit; ++sweep) {
                    for (std::int32_t j = 0; j < rows; ++j) {
                        const std::int32_t b = slot_tri(j);
                        if (b == 0) break;
                        if (mark[b - 1] == p || teleport[b - 1] == 1) continue;
                        float& sdist = sd[std::int64_t{j} * points + q];
                        const float* nb = norm + 4 * std::int64_t{b - 1};
                        double d = A->n[0] * nb[0] + A->n[1] * nb[1] + A->n[2] * nb[2];
                        const bool shell_b = owner[2 * std::int64_t{b} - 1] == kShellOwner;
                        if (A->shell || shell_b) d = -std::fabs(d);
                        if (sweep == 1 ? d > -0.707 : d <= -0.707) continue;
                        const double T =
                            d < -0.8 ? g + std::sqrt(1.0 - std::min(d * d, 1.0)) * cM : g;
                        if (T < sdist) {
                            dmin[2 * q + 1] = std::min(dmin[2 * q + 1], sdist);
                            continue;
                        }
                        const std::int32_t fb = tface[b - 1];
                        if (!low_active(active[b - 1]) || fext[fb - 1] == 0) continue;
                        if (A->shell && shell_b && fb == A->face) continue;
                        if (exclude[A->face - 1] == fb) continue;
                        const Tri& B = tri_of(b);
                        PairParams pp;
                        if (!pair_params(A->part, B.part, B, static_cast<std::int32_t>(p), pp))
                            continue;
                        mark[b - 1] = static_cast<std::int32_t>(p);
                        if (g == 0.0) g = corner_penetration(*A);
                        double lower = 0.0;
                        if (evaluate(static_cast<std::int32_t>(p), *A, B, pp, slot_proj(j), g, dist,
                                     lower)) {
                            master = j + 1;
                            mtri[q] = b;
                            hit = true;
                            break;
                        }
                        sdist = static_cast<float>(dist);
                    }
                }
            }
            if (!hit) point_released(p, q, pene);
        }
    }
    forces_bookkeeping_after();
}

// What a device search would leave in the slots, from the candidates of the CPU search: for
// each point and candidate the foot on the target face (local coordinates, corrected on a
// curved face) and its distance from the edge the relative motion heads for; a candidate whose
// foot lies off its face is dropped, and the triangle sizes are their largest heights.
void slot_values_fill() {
    const std::int64_t points = contact_point_count;
    const std::int64_t need = 4 * std::int64_t{kSlots} * points;
    if (room(ip_csup_gpu_gauss) < need)
        db_resize(ip_csup_gpu_gauss, 0, need - room(ip_csup_gpu_gauss));
    tri_cache_next_pass();
    buffers_take();
    std::int32_t* slots = ptr(ip_csup_gpu_coll);
    float* gauss = ptr(ip_csup_gpu_gauss);
    for (std::int32_t t = 1; t <= contact_triangle_count; ++t) {
        const Tri& T = tri_of(t);
        at(ip_csup_slide, t) = static_cast<float>(std::max({T.h[0][3], T.h[1][3], T.h[2][3]}));
    }
    const std::int32_t in_use = std::min(cint(1, 31), kSlots);
    for (std::int64_t q = 0; q < points; ++q) {
        const double* x = buffers.xc + 3 * q;
        const double* x0 = buffers.xc0 + 3 * q;
        std::int32_t kept = 0;
        for (std::int32_t j = 0; j < in_use; ++j) {
            const std::int32_t b = slots[std::int64_t{j} * points + q];
            if (b == 0) break;
            const Tri& B = tri_of(b);
            const double r[3] = {x[0] - B.c[2][0], x[1] - B.c[2][1], x[2] - B.c[2][2]};
            double J = dot(r, B.h[0]) / B.h[0][3], K = dot(r, B.h[1]) / B.h[1][3];
            const double* y = buffers.xf + 48 * std::int64_t{B.face - 1};
            const double* y0 = buffers.xf0 + 48 * std::int64_t{B.face - 1};
            double pt[3], N[kFaceNodesMax], dN[32], Xf[3], Xf0[3], g1[3], g2[3];
            const auto local = [&](double jj, double kk) {
                const double ll = 1.0 - jj - kk;
                pt[0] = jj * B.pl[0] + kk * B.pl[2] + ll * B.pl[4];
                pt[1] = jj * B.pl[1] + kk * B.pl[3] + ll * B.pl[5];
                pt[2] = triangular(B.kind) ? 1.0 - pt[0] - pt[1] : 0.0;
            };
            local(J, K);
            face_shape(N, dN, pt, B.kind);
            face_point(B.nodes, y, N, Xf);
            face_tangents(B.nodes, y, dN, triangular(B.kind) ? 10 : 16, g1, g2);
            double n[3] = {g1[1] * g2[2] - g1[2] * g2[1], g1[2] * g2[0] - g1[0] * g2[2],
                           g1[0] * g2[1] - g1[1] * g2[0]};
            const double len = std::sqrt(dot(n, n));
            if (len > 0.0)
                for (double& v : n)
                    v /= len;
            const double ap = (Xf[0] - x[0]) * n[0] + (Xf[1] - x[1]) * n[1] + (Xf[2] - x[2]) * n[2];
            const double e3[3] = {Xf[0] - x[0] - ap * n[0], Xf[1] - x[1] - ap * n[1],
                                  Xf[2] - x[2] - ap * n[2]};
            J -= dot(B.h[0], e3) / B.h[0][3];
            K -= dot(B.h[1], e3) / B.h[1][3];
            const double lam[3] = {J, K, 1.0 - J - K};
            if (std::min({lam[0], lam[1], lam[2]}) < -0.1) continue;
            local(J, K);
            face_values(N, pt, B.kind);
            face_point(B.nodes, y, N, Xf);
            face_point(B.nodes, y0, N, Xf0);
            double u[3];
            for (int d = 0; d < 3; ++d)
                u[d] = (x[d] - x0[d]) - (Xf[d] - Xf0[d]);
            int best = 0;
            double bv = -1e300;
            for (int i = 0; i < 3; ++i)
                if (const double v = dot(B.h[i], u) / B.h[i][3]; v > bv) bv = v, best = i;
            const std::int64_t at_slot = std::int64_t{kept} * points + q;
            slots[at_slot] = b;
            float* w = gauss + 4 * at_slot;
            w[0] = static_cast<float>(pt[0]);
            w[1] = static_cast<float>(pt[1]);
            w[2] = 0.0f;
            w[3] = static_cast<float>(lam[best] * B.h[best][3]);
            ++kept;
        }
        for (std::int32_t j = kept; j < in_use; ++j)
            slots[std::int64_t{j} * points + q] = 0;
    }
}

void held_pairs_evaluate(std::int64_t& pairs) {
    tri_cache_next_pass();
    buffers_take();
    pair_memo = PairMemo{};
    const std::int32_t* first_point = ptr(ip_csup_ptr_pene);
    const std::int32_t* masters = ptr(ip_csup_master);
    for (std::int32_t ta = 1; ta <= contact_triangle_count; ++ta)
        for (std::int32_t p = first_point[ta - 1]; p < first_point[ta]; ++p) {
            const std::int32_t b = masters[p - 1];
            if (b == 0) continue;
            const Tri& A = tri_of(ta);
            const Tri& B = tri_of(b);
            PairParams pp;
            if (!pair_params(A.part, B.part, B, p, pp)) continue;
            double dist = 0.0;
            point_force(p, A, B, pp, at(ip_csup_pene, p), dist);
            ++pairs;
        }
}

void penetration_shift() {
    float* np = ptr(ip_csup_npene);
    for (std::int64_t n = 0; n < node_total; ++n) {
        np[5 * n + 1] = np[5 * n];
        np[5 * n] = 0.0f;
    }
    for (std::int32_t t = 1; t <= contact_triangle_count; ++t) {
        if (!low_active(at(ip_csup_active, t))) continue;
        for (std::int32_t p = at(ip_csup_ptr_pene, t); p < at(ip_csup_ptr_pene, t + 1); ++p)
            if (at(ip_csup_dmin, 2 * std::int64_t{p} - 1) <= 0.0f)
                at(ip_csup_offset, p) = static_cast<float>(double{at(ip_csup_offset, p)} * 0.999);
    }
}

// Activation and deactivation times and the penalty stiffness of the cycle.
void contact_functions_evaluate() {
    const double t = step.t;
    cycle_stiffness.resize(static_cast<std::size_t>(contact_count));
    for (std::int32_t c = 1; c <= contact_count; ++c) {
        if (const std::int32_t f = cint(c, contact_word::activation_function);
            f > 0 && t < creal(c, contact_word::activation_time) && curve_value(f, t) > 0.0)
            creal(c, contact_word::activation_time) = t;
        if (const std::int32_t f = cint(c, contact_word::deactivation_function);
            f > 0 && t < creal(c, contact_word::deactivation_time) && curve_value(f, t) > 0.0)
            creal(c, contact_word::deactivation_time) = t;
        const std::int32_t f = cint(c, contact_word::stiffness_function);
        cycle_stiffness[static_cast<std::size_t>(c - 1)] =
            f > 0 ? curve_value(f, t) : creal(c, contact_word::stiffness);
    }
}

} // namespace

void contact_setup() {
    if (contact_count == 0 || contact_triangle_count == 0) return;
    // The set-up writes the arrays the pass works on.
    assert(!contact_task_in_flight());
    step = ContactStep{
        time_data[kCurrentTime], time_data[kTimeStep], time_data[kAllowedStepMin], time_start,
        cycle_counter,           mesh_changed};
    timer_start_(kTimerSetup);
    std::fill(ptr(ip_csup_force), ptr(ip_csup_force) + 3 * std::int64_t{node_total}, 0.0f);
    for (std::int32_t p = 1; p <= part_total; ++p)
        part_reals(p)[PartReal::contact_flag] = 0.0;
    triangle_activation();
    if (first_cycle()) time_step_estimate();
    const double w = node_increments();
    search_margin -= w;
    const double t = step.t, dt = step.dt;
    for (std::int32_t c = 1; c <= contact_count; ++c) {
        const double ta = creal(c, contact_word::activation_time);
        if (ta > t - dt && ta <= t) search_margin = 0.0;
    }
    face_coords_gather();
    contact_functions_evaluate();
    if (search_margin <= 0.0 || erosion_active != 0) {
        const std::int32_t D = cint(1, 31);
        triangle_geometry();
        point_coords();
        face_heights();
        std::int32_t n = 0;
        double sum = 0.0, amin = 1e20;
        for (std::int32_t tr = 1; tr <= contact_triangle_count; ++tr) {
            const std::int32_t f = at(ip_csup_face, tr);
            at(ip_csup_crv, tr) =
                static_cast<float>(1.5 * std::max(at(ip_csup_fcrv, 2 * std::int64_t{f} - 1),
                                                  at(ip_csup_fcrv, 2 * std::int64_t{f})));
            if (!low_active(at(ip_csup_active, tr))) continue;
            ++n;
            sum += at(ip_csup_area, tr);
            amin = std::min(amin, double{at(ip_csup_area, tr)});
        }
        const double L =
            std::max(std::sqrt(amin), 0.20000000298023224 * std::sqrt(sum / std::max(n, 1)));
        const bool request = erosion_active != 0;
        const double f1 = request ? 0.05 : 0.4, f2 = request ? 5.0 : 40.0;
        const double Q = std::min(f1 * L, f2 * w) * (1.0 - double(D) / std::max(kSlots, 100));
        const double M = (last_margin == 0.0 || Q < 1.1 * last_margin) ? Q : 1.1 * last_margin;
        search_margin = std::max(M, 0.01 * L + 1.1 * w);
        const std::int64_t points = contact_point_count;
        for (std::int64_t p = 1; p <= points; ++p)
            at(ip_csup_dmin, 2 * p - 1) = 0.0f;
        std::fill(ptr(ip_csup_gpu_dist),
                  ptr(ip_csup_gpu_dist) + points * std::min(kSlots, std::max(D, 0)), 0.0f);
        cint(1, 31) = contact_search(search_margin);
        last_margin = search_margin;
        cint(1, 32) = 0;
    } else {
        triangle_geometry();
        point_coords();
        cint(1, 32) += 1;
    }
    erosion_active = 0;
    timer_stop_(kTimerSetup);
}

std::int32_t contact_point_force(std::int64_t p, std::int32_t point_triangle,
                                 std::int32_t target_triangle, double g_prev, double& dist) {
    tri_cache_next_pass();
    buffers_take();
    pair_memo = PairMemo{};
    const Tri& A = tri_of(point_triangle);
    const Tri& B = tri_of(target_triangle);
    PairParams pp;
    dist = 1e20;
    if (!pair_params(A.part, B.part, B, static_cast<std::int32_t>(p), pp)) return 0;
    return point_force(static_cast<std::int32_t>(p), A, B, pp, g_prev, dist);
}

std::int64_t contact_held_pairs_evaluate() {
    std::int64_t pairs = 0;
    if (contact_count > 0 && contact_triangle_count > 0) held_pairs_evaluate(pairs);
    return pairs;
}

void edge_sharpness_update() {
    const std::int32_t* fptr = ptr(ip_edge_fptr);
    const std::int32_t* list = ptr(ip_edge_face);
    const double* n = ptr(ip_face_norm);
    double* sharp = ptr(ip_edge_sharp);
    for (std::int32_t e = 0; e < edge_total; ++e) {
        double c = 1.0;
        bool pair = false;
        for (std::int32_t i = fptr[e]; i < fptr[e + 1]; ++i) {
            const std::int32_t a = list[i - 1];
            if (at(ip_face_ext, a) == 0) continue;
            for (std::int32_t j = i + 1; j < fptr[e + 1]; ++j) {
                const std::int32_t b = list[j - 1];
                if (at(ip_face_ext, b) == 0) continue;
                pair = true;
                c = std::min(
                    c, std::fabs(dot(n + 3 * std::int64_t{a - 1}, n + 3 * std::int64_t{b - 1})));
            }
        }
        // 180 over 3.1415926, not over pi: the angles the contact was tuned with.
        sharp[e] = pair ? std::acos(std::min(c, 1.0)) * 57.29579143313326 : 0.0;
    }
}

void contact_pass() {
    if (contact_count == 0 || contact_triangle_count == 0) return;
    if (step.mesh_change != 0) edge_sharpness_update();
    const std::int64_t nf = face_total;
    float* fv = ptr(ip_face_val);
    std::fill(fv + 6 * nf, fv + 7 * nf, 0.0f);
    std::fill(fv + 8 * nf, fv + 9 * nf, 0.0f);
    penetration_shift();
    if (gpu_phase_switches[kGpuContact] > 0) {
        contact_forces_prologue();
        timer_start_(kTimerForcesDevice);
        contact_forces_gpu();
        timer_stop_(kTimerForcesDevice);
        return;
    }
    forces_cpu();
}

void contact_forces_prologue() {
    // The held target of the CPU path is a triangle; this path keeps its slot.
    if (first_cycle()) {
        const std::int64_t points = contact_point_count;
        const std::int32_t* slots = ptr(ip_csup_gpu_coll);
        const std::int32_t in_use = std::min(cint(1, 31), kSlots);
        for (std::int64_t q = 0; q < points; ++q) {
            std::int32_t& m = at(ip_csup_master, q + 1);
            if (m == 0) continue;
            std::int32_t slot = 0;
            for (std::int32_t j = 0; j < in_use && slot == 0; ++j)
                if (slots[std::int64_t{j} * points + q] == m) slot = j + 1;
            at(ip_csup_mtri, q + 1) = m;
            m = slot;
        }
    }
    forces_bookkeeping();
    if (gpu_phase_switches[kGpuContact] == 1) contact_device_wait();
}

void contact_forces_gpu() {
    if (contact_count == 0 || contact_triangle_count == 0) return;
    forces_gpu();
}

std::int32_t contact_point_force_gpu(std::int64_t p, std::int32_t point_triangle,
                                     std::int32_t target_triangle, const float values[4],
                                     double g_prev, double lower, double& dist) {
    tri_cache_next_pass();
    buffers_take();
    pair_memo = PairMemo{};
    const Tri& A = tri_of(point_triangle);
    const Tri& B = tri_of(target_triangle);
    PairParams pp;
    dist = 1e20;
    if (!pair_params(A.part, B.part, B, static_cast<std::int32_t>(p), pp)) return 0;
    DevicePair dev;
    dev.proj = values;
    dev.one_way = cint(pp.c, contact_word::one_way) == 1;
    dev.allowance = creal(pp.c, contact_word::max_penetration_offset);
    dev.lower = lower;
    return point_force(static_cast<std::int32_t>(p), A, B, pp, g_prev, dist, &dev);
}

void contact_face_coords_nodal(std::int32_t face, double (&y)[kFaceNodesMax][3],
                               double (&y0)[kFaceNodesMax][3]) {
    face_coords_nodal(face, y, y0);
}

void contact_slots_from_search() {
    if (contact_count == 0 || contact_triangle_count == 0) return;
    slot_values_fill();
}

namespace {

// ---- the task -------------------------------------------------------------------------------

// One worker, started at the first launch (never before main, so that it is created with the
// console signals blocked); it lives until the process ends.
std::unique_ptr<ThreadPool> task_pool;
std::vector<TaskTicket> task_tickets;
bool task_in_flight = false;
bool task_hooks_installed = false;
// -1 not yet read; 1 runs the tasks on the main thread (TERVANE_CONTACT_SYNC=1, tests).
int synchronous = -1;

// Handed to the task at the launch; written again only after the join.
ContactStep launch_step;
// The main thread's context values at the launch, for the task's functions.
EvalWorkerContext launch_context;
bool launch_functions = false;

// Written by the task, read after the join: an exception that left the pass, and a stop the
// pass raised (the stop's exit code).
std::exception_ptr pass_failure;
bool pass_stop = false;
int pass_stop_code = 0;

thread_local bool on_task = false;

struct TaskStop {
    int code;
};

[[noreturn]] void task_stop(int code) {
    throw TaskStop{code};
}

bool contact_functions_present() {
    for (std::int32_t c = 1; c <= contact_count; ++c)
        if (cint(c, contact_word::friction_function) > 0 ||
            cint(c, contact_word::wear_function_1) > 0 ||
            cint(c, contact_word::wear_function_2) > 0)
            return true;
    return false;
}

void task_body(void*) {
    // A stop inside the pass unwinds to here; the main thread carries it out after the wait.
    struct Scope {
        Scope() {
            program_exit_thread_intercept(task_stop);
            on_task = true;
        }
        ~Scope() {
            program_exit_thread_intercept(nullptr);
            on_task = false;
        }
    } scope;
    step = launch_step;
    if (launch_functions) task_context.values = launch_context.values;
    const auto start = std::chrono::steady_clock::now();
    try {
        contact_pass();
    } catch (const TaskStop& e) {
        if (!pass_stop) pass_stop_code = e.code;
        pass_stop = true;
    } catch (...) {
        if (!pass_failure) pass_failure = std::current_exception();
    }
    const float seconds = static_cast<float>(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (seconds > 0.0f) task_seconds += seconds;
}

// Waits for the tasks in flight. Also called before every pool growth (which would move the
// arrays under the pass) and at every stop (which would free them).
void task_join() {
    if (!task_in_flight || on_task) return;
    for (TaskTicket& t : task_tickets)
        t.wait();
    task_in_flight = false;
}

#ifndef NDEBUG
// Debug builds: the slots of the ip_csup_ arrays, which the main thread leaves alone while a
// task is in flight.
std::vector<char> csup_slots[kPoolCount];

bool csup_access_ok(Pool p, std::int32_t slot) {
    if (on_task || !task_in_flight) return true;
    const std::vector<char>& s = csup_slots[static_cast<int>(p)];
    return slot < 0 || static_cast<std::size_t>(slot) >= s.size() ||
           s[static_cast<std::size_t>(slot)] == 0;
}

void csup_access_check_install() {
    const Pool pools[] = {Pool::l, Pool::i, Pool::r, Pool::s, Pool::c};
    for (const Pool p : pools) {
        std::vector<char>& s = csup_slots[static_cast<int>(p)];
        s.assign(static_cast<std::size_t>(end_slot(p)) + 1, 0);
        for (std::int32_t k = 1; k < end_slot(p); ++k)
            s[static_cast<std::size_t>(k)] = named_array_name(p, k).rfind("ip_csup_", 0) == 0;
    }
    named_array_access_check = csup_access_ok;
}
#endif

void task_launch_prepare() {
    launch_step = step;
    heat_on = room(ip_face_dq) >= face_total;
    if (heat_on) heat_buffer.assign(static_cast<std::size_t>(face_total), 0.0);
    launch_functions = contact_functions_present();
    face_temperature.clear();
    if (launch_functions) {
        launch_context.values = eval_context;
        if (room(ip_face_t) >= face_total)
            face_temperature.assign(ptr(ip_face_t), ptr(ip_face_t) + face_total);
    }
}

} // namespace

bool contact_task_in_flight() {
    return task_in_flight;
}

void contact_task_synchronous(bool on) {
    contact_task_join();
    synchronous = on ? 1 : 0;
}

void contact_task_join() {
    task_join();
}

void c_contact_(std::int32_t extra, std::int32_t contacts) {
    const std::int32_t n = extra + std::min(contacts, 1);
    if (n <= 0) return;
    task_join();
    if (!task_hooks_installed) {
        program_exit_cleanup_add(task_join);
        pool_growth_hook_install(task_join);
#ifndef NDEBUG
        csup_access_check_install();
#endif
        task_hooks_installed = true;
    }
    if (synchronous < 0) {
        const char* v = std::getenv("TERVANE_CONTACT_SYNC");
        synchronous = v != nullptr && v[0] == '1' ? 1 : 0;
    }
    task_launch_prepare();
    if (synchronous == 1) {
        const ContactStep own = step;
        for (std::int32_t k = 0; k < n; ++k)
            task_body(nullptr);
        step = own;
        return;
    }
    if (!task_pool) task_pool = std::make_unique<ThreadPool>(1);
    if (task_tickets.size() < static_cast<std::size_t>(n))
        task_tickets = std::vector<TaskTicket>(static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n; ++k)
        task_pool->enqueue(task_tickets[static_cast<std::size_t>(k)], task_body, nullptr);
    task_in_flight = true;
}

void c_contact_wait_(std::int32_t extra, std::int32_t contacts, float& seconds) {
    if (extra + std::min(contacts, 1) <= 0) return;
    task_join();
    seconds = task_seconds;
    task_seconds = 0.0f;
    if (heat_on && room(ip_face_dq) >= face_total) {
        double* dq = ptr(ip_face_dq);
        for (std::int64_t f = 0; f < face_total; ++f)
            dq[f] += heat_buffer[static_cast<std::size_t>(f)];
        heat_on = false;
    }
    if (pass_failure) {
        std::string text = "unknown failure";
        try {
            std::rethrow_exception(pass_failure);
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
        }
        pass_failure = nullptr;
        std::cerr << " Error: " << text << std::endl;
        program_exit_(1);
    }
    if (pass_stop) {
        pass_stop = false;
        program_exit_(pass_stop_code);
    }
}

void contact_pass_reset() {
    task_join();
    search_margin = last_margin = 0.0;
    geometry_counter = 100;
    task_seconds = 0.0f;
    grid = Grid{};
    cell_counts.clear();
    search_tris.clear();
    slot_points = -1;
    slot_rows = kSlots;
    swapped.clear();
    cycle_stiffness.clear();
    tri_cache.clear();
    tri_stamp.clear();
    pass_stamp = 0;
    contact_face_list.clear();
    pair_memo = PairMemo{};
    pass_failure = nullptr;
    pass_stop = false;
    pass_stop_code = 0;
    heat_on = false;
    heat_buffer.clear();
    face_temperature.clear();
    step = ContactStep{};
}

// ---- what the set-up of the device-search path shares with the set-up above ------------------

void contact_step_take() {
    step = ContactStep{
        time_data[kCurrentTime], time_data[kTimeStep], time_data[kAllowedStepMin], time_start,
        cycle_counter,           mesh_changed};
    std::fill(ptr(ip_csup_force), ptr(ip_csup_force) + 3 * std::int64_t{node_total}, 0.0f);
}
void contact_face_coords_gather() {
    face_coords_gather();
}
void contact_triangle_activation() {
    triangle_activation();
}
void contact_time_step_estimate() {
    time_step_estimate();
}
void contact_stiffness_evaluate() {
    contact_functions_evaluate();
}
double& contact_search_margin() {
    return search_margin;
}
double& contact_last_margin() {
    return last_margin;
}

} // namespace tervane
