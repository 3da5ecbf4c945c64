/*
 * Binds the host's named arrays to a sample model and answers questions about single points along
 * a shot line: which element holds a point, how edges, obliquity, gaps and damage change its
 * factor, and what a spall cone adds to the vital volumes' probabilities. Most of the point
 * queries forward to the shared templates with the host view, while the spall cone and its
 * blocking test are written out here. The cell buckets must exist before vaa_sample_model_cells
 * binds them, and vaa_sample_model_work adds the work tables. Neither sets h, cref, vital,
 * sensitivity or the masking fields, so the caller fills those before querying.
 */
#include "vaa/vaa_samples.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"
#include "model/ip_state.hpp"
#include "model/point_location.hpp"
#include "model/solid_families.hpp"
#include "model/triangle_distance.hpp"
#include "model/user_exports.hpp"
#include "vaa/vaa_grid.hpp"
#include "vaa/vaa_sample_bodies.hpp"
#include "vaa/vaa_setup.hpp"
#include "vaa/vaa_trajectory.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

// Same value as the tolerance of the shared templates; keep the two equal, or the blocking test
// and the point location would disagree about points on element boundaries.
constexpr double kInsideTolerance = 1.0e-8;
// Largest finite float, the ceiling at which the cone loads saturate.
constexpr float kFloatMax = 3.4028235e38F;

// The result starts at 0 and only exactly 1 counts, so a point the location routine does not
// report as inside is outside.
bool contains(std::int32_t e, std::int32_t t, const double* x, const double* d, std::int32_t start,
              double* s) {
    std::int32_t inside = 0;
    element_contains_point(e, t, x, kInsideTolerance, d, start, s, inside);
    return inside == 1;
}

// Single-precision cell of a point, 1-based; 0 outside the grid.
std::int64_t cell_of_float(const VaaSampleModel& m, const float* q, const float* flo,
                           const float* fhi, const float* size) {
    std::int64_t idx[3];
    for (std::int32_t a = 0; a < 3; ++a) {
        // Written as a negated range test so that a NaN coordinate also returns 0 instead of
        // reaching the integer conversion.
        if (!(q[a] >= flo[a] && q[a] <= fhi[a])) return 0;
        const float v = std::floor((q[a] - flo[a]) / size[a]) + 1.0F;
        // A point exactly on the upper bound normally gives n + 1 here and so counts as outside
        // the grid.
        if (!(v >= 1.0F && v <= static_cast<float>(m.n[a]))) return 0;
        idx[a] = static_cast<std::int64_t>(v);
    }
    // Widened to 64 bits before multiplying, as the product of three cell counts can exceed 32
    // bits. With nx = 10 and ny = 5, cell (3, 2, 2) is 3 + 10 * (1 + 5 * 1) = 63.
    return idx[0] + std::int64_t{m.n[0]} * ((idx[1] - 1) + std::int64_t{m.n[1]} * (idx[2] - 1));
}

// True when no armour element, apart from the two named ones, holds a sampled point between x and
// p. It is a sampling test: armour thinner than the sample spacing can lie between two samples
// unnoticed.
bool segment_clear(const VaaSampleModel& m, const float* x, const float* p, float hh,
                   const float* flo, const float* fhi, const float* size, std::int32_t ex1,
                   std::int32_t tx1, std::int32_t ex2, std::int32_t tx2) {
    const float dv[3] = {p[0] - x[0], p[1] - x[1], p[2] - x[2]};
    const float length = std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
    const std::int32_t steps = segment_step_count(length, hh);
    // One step or none leaves no interior sample, so the segment counts as clear; this also
    // returns before the division by length when a zero length yields no steps.
    if (steps <= 1) return true;
    const float u[3] = {dv[0] / length, dv[1] / length, dv[2] / length};
    for (std::int32_t i = 1; i <= steps - 1; ++i) {
        // Samples are spread over the part beyond the first 10 hh. With hh = 1, length = 110 and
        // 10 steps, they lie at 20, 30 .. 100, and p itself is not sampled.
        const float along =
            10.0F * hh + static_cast<float>(i) * (length - 10.0F * hh) / static_cast<float>(steps);
        const float q[3] = {x[0] + along * u[0], x[1] + along * u[1], x[2] + along * u[2]};
        const std::int64_t c = cell_of_float(m, q, flo, fhi, size);
        // Outside the grid there is no bucket to read, so the sample blocks nothing; index 0 would
        // read before the start of search_ptr.
        if (c == 0) continue;
        const double qd[3] = {q[0], q[1], q[2]};
        double s[4];
        for (std::int32_t j = m.search_ptr[c - 1]; j < m.search_ptr[c]; ++j) {
            const std::int32_t k = m.search_list[j - 1];
            const std::int32_t id = m.element_id[k - 1], t = m.element_type[k - 1];
            if (id == 0) continue;
            const std::int32_t e = std::abs(id);
            // The elements at both ends would otherwise block their own segment. Index and type
            // are compared together because each element family numbers its elements separately.
            if ((e == ex1 && t == tx1) || (e == ex2 && t == tx2)) continue;
            // The part lookup comes first because it is far cheaper than the geometric test.
            if (!m.part_flag(m.armour_parts, element_part(e, t))) continue;
            if (contains(e, t, qd, nullptr, 0, s)) return false;
        }
    }
    return true;
}

} // namespace

