// Rebar nodes kept out of the solids they do not belong to: each node is a sphere of the bar's
// radius, pushed out of the external faces of other parts with a penalty sized from the masses
// and the step. Faces come from a bucket grid rebuilt every third cycle; a node is looked at
// again only once the fastest node could have closed its clearance.

#include "shells/rebar_run.hpp"

#include "core/named_arrays.hpp"
#include "core/node_ids.hpp"
#include "core/run_phase.hpp"
#include "core/timers.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/face_bucket_grid.hpp"
#include "model/face_newton.hpp"
#include "model/face_shapes.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "shells/rebar_lines.hpp"
#include "shells/rebar_setup.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

// Once a cycle, contact goes over the bar nodes whose clearance has run out, projects each onto
// the nearby external faces, keeps the deepest penetration and spreads the resulting force over
// the node and that face's nodes. The bucket grid has to exist before faces can be looked up, and
// building it can move the pool arrays, so raw pointers are fetched after that. The projections
// work on one face at a time and report failure as a huge distance, which the search skips. From
// one cycle to the next the state lies in the grid flag, the clearance line, and words 31 and 32
// of the node record, which hold the last penetration and stiffness.
constexpr std::int64_t kW = kRebarTrussRecordSize;
// Entries of bucket list reserved per face. The same factor sizes ip_rebar_cont_buk and is handed
// to face_bucket_grid, so the two uses must stay equal.
constexpr std::int32_t kBucketFactor = 40;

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

// Bucket grid of the external faces: built or not, and the external faces listed.
struct ContactGrid {
    bool built = false;
    std::int32_t faces = 0;
};
ContactGrid grid;

// Lists the external faces, has them sorted into cells, and stores the grid's shape where the
// search reads it: cell counts in id[41..43], lower corner in rd[41..43], cell size in rd[44..46].
// These slots lie above the words rebar_contact clears each cycle, so they last until the next
// build.
void grid_build() {
    const std::int32_t total = face_total;
    db_room_at_least(ip_rebar_cont_idata, 50);
    db_room_at_least(ip_rebar_cont_rdata, 50);
    // At least one entry is reserved even for a model without faces, so no array is asked for with
    // zero length.
    db_room_at_least(ip_rebar_cont_idmf, std::max(total, 1));
    db_room_at_least(ip_rebar_cont_pbuk, std::int64_t{std::max(total, 1)} + 1);
    db_room_at_least(ip_rebar_cont_buk, std::int64_t{kBucketFactor} * std::max(total, 1));
    const std::int32_t* ext = ptr(ip_face_ext);
    std::int32_t* list = ptr(ip_rebar_cont_idmf);
    std::int32_t n = 0;
    for (std::int32_t f = 1; f <= total; ++f)
        if (ext[f - 1] != 0) list[n++] = f;
    // Shifted back by one so that the index equals the one-based word number.
    std::int32_t* id = ptr(ip_rebar_cont_idata) - 1;
    double* rd = ptr(ip_rebar_cont_rdata) - 1;
    double box[6];
    face_bucket_grid(list, n, kBucketFactor, ptr(ip_rebar_cont_pbuk), ptr(ip_rebar_cont_buk),
                     id + 41, box);
    for (int d = 0; d < 3; ++d) {
        rd[41 + d] = box[d];
        rd[44 + d] = (box[3 + d] - box[d]) / id[41 + d];
    }
    grid.faces = n;
    grid.built = true;
}

// The element a face is seen from: its neighbour when the face is turned (ip_face_ext -1).
void face_owner(std::int32_t f, std::int32_t& element, std::int32_t& type) {
    const bool reversed = at(ip_face_ext, f) == -1;
    const std::int32_t first = at(ip_face_2, f);
    const std::int32_t owner = reversed ? at(ip_face_2, f + 1) - 1 : first;
    element = at(ip_face_3, 2 * std::int64_t{owner} - 1);
    type = at(ip_face_3, 2 * std::int64_t{owner});
}