// The fragment table is keyed by user numbers, so the internal index is translated first.
std::int32_t VaaSampleModel::fragment_of(std::int32_t e, std::int32_t t) const {
    return fragment_of_user(element_i2u_(e, t));
}

// Collects borrowed pointers; nothing is copied, so the view must be built again if one of the
// named arrays is reallocated. Type t sits in slot t - 1, with the shells in slot 9 after the nine
// solid families.
VaaHostElements vaa_host_elements() {
    VaaHostElements v;
    v.coords.c = ptr(ip_node_coord);
    for (std::int32_t t = 1; t <= 9; ++t) {
        const SolidFamilyArrays& f = solid_family(t);
        v.nodes[t - 1] = ptr(f.node);
        v.part[t - 1] = ptr(f.pid);
        v.user_id[t - 1] = ptr(f.i2u);
    }
    v.nodes[9] = ptr(ip_shell_node);
    v.part[9] = ptr(ip_shell_pid);
    v.user_id[9] = ptr(ip_shell_i2u);
    v.part_material = ptr(ip_part_matid);
    v.face_corner = ptr(ip_face_1);
    v.face_owner = ptr(ip_face_2);
    v.owner_entry = ptr(ip_face_3);
    v.face_normals = ptr(ip_face_norm);
    v.face_edges = ptr(ip_va_face_eprop);
    v.face_ext = ptr(ip_face_ext);
    return v;
}

void VaaHostElements::element_faces(std::int32_t e, std::int32_t t, std::int32_t* faces,
                                    std::int32_t& count) const {
    // The namespace qualifier is essential: the member hides the free function of the same name,
    // and an unqualified call would recurse without end.
    tervane::element_faces(e, t, faces, count);
}

void VaaHostElements::face_project(const double* x, std::int32_t f, double* xi,
                                   double& distance, double& outside) const {
    face_project_point(x, f, xi, distance, outside, 0);
}

void VaaHostElements::neighbour_list(std::int32_t e, std::int32_t t, std::int32_t* list,
                                     std::int32_t& count) const {
    element_neighbor_list_(e, t, list, count);
}

// Call after vaa_cell_lists_setup, which sizes the search arrays and sets integer word 10;
// pointers taken earlier would not refer to the finished buckets.
void vaa_sample_model_cells(VaaSampleModel& m) {
    m.host = vaa_host_elements();
    m.search_ptr = ptr(ip_va_search_ptr);
    m.search_list = ptr(ip_va_search_list);
    m.element_id = ptr(ip_va_element_id);
    m.element_type = ptr(ip_va_element_type);
    m.element_rha = ptr(ip_va_element_rha);
    m.elements = std::max(vaa_int(10), 0);
    for (std::int32_t a = 0; a < 3; ++a) {
        m.n[a] = vaa_int(6 + a);
        m.lo[a] = vaa_real(9 + a);
        m.hi[a] = vaa_real(12 + a);
        // The edge is recomputed from the box because the cell count was rounded up from the
        // nominal size: an extent of 10 at size 3 gives 4 cells of 2.5, not of 3.
        m.cell[a] = (m.hi[a] - m.lo[a]) / m.n[a];
    }
}

// The model points into the storage of w, so w must outlive it and its tables must not be resized
// while the model is in use.
void vaa_sample_model_work(VaaSampleModel& m, const VaaWork& w) {
    m.material_rows = w.material_rows.data();
    m.material_words = w.material_rows.size();
    m.edge_pointers = w.edge_pointers.data();
    m.edge_list = w.edge_list.data();
    m.edge_material = w.edge_material.data();
    m.fragment_ids = w.fragment_of.data();
    m.fragment_count = w.fragment_of.size();
    m.armour_parts = w.armour_parts.data();
}