// The face's outward unit normal as the cycle's face refresh keeps it; from the corners where
// the model has none.
void face_normal(std::int32_t f, double* n) {
    if (room(ip_face_norm) >= 3 * std::int64_t{face_total}) {
        const double* v = ptr(ip_face_norm) + 3 * std::int64_t{f - 1};
        n[0] = v[0], n[1] = v[1], n[2] = v[2];
        return;
    }
    const std::int32_t* rec = ptr(ip_face_1) + 6 * std::int64_t{f - 1};
    const double* x = ptr(ip_node_coord);
    const auto xn = [&](std::int32_t c) { return x + 3 * std::int64_t{c - 1}; };
    // A zero fourth corner marks a triangle. The normal is the cross product of the two diagonals
    // for a quad and of two edges for a triangle, both in the same sense of rotation.
    const bool quad = rec[3] != 0;
    double u[3], w[3];
    for (int k = 0; k < 3; ++k) {
        u[k] = xn(rec[2])[k] - xn(rec[0])[k];
        w[k] = xn(quad ? rec[3] : rec[2])[k] - xn(rec[1])[k];
    }
    cross(u, w, n);
    const double l = norm(n);
    // A face without area gets a zero normal. The angle test in rebar_contact then rejects it,
    // since the dot product is 0 and below 0.707.
    const double s = l > 0.0 ? (at(ip_face_ext, f) == -1 ? -1.0 : 1.0) / l : 0.0;
    for (int k = 0; k < 3; ++k)
        n[k] *= s;
}

// Scales a face node's mass before it enters the penalty, so that contact against nodes of types 7
// and 8 is softer.
double mass_factor(std::int32_t type) {
    return type == 7 ? 0.1 : type == 8 ? 0.2 : 1.0;
}

} // namespace

namespace {

using face_newton::Nodes;

// Returned as distance and as g when no usable foot was found. rebar_contact compares with the
// same value written out as 1.0e10, so the two must change together.
constexpr double kFailed = 1.0e10;

// The face moves off by g along its nodal normals, or along an imposed normal, and the
// distance's direction in the step is the unit interpolated normal at the foot. Every shift also
// checks whether the offset corner face turns against the face's first normal.
struct RebarOffset {
    // Not owned: the array of normals must outlive the iteration that uses this object.
    const double (*nn)[3];
    int count;
    const double* imposed; // the imposed face normal, or nullptr
    bool quad;
    double first[3] = {0.0, 0.0, 0.0};
    // Once set it stays set, so a face that turned in one step is refused even if a later step
    // turns it back.
    bool turned = false;

    void start(const double* n) {
        for (int k = 0; k < 3; ++k)
            first[k] = n[k];
    }
    // The result points either at the imposed normal or at the caller's m, so m must stay alive
    // while the result is in use, and is left unwritten in the imposed case.
    const double* column(const double* shape, const double*, double* m) const {
        if (imposed != nullptr) return imposed;
        m[0] = m[1] = m[2] = 0.0;
        for (int j = 0; j < count; ++j)
            for (int k = 0; k < 3; ++k)
                m[k] += shape[j] * nn[j][k];
        face_newton::unit(m);
        return m;
    }
    void shift(Nodes& f, double d, const double*) {
        // A common imposed normal moves all nodes alike, so the turning check below is passed
        // over.
        if (imposed != nullptr) {
            face_newton::shift(f, d, imposed);
            return;
        }
        face_newton::shift_each(f, d, nn);
        // The corners are given as the two diagonals of a quad, or as the edges 1-2 and 2-0 of a
        // triangle; a negative measure means the offset face now points against its first normal.
        const double q = quad ? face_newton::fold_measure(f.s[2], f.s[0], f.s[3], f.s[1], first)
                              : face_newton::fold_measure(f.s[2], f.s[1], f.s[0], f.s[2], first);
        if (q < 0.0) turned = true;
    }
    void fold(double q) {
        if (q < 0.0) turned = true;
    }
    void iteration(int) {}
};

// The face's nodal normals; a node without one (or no normals at all) moves off along the
// face's first normal.
void gather_normals(const double* normals, const std::int32_t* nodes, int count,
                    const double* fallback, double (*nn)[3]) {
    for (int j = 0; j < count; ++j) {
        const double* v =
            normals != nullptr ? normals + 3 * (std::int64_t{nodes[j]} - 1) : fallback;
        // An exactly zero vector counts as "no normal"; leaving it in would keep that node in
        // place while the rest of the face moves off.
        const double* use = v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0 ? fallback : v;
        for (int k = 0; k < 3; ++k)
            nn[j][k] = use[k];
    }
}

// |P - sum N_i X_i|: the distance to the foot on the face itself.
double foot_distance(const Nodes& f, const double* shape, const double* p) {
    double q[3] = {p[0], p[1], p[2]};
    for (int j = 0; j < f.count; ++j)
        for (int k = 0; k < 3; ++k)
            q[k] -= shape[j] * f.x[j][k];
    return face_newton::norm(q);
}

} // namespace