// Cell c must be a valid number from 1, here and in the other cell queries: the bucket bounds are
// read without a range check.
bool vaa_masked(const VaaSampleModel& m, std::int64_t c, const double* x, const double* d) {
    return vaa_body::masked(m, m.host, c, x, d);
}

// A hit in an element only of the protected volume ends the search with reached set and found
// false. When nothing holds the point, id and type still name the last entry tried, so test found
// and reached, not id.
VaaLocated vaa_locate_listed(const VaaSampleModel& m, std::int64_t c, const double* x,
                             const double* d, double* s) {
    return vaa_body::locate_listed(m, m.host, c, x, d, s);
}

// After the masking test, the cached element is retried from its stored local coordinates, and
// while it holds the point the bucket is not searched. A miss empties the cache and falls back to
// the bucket. The cache is changed by the call, so each thread needs its own.
VaaLocated vaa_locate_cached(const VaaSampleModel& m, VaaLocateCache& cache, std::int64_t c,
                             const double* x, const double* d) {
    return vaa_body::locate_cached(m, m.host, cache, c, x, d);
}

// Unlike the other searches this one goes through the whole bucket, since the flags must cover
// every vital volume at the point; the first armour element found is the one reported. flags needs
// room for max(vital, 1) entries.
VaaLocated vaa_vital_locate(const VaaSampleModel& m, std::int64_t c, const double* x,
                            const double* d, std::int32_t* flags) {
    return vaa_body::vital_locate(m, m.host, c, x, d, flags);
}

// Example for a face of the same fragment: width 10, end 0.5 and distance 4 give 0.5 * 4 / 10 +
// 0.5 = 0.7. An end of -0.6 gives a flat 0.6 across the width. With no edge face in reach the
// factor is 1.
double vaa_edge_factor(const VaaSampleModel& m, std::int32_t mat, std::int32_t g, std::int64_t c,
                       const double* x) {
    return vaa_body::edge_factor(m, m.host, mat, g, c, x);
}

double vaa_obliquity_cosine(const VaaSampleModel& m, std::int32_t e, std::int32_t t,
                            const double* x, const double* d) {
    const VaaFaceCosine c = vaa_body::obliquity_cosine(m.host, m.h, e, t, x, d);
    // Rounding can push the cosine slightly above 1, for which acos would return NaN, hence the
    // cap. The value -1 is what vaa_obliquity_factor reads as no face.
    return c.found ? std::fabs(std::min(c.cosine, 1.0)) : -1.0;
}

// Shells and types outside 1 to 9 keep r unchanged. Damage 0.4 at the nearest integration point
// with k = 0.5 leaves 0.8 r, and the multiplier never drops below 0.
double vaa_damaged(std::int32_t e, std::int32_t t, double k, const double* x, double r) {
    if (k == 0.0 || t == kShellList || t < 1 || t > 9) return r;
    return vaa_body::damaged(
        element_point_count(t), k, x, r, [&](std::int32_t q, double* p) { ip_coord_(e, t, q, p); },
        [&](std::int32_t q) { return ip_damage(e, t, q); });
}

// Decides which evaluator vaa_curve uses. n must be at least 1, as the record of curve n begins
// after n - 1 full records.
bool vaa_curve_threadsafe(std::int32_t n) {
    const std::int64_t base = std::int64_t{kCurveRecordWords} * (n - 1);
    return at(ip_lc_idat, base + 4) == kCurvePairs &&
           (at(ip_lc_idat, base + 6) == 0 || data_phase == 1);
}

double vaa_curve(std::int32_t n, double x) {
    // For a table both give the same interpolation; only the records' cache differs.
    return vaa_curve_threadsafe(n) ? curve_interp(n, x) : curve_value(n, x);
}

// A cosine of 0.5 gives an angle of 60 degrees. With cref 20, curve value 10, scale 1 and r = 2
// the factor is 0.5 * 20 / (10 * 2) = 0.5. Without a curve the factor is 1, but the angle is still
// set.
double vaa_obliquity_factor(const VaaSampleModel& m, const float* rw, double cosine, double r,
                            double& angle) {
    return vaa_body::obliquity_factor(m.cref, rw, cosine, r, angle, vaa_curve);
}