double rebar_tri_face_project(const double* coordinates, const double* p, const double* normals,
                              const std::int32_t* nodes, std::int32_t kind, double* a, double& g,
                              double* shape) {
    // Kinds other than 3 and 5 are treated as the plain three-node triangle.
    const int count = kind == 3 ? 6 : (kind == 5 ? 10 : 3);
    const std::int32_t shape_kind = count == 3 ? 1 : kind;
    Nodes f;
    face_newton::copy(f, coordinates, nodes, count);
    // The corners' normal, for nodes without a nodal normal.
    double n0[3], e2[3], e3[3];
    face_newton::sub(f.x[2], f.x[1], e2);
    face_newton::sub(f.x[0], f.x[2], e3);
    vec_cross(e2, e3, n0);
    face_newton::unit(n0);
    double nn[kFaceNodesMax][3];
    gather_normals(normals, nodes, count, n0, nn);
    RebarOffset offset{nn, count, nullptr, false};
    face_newton::TriFoot foot{};
    constexpr double kNoDamping[3] = {1.0, 1.0, 1.0};
    const face_newton::TriEnd end =
        face_newton::tri_iterate(f, p, shape_kind, kNoDamping, true, shape, offset, foot, 100);
    // No foot exists on a face without area; the coordinates are set to the centroid so that the
    // caller doesn't read undefined values.
    if (end == face_newton::TriEnd::kNoArea) {
        a[0] = a[1] = a[2] = 1.0 / 3.0;
        g = kFailed;
        return kFailed;
    }
    for (int k = 0; k < 3; ++k)
        a[k] = foot.l[k];
    if (end == face_newton::TriEnd::kRejected) {
        // Too far off for the iteration: the flat estimate and a distance that grows with how
        // far the foot lies beyond the corners.
        double dn[20];
        tri_face_shape(shape, dn, a, shape_kind);
        g = foot.d;
        const double hmax = std::max({foot.h[0], foot.h[1], foot.h[2]});
        const double top = std::max({a[0], a[1], a[2]}), low = std::min({a[0], a[1], a[2]});
        // The overshoot is the largest excess of a coordinate above 1 or below 0, times the
        // largest height. With a = (1.3, -0.2, -0.1), a height of 10 and g = 4, e is max(3, 2, 0)
        // = 3 and the distance is 5.
        const double e = std::max({(top - 1.0) * hmax, -low * hmax, 0.0});
        return std::sqrt(e * e + g * g);
    }
    // The turned flag is checked even after convergence, because a foot found on a folded offset
    // face is not usable.
    if (end != face_newton::TriEnd::kConverged || offset.turned) {
        g = kFailed;
        return kFailed;
    }
    g = foot.d;
    return foot_distance(f, shape, p);
}

double rebar_quad_face_project(const double* coordinates, const double* p, const double* normals,
                               const std::int32_t* nodes, std::int32_t kind,
                               const double* face_normal, std::int32_t use_face_normal, double* a,
                               double& g, double* shape) {
    const int count = kind == 4 ? 9 : (kind == 6 ? 16 : 4);
    const std::int32_t shape_kind = count == 4 ? 2 : kind;
    Nodes f;
    face_newton::copy(f, coordinates, nodes, count);
    a[0] = a[1] = a[2] = 0.0;
    double d = 0.0, dn[32], r[3], t1[3], t2[3], n[3] = {0.0, 0.0, 0.0};
    // Zero distance along a zero normal: the face is not moved off before the tangents at its
    // centre are taken.
    face_newton::shift(f, 0.0, n);
    quad_face_shape(shape, dn, a, shape_kind);
    face_newton::tangents(f, dn, 16, t1, t2);
    vec_cross(t1, t2, n);
    face_newton::unit(n);
    double nn[kFaceNodesMax][3];
    // The centre normal stands in for missing nodal normals, is the reference for the turning
    // check, and is also the starting direction of the iteration.
    gather_normals(normals, nodes, count, n, nn);
    const bool imposed = use_face_normal != 0 && face_normal != nullptr;
    RebarOffset offset{nn, count, imposed ? face_normal : nullptr, true};
    offset.start(n);
    face_newton::residual(f, shape, p, r);
    // Always the full 50 steps: no tolerance ends it early, and every long step is cut to 0.5.
    const face_newton::QuadSteps steps{0.5, 0.5, 1 << 30, 2.5, 50};
    face_newton::quad_iterate(f, p, shape_kind, -1.0, 0.0, false, steps, a, d, n, shape, dn, r,
                              offset);
    // The face itself spans -1 to 1 in both coordinates, so a foot well past the edge still passes
    // here; rebar_contact narrows this to 2.0 before it applies a force.
    if (std::abs(a[0]) > 2.5 || std::abs(a[1]) > 2.5 || offset.turned) {
        g = kFailed;
        return kFailed;
    }
    g = d;
    return foot_distance(f, shape, p);
}

double rebar_face_project(const double* coordinates, const double* p, const double* normals,
                          const std::int32_t* nodes, std::int32_t kind, double* a, double& g,
                          double* shape) {
    // Kinds outside 1 to 6 go to the quad routine as four-node faces, which agrees with the node
    // count rebar_contact takes for them.
    if (kind == 1 || kind == 3 || kind == 5)
        return rebar_tri_face_project(coordinates, p, normals, nodes, kind, a, g, shape);
    return rebar_quad_face_project(coordinates, p, normals, nodes, kind, nullptr, 0, a, g, shape);
}

void rebar_contact() {
    if (rebar_contact_switch != 1 || element_counts.rebar <= 0 || rebar_node_count <= 0 ||
        face_total <= 0)
        return;
    timer_start_(kTimerContactSetup);
    db_room_at_least(ip_node_cforce, 3 * std::int64_t{node_total});
    // The grid arrays share the pool: pointers are taken after it is built.
    if (!grid.built || mesh_changed != 0 || cycle_counter % 3 == 0) grid_build();
    double* cf = ptr(ip_node_cforce);
    // Forces are added up below, so the whole array has to start at zero each time.
    std::fill(cf, cf + 3 * std::int64_t{node_total}, 0.0);
    std::int32_t* id = ptr(ip_rebar_cont_idata) - 1;
    double* rd = ptr(ip_rebar_cont_rdata) - 1;
    // Only the totals are cleared; the grid's origin and cell size lie further up in the same
    // array and must survive cycles without a rebuild.
    for (int k = 1; k <= 10; ++k)
        rd[k] = 0.0;

    const double* x = ptr(ip_node_coord);
    const double* x_old =
        room(ip_node_old_coord) >= 3 * std::int64_t{node_total} ? ptr(ip_node_old_coord) : x;
    const double* v = ptr(ip_node_velo);
    const double* mass = ptr(ip_node_mass);
    const std::int32_t* ext = ptr(ip_node_ext);
    const std::int32_t* free_flag = room(ip_node_free) >= node_total ? ptr(ip_node_free) : nullptr;
    const std::int32_t* type2 = room(ip_node_type2) >= node_total ? ptr(ip_node_type2) : nullptr;
    const double* normals =
        room(ip_node_norm) >= 3 * std::int64_t{node_total} ? ptr(ip_node_norm) : nullptr;
    double vmax2 = 0.0;
    for (std::int32_t n = 0; n < node_total; ++n) {
        // Only external nodes that are not flagged free set the speed bound; one very fast flagged
        // node would otherwise use up every clearance at once.
        if (ext[n] != 1 || (free_flag && free_flag[n] == 1)) continue;
        vmax2 = std::max(vmax2, dot(v + 3 * n, v + 3 * n));
    }
    // Two nodes meeting head-on close their gap at twice the top speed, and the remaining tenth is
    // margin. At a top speed of 100 and a step of 0.001, each cycle takes 0.22 off a clearance, so
    // a clearance of 1.0 lasts four cycles and the node is searched in the fifth.
    const double speed = 2.2 * std::sqrt(vmax2);
    const double dt = time_data[kTimeStep];
    const double ahead = 10.0 * time_data[kPreviousStep];

    const std::int32_t* cells = id + 41;
    const std::int32_t* start = ptr(ip_rebar_cont_pbuk);
    const std::int32_t* buk = ptr(ip_rebar_cont_buk);
    const std::int32_t* ind = ptr(ip_rebar_inode) - 1;
    double* rnd = ptr(ip_rebar_rnode) - 1;
    // The clearances in their own line: at rest most nodes stop there.
    RebarNodeLines& lines = rebar_node_lines();
    lines.dirty = true;
    double* clear = lines.clearance.data(); // node r at r - 1
    // Stays 0 when no node is in contact; otherwise it gets the user number of the deepest one.
    id[1] = 0;
    double largest = 0.0;
    for (std::int32_t r = 1; r <= rebar_node_count; ++r) {
        double* rn = rnd + (r - 1) * kW;
        const double clearance = clear[r - 1] - dt * speed;
        // A node skipped here had no contact when last searched, because a penetration leaves its
        // clearance at zero. Its stored penetration is therefore already zero.
        if (clearance > 0.0) {
            clear[r - 1] = clearance;
            continue;
        }
        const double radius = rn[30];
        // rebar_forces sets the radius from the trusses still carrying load, so a node whose
        // trusses have all failed drops out here.
        if (radius == 0.0) continue;
        const double previous = rn[31], kp = rn[32];
        rn[31] = 0.0;
        // On first touch the stiffness is free; while contact lasts it is capped by the previous
        // one. It can then fall but not rise, even if the step shrinks.
        const double cap = previous == 0.0 || kp == 0.0 ? 1.0e20 : kp;
        const std::int32_t node = ind[(r - 1) * kW + 2];
        const std::int32_t own = ind[(r - 1) * kW + 8];
        const double* xr = x + 3 * std::int64_t{node - 1};
        const double* vr = v + 3 * std::int64_t{node - 1};
        const double* xr_old = x_old + 3 * std::int64_t{node - 1};
        std::int32_t from[3], to[3];
        for (int d = 0; d < 3; ++d) {
            // The box covers the node's path over ten previous steps plus 1.1 radii on each side.
            // That extra tenth of a radius is what allows the starting value of room_left below.
            const double lo = xr[d] + std::min(vr[d], 0.0) * ahead - 1.1 * radius;
            const double hi = xr[d] + std::max(vr[d], 0.0) * ahead + 1.1 * radius;
            auto cell = [&](double b) {
                // Cells count from 1. With origin 0 and size 2, a bound of 5 gives floor(2.5) + 1
                // = 3. Clamping comes before the conversion, so a bound far outside the grid can't
                // overflow the integer.
                const double c = std::floor((b - rd[41 + d]) / rd[44 + d]) + 1.0;
                return static_cast<std::int32_t>(std::clamp(c, 1.0, double(cells[d])));
            };
            from[d] = cell(lo);
            to[d] = cell(hi);
        }
        // Faces outside the search box go unseen, so no more than 0.1 radius of clearance may be
        // claimed. A best of zero means that only negative gaps, that is penetrations, can win.
        double room_left = 0.1 * radius, best = 0.0;
        std::int32_t best_nodes[kFaceNodesMax] = {}, best_count = 0;
        double best_sv[kFaceNodesMax] = {}, best_n[3] = {};
        for (std::int32_t i = from[0]; i <= to[0]; ++i)
            for (std::int32_t j = from[1]; j <= to[1]; ++j)
                for (std::int32_t k = from[2]; k <= to[2]; ++k) {
                    // The first direction runs fastest. In a grid of 4 by 3 cells per layer, i =
                    // 2, j = 3, k = 2 gives (1 * 3 + 2) * 4 + 2 = 22. A face met again in another
                    // cell changes nothing, since the comparisons below keep the same minimum.
                    const std::int32_t c = ((k - 1) * cells[1] + (j - 1)) * cells[0] + i;
                    for (std::int32_t e = start[c - 1]; e < start[c]; ++e) {
                        const std::int32_t f = buk[e - 1];
                        std::int32_t element = 0, type = 0;
                        face_owner(f, element, type);
                        // Faces of the node's own part word are passed over, which lets a bar sit
                        // inside the solid it belongs to.
                        if (element_part(element, type) == own) continue;
                        // The node order of the face as stored: a turned face gives the same
                        // foot and shape values, only g changes sign, and g is not used here.
                        std::int32_t fn[kFaceNodesMax];
                        face_shape_nodes(f, fn);
                        const std::int32_t kind = face_kind(f);
                        const std::int32_t count =
                            kFaceKindNodes[kind >= 1 && kind <= 6 ? kind : 2];
                        double a[3], sv[kFaceNodesMax], g = 0.0;
                        const double dist = rebar_face_project(x, xr, normals, fn, kind, a, g, sv);
                        if (dist >= 1.0e10) continue;
                        // nv becomes the vector from the foot to the node, and rel the node's
                        // displacement since the old coordinates minus that of the foot.
                        double nv[3],
                            rel[3] = {xr[0] - xr_old[0], xr[1] - xr_old[1], xr[2] - xr_old[2]};
                        for (int d = 0; d < 3; ++d)
                            nv[d] = xr[d];
                        for (std::int32_t q = 0; q < count; ++q)
                            for (int d = 0; d < 3; ++d) {
                                const std::int64_t m = 3 * std::int64_t{fn[q] - 1} + d;
                                nv[d] -= sv[q] * x[m];
                                rel[d] -= sv[q] * (x[m] - x_old[m]);
                            }
                        const double len = norm(nv);
                        // A node exactly on the foot has no direction to be pushed in; written
                        // this way the test also drops a NaN.
                        if (!(len > 0.0)) continue;
                        for (double& c2 : nv)
                            c2 /= len;
                        double fnorm[3];
                        face_normal(f, fnorm);
                        // The node must lie on the outward side, within about 45 degrees of the
                        // normal. A node whose centre is already behind the face is ignored and
                        // not pushed further in.
                        if (dot(nv, fnorm) < 0.707) continue;
                        const double gap = len - radius;
                        // Done before the remaining tests, so a close face that is then refused
                        // still keeps the node under watch. With radius 5, a distance of 5.3
                        // leaves 0.3, and 4.2 gives a gap of -0.8.
                        room_left = std::min(room_left, gap);
                        const double moved = norm(rel);
                        const bool inside = kind % 2 == 1
                                                ? std::min({a[0], a[1], a[2]}) > -1.0
                                                : std::abs(a[0]) <= 2.0 && std::abs(a[1]) <= 2.0;
                        // The penetration may not have changed by more than the relative motion
                        // explains. With previous 0.2, gap -0.25 and motion 0.1, the change of
                        // 0.05 is below 0.11 and the face is taken; a gap of -0.5 with no previous
                        // contact is refused, as the node did not get there by moving in.
                        if (gap < best && gap > -radius &&
                            std::abs(std::abs(gap) - previous) < 1.1 * moved && inside) {
                            best = gap;
                            best_count = count;
                            for (std::int32_t q = 0; q < count; ++q) {
                                best_nodes[q] = fn[q];
                                best_sv[q] = sv[q];
                            }
                            for (int d = 0; d < 3; ++d)
                                best_n[d] = nv[d];
                        }
                    }
                }
        if (best_count > 0) {
            if (std::abs(best) > largest) {
                largest = std::abs(best);
                id[1] = node_i2u(node);
            }
            double m = mass[node - 1];
            double vrel[3] = {vr[0], vr[1], vr[2]};
            for (std::int32_t q = 0; q < best_count; ++q) {
                const std::int32_t fnode = best_nodes[q];
                // The lightest node involved sets the stiffness, because it is the one a stiff
                // penalty would throw off first.
                m = std::min(m, mass[fnode - 1] * mass_factor(type2 ? type2[fnode - 1] : 1));
                for (int d = 0; d < 3; ++d)
                    vrel[d] -= best_sv[q] * v[3 * std::int64_t{fnode - 1} + d];
            }
            const double vn = dot(vrel, best_n);
            const double step = std::max(dt, 1.0e-20);
            // Tied to mass over step squared, so the push stays a fraction of what moves that mass
            // across the gap in one step. With m = 2 and a step of 0.01 it is 2000.
            const double k = std::min(cap, 0.1 * m / (step * step));
            // Penetration is negative and so is vn on approach, so approaching adds to the push
            // and separating reduces it.
            const double scale = k * (best + 0.01 * dt * vn);
            double fv[3];
            for (int d = 0; d < 3; ++d)
                fv[d] = scale * best_n[d];
            for (int d = 0; d < 3; ++d)
                rd[1 + d] += fv[d];
            rd[4] = largest;
            rd[5] += 0.5 * std::abs(best) * norm(fv);
            rn[31] = std::abs(best);
            rn[32] = k;
            // With best = -0.02, k = 100 and vn = 0 the scale is -2, so the minus sign moves the
            // node outward with a force of 2. The face nodes take the opposite force, shared by
            // shape values.
            for (int d = 0; d < 3; ++d)
                cf[3 * std::int64_t{node - 1} + d] -= fv[d];
            for (std::int32_t q = 0; q < best_count; ++q)
                for (int d = 0; d < 3; ++d)
                    cf[3 * std::int64_t{best_nodes[q] - 1} + d] += best_sv[q] * fv[d];
        }
        // A penetration is stored as zero, which sends the node through the full search again next
        // cycle.
        clear[r - 1] = std::max(room_left, 0.0);
    }
    timer_stop_(kTimerContactSetup);
}

// Called by rebar_run_reset. Dropping the built flag makes the next contact pass build its grid
// before reading it, whatever the cycle number.
void rebar_contact_reset() {
    grid = ContactGrid{};
}

} // namespace tervane