// g1 and g2 keep their earlier values where their curve is 0, and f_gap is untouched when both
// are. With g1 = 0.5, g2 = 0.4 and g3 = 1, f_gap becomes 1.2.
bool vaa_gap_close(VaaGap& gap, std::int32_t curve_distance, std::int32_t curve_armour, double t,
                   double cref, double g3, double& g1, double& g2, double& f_gap) {
    return vaa_body::gap_close(gap, curve_distance, curve_armour, t, cref, g3, g1, g2, f_gap,
                               vaa_curve);
}

// Must run before the first cone. All marks are 0 and the first cone uses stamp 1, so nothing
// starts out as visited. The clamps keep a negative count from becoming a huge unsigned size.
void VaaConeScratch::size(std::int32_t elements, std::int32_t faces, std::int32_t vital) {
    entry_stamp.assign(std::size_t(std::max(elements, 0)), 0);
    face_stamp.assign(std::size_t(std::max(faces, 0)), 0);
    load.assign(std::size_t(std::max(vital, 1)), 0.0F);
    stamp = 0;
}

// Opens a cone at xd against dir, sums the weights of the visible exterior faces of each vital
// volume inside it, and merges each sum into that volume's probability. The element the path has
// left is passed on so that it does not block the view.
void vaa_spall_cone(const VaaSampleModel& m, VaaConeScratch& sc, const double* xd,
                    const double* dir, const float* rw, std::int32_t left_e, std::int32_t left_t,
                    float* prob, std::int64_t stride) {
    const float alpha = rw[7], height = rw[8], intensity = rw[9];
    const std::int32_t vital = m.vital;
    if (!(intensity > 0.0F) || vital == 0) return;
    const auto pr = [&](std::int32_t v) -> float& { return prob[(v - 1) * stride]; };
    bool any = false;
    for (std::int32_t v = 1; v <= vital; ++v)
        any = any || (m.sensitivity[std::size_t(v - 1)] > 0.0F && pr(v) < 1.0F);
    // Volumes without sensitivity or already at probability 1 gain nothing, so the grid walk is
    // skipped when no other volume remains.
    if (!any) return;
    const float x[3] = {static_cast<float>(xd[0]), static_cast<float>(xd[1]),
                        static_cast<float>(xd[2])};
    float a[3] = {static_cast<float>(-dir[0]), static_cast<float>(-dir[1]),
                  static_cast<float>(-dir[2])};
    const float la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (!(la > 0.0F)) return;
    for (float& c : a)
        c /= la;
    const float hh = static_cast<float>(m.h);
    float flo[3], fhi[3], size[3];
    for (std::int32_t i = 0; i < 3; ++i) {
        flo[i] = static_cast<float>(m.lo[i]);
        fhi[i] = static_cast<float>(m.hi[i]);
        size[i] = (fhi[i] - flo[i]) / static_cast<float>(m.n[i]);
    }
    // alpha is the full opening angle in degrees; the constant is pi / 360 and yields the half
    // angle in radians. An alpha of 90 with height 2 gives a base radius of about 2.
    const float r = std::tan(alpha * 0.0087266F) * height;
    std::int64_t first[3], last[3];
    for (std::int32_t i = 0; i < 3; ++i) {
        const float tip = x[i] + height * a[i];
        float low = x[i], high = x[i];
        if (std::isfinite(r)) {
            low = std::min(x[i], tip) - r;
            high = std::max(x[i], tip) + r;
        }
        // The range carries a margin of one cell on both sides. A low end 3.4 cells in lies in
        // cell 4 and gives 3; a high end 5.2 cells in lies in cell 6 and gives 7.
        const float fl = std::floor((low - flo[i]) / size[i]);
        const float fh = std::floor((high - flo[i]) / size[i]) + 2.0F;
        first[i] = fl >= 1.0F ? static_cast<std::int64_t>(std::min(fl, 2.0e9F)) : 1;
        last[i] = fh <= static_cast<float>(m.n[i]) ? static_cast<std::int64_t>(std::max(fh, 0.0F))
                                                   : m.n[i];
        // An empty range on one axis means the cone's box misses the grid.
        if (first[i] > last[i]) return;
    }
    // A new stamp per cone makes the marks of earlier cones lapse without clearing both arrays.
    const std::int32_t old = sc.stamp++;
    if (old < 0) {
        std::fill(sc.entry_stamp.begin(), sc.entry_stamp.end(), 0);
        std::fill(sc.face_stamp.begin(), sc.face_stamp.end(), 0);
        sc.stamp = 1;
    }
    const std::int32_t stamp = sc.stamp;
    std::fill(sc.load.begin(), sc.load.end(), 0.0F);
    const std::int32_t elements = static_cast<std::int32_t>(sc.entry_stamp.size());
    const double* face_area = ptr(ip_face_area);
    for (std::int64_t kz = first[2]; kz <= last[2]; ++kz)
        for (std::int64_t jy = first[1]; jy <= last[1]; ++jy)
            for (std::int64_t ix = first[0]; ix <= last[0]; ++ix) {
                const std::int64_t c = ix + std::int64_t{m.n[0]} * ((jy - 1) + m.n[1] * (kz - 1));
                for (std::int32_t j = m.search_ptr[c - 1]; j < m.search_ptr[c]; ++j) {
                    const std::int32_t k = m.search_list[j - 1];
                    // An element is listed in each cell it touches but must be handled once.
                    // Entries beyond the size given to the scratch are skipped.
                    if (k < 1 || k > elements || sc.entry_stamp[std::size_t(k - 1)] == stamp)
                        continue;
                    sc.entry_stamp[std::size_t(k - 1)] = stamp;
                    const std::int32_t id = m.element_id[k - 1];
                    if (id == 0) continue;
                    const std::int32_t e = std::abs(id), t = m.element_type[k - 1];
                    const std::int32_t p = element_part(e, t);
                    if (p == 0) continue;
                    bool candidate = false;
                    for (std::int32_t v = 1; v <= vital && !candidate; ++v)
                        candidate = m.in_vital(p, v) && m.sensitivity[std::size_t(v - 1)] > 0.0F &&
                                    pr(v) < 1.0F;
                    if (!candidate) continue;
                    std::int32_t faces[6], count = 0;
                    element_faces(e, t, faces, count);
                    for (std::int32_t q = 0; q < count; ++q) {
                        const std::int32_t f = faces[q];
                        // Marked before the cone test, so a rejected face is not tested again. The
                        // face index is not checked against the scratch, which must therefore be
                        // sized for the highest face number.
                        if (f <= 0 || at(ip_face_ext, f) == 0 ||
                            sc.face_stamp[std::size_t(f - 1)] == stamp)
                            continue;
                        sc.face_stamp[std::size_t(f - 1)] = stamp;
                        const double* cd = ptr(ip_face_center) + 3 * std::int64_t{f - 1};
                        const float cf[3] = {static_cast<float>(cd[0]), static_cast<float>(cd[1]),
                                             static_cast<float>(cd[2])};
                        // The centre stands for the whole face, so a face counts entirely or not
                        // at all.
                        if (!cone_contains_point(x, a, height, alpha, cf)) continue;
                        const float dv[3] = {x[0] - cf[0], x[1] - cf[1], x[2] - cf[2]};
                        const float dist = std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
                        // A face centre exactly at the apex has no direction of its own; the
                        // reversed axis replaces it and avoids a division by zero.
                        float u[3] = {-a[0], -a[1], -a[2]};
                        if (dist > 0.0F)
                            for (std::int32_t i = 0; i < 3; ++i)
                                u[i] = dv[i] / dist;
                        const double* nd = ptr(ip_face_norm) + 3 * std::int64_t{f - 1};
                        const float nf[3] = {static_cast<float>(nd[0]), static_cast<float>(nd[1]),
                                             static_cast<float>(nd[2])};
                        const float s =
                            dot_positive_scaled(static_cast<float>(face_area[f - 1]), nf, u);
                        // The facing test comes first, as segment_clear is the costly step.
                        if (!(s > 0.0F) ||
                            !segment_clear(m, x, cf, hh, flo, fhi, size, left_e, left_t, e, t))
                            continue;
                        const float wgt = spall_area_density(s, dist, hh, alpha);
                        for (std::int32_t v = 1; v <= vital; ++v) {
                            if (!m.in_vital(p, v) || !(m.sensitivity[std::size_t(v - 1)] > 0.0F) ||
                                !(pr(v) < 1.0F))
                                continue;
                            float& l = sc.load[std::size_t(v - 1)];
                            // Compares with the remaining room before adding, so the sum stops at
                            // the largest float rather than becoming infinite.
                            l = wgt > kFloatMax - l ? kFloatMax : l + wgt;
                        }
                    }
                }
            }
    // Probabilities change only after the walk, so every face was judged against the same starting
    // values, whatever the cell order.
    for (std::int32_t v = 1; v <= vital; ++v)
        if (sc.load[std::size_t(v - 1)] > 0.0F)
            pr(v) = fragment_probability_combine(pr(v), m.sensitivity[std::size_t(v - 1)],
                                                 intensity, sc.load[std::size_t(v - 1)]);
}

} // namespace tervane
