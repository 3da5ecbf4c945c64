/*
 * Fires a square bundle of w by w parallel shot lines through the model for each pair of
 * horizontal and vertical angles and rates each line by critical thickness over the equivalent
 * armour it met before the protected volume. The entry function at the end resolves curves and
 * table rows into one Assessment, maps armour and protected parts onto a regular cell grid, and
 * only then runs the analysis loop. That loop gives each line a fresh Walk, whose running totals
 * one of two stepping routines advances: a single-point walk, or a ring walk once a material row
 * has an extent above zero. Layer records, damage, hit points and a table line per frame come out
 * of it. Input errors end the run, so later steps rely on resolved indices.
 */
#include "vaa/vaa_cpu_assessment.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/progress.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "core/vector_tensor.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/tables.hpp"
#include "model/user_exports.hpp"
#include "vaa/vaa_commands.hpp"
#include "vaa/vaa_cpu_sampling.hpp"
#include "vaa/vaa_grid.hpp"
#include "vaa/vaa_setup.hpp"
#include "vaa/vaa_trajectory.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <new>
#include <string>

namespace tervane {

namespace {

constexpr double kRadian = 0.017453292519943295;
constexpr double kDegree = 57.29577951308232;
// Angle in radians between neighbouring outer probes, 22.05 degrees. Probe 2 sits at 22.05 degrees
// and probe 16 at 15 * 22.05 = 330.75 degrees, so no two of them coincide.
constexpr double kProbeTurn = 0.38484510006474965;
constexpr double kTwoPi = 6.283185307179586;
constexpr std::int32_t kProbes = 16;
constexpr std::int32_t kMaxLayers = 1000;
constexpr std::int32_t kTableCommand = 145;
constexpr std::int32_t kInvalidPart = 1;
constexpr std::int32_t kInvalidMaterial = 3;
constexpr std::int32_t kInvalidCurve = 10;
constexpr std::int32_t kAllocationFailed = 286;
// Number of corner nodes by solid element type 1 to 9; entry 0 only makes the type usable as the
// index.
constexpr std::int32_t kCorners[10] = {0, 4, 8, 4, 8, 4, 8, 6, 6, 6};

// Does not return, so callers may use the looked-up index after it without another test. Line and
// field locate the bad value in the input, and value is the id the user typed.
[[noreturn]] void stop_with(std::int32_t keyword, std::int32_t instance, std::int32_t line,
                            std::int32_t field, std::int32_t number, std::int32_t value) {
    msg_error_entity(keyword, instance, line, field, number, 1, value, 0, 0);
    program_exit_(1);
}

// Sizes a work array and turns running out of memory into the run's own error message and exit,
// instead of an exception leaving the assessment.
template <class T> void allocate(std::vector<T>& v, std::size_t n, T value) {
    try {
        v.assign(n, value);
    } catch (const std::bad_alloc&) {
        msg_error(kVaaKeyword, 1, vaa_record.title_flag() + 1, 1, kAllocationFailed, 1);
        program_exit_(1);
    }
}

// Ids arrive as reals from the table and the command. A value of magnitude 2.0e9 or more, or a
// NaN, fails the comparison and becomes 0 rather than overflowing the cast.
std::int32_t rounded(double v) {
    const double r = std::round(v);
    return std::fabs(r) < 2.0e9 ? static_cast<std::int32_t>(r) : 0;
}

// A curve id of the command turned into its index; an unknown one stops the run.
std::int32_t command_curve(std::int32_t id, std::int32_t line, std::int32_t field) {
    // Id 0 is allowed and means no curve; the 0 returned is what the walk tests before it
    // evaluates a curve.
    if (id == 0) return 0;
    const std::int32_t n = curve_index(id, 0);
    if (n == 0) stop_with(kVaaKeyword, 1, line, field, kInvalidCurve, id);
    return n;
}

double dot3(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// While the walk runs, thick and lof hold totals since the start of the line, not the layer's own
// share; finish_layers converts them. The angle is in degrees, and mat and pid are user ids.
struct Layer {
    std::int32_t mat = 0, pid = 0;
    double lof = 0.0, thick = 0.0, angle = 0.0;
};

// Everything the shot lines of the assessment share.
struct Assessment {
    // Grid and stepping.
    double lo[3] = {}, hi[3] = {}, cell[3] = {};
    // Cells per axis, kept in 64 bits so that index products are formed without 32-bit overflow.
    std::int64_t n[3] = {1, 1, 1};
    double diag = 0.0, centre[3] = {}, radius = 0.0, thickness = 0.0;
    std::int64_t steps = 1;
    // h is the step length along the line, spacing the distance that sets how many rings are
    // sampled, probe the radius of the outer probes.
    double h = 0.0, spacing = 0.0, probe = 0.0, mode = 0.0;
    std::int32_t w = 1, nh = 0, nv = 0;
    bool rings = false;
    // Curves (indices, 0 none).
    std::int32_t gap_distance = 0, gap_armour = 0, gap_angle = 0, first_layer = 0;
    // One block of kVaaCpuRowWords floats per internal material: 0 equivalence factor, 1 sampling
    // extent, 2 coverage factor, 3 weight of points in another fragment, 4 damage sensitivity, 5
    // angle curve index, 6 skin distance.
    std::vector<float> rows;
    std::vector<std::int32_t> fragment_of;
    bool have_faces = false;
    VaaCpuFaceBuckets faces;
    // Cell arrays.
    const std::int32_t* cell_data = nullptr;
    // Two floats per cell: the filled fraction, then the equivalence factor.
    const float* cell_rha = nullptr;
    const std::int32_t* cell_target = nullptr;

    // Rows are found by internal material from 1. A material outside the table gets a row of
    // zeros, so callers can read a field without checking m first.
    const float* row(std::int32_t m) const {
        static const float kNone[kVaaCpuRowWords] = {};
        return m >= 1 && static_cast<std::size_t>(m) * kVaaCpuRowWords <= rows.size()
                   ? rows.data() + kVaaCpuRowWords * static_cast<std::size_t>(m - 1)
                   : kNone;
    }
    // The map is indexed by user element id, hence the conversion; an id outside it gives fragment
    // 0. Fragments matter because a change of fragment opens a new layer even within one material.
    std::int32_t fragment(std::int32_t e, std::int32_t t) const {
        const std::int32_t u = element_i2u_(e, t);
        return u >= 1 && static_cast<std::size_t>(u) <= fragment_of.size()
                   ? fragment_of[static_cast<std::size_t>(u - 1)]
                   : 0;
    }
    // Cell of x from 1, 0 outside the domain box or the grid.
    std::int64_t cell_of(const double* x) const {
        std::int64_t idx[3];
        for (std::int32_t a = 0; a < 3; ++a) {
            // The negated form also turns away a NaN coordinate.
            if (!(x[a] >= lo[a] && x[a] <= hi[a])) return 0;
            const double f = std::floor((x[a] - lo[a]) / cell[a]);
            // A point exactly on the upper face passes the box test but its floor equals n, so it
            // is turned away here before it can index past the grid.
            if (f < 0.0 || f >= static_cast<double>(n[a])) return 0;
            idx[a] = static_cast<std::int64_t>(f);
        }
        // The x index runs fastest. With n = {10, 5, 4} and idx = {2, 3, 1} the cell is 2 + 10 *
        // (3 + 5 * 1) + 1 = 83. Adding 1 keeps 0 free for outside, so users of the cell arrays
        // subtract it again.
        return idx[0] + n[0] * (idx[1] + n[1] * idx[2]) + 1;
    }
    // The skin test: armour within the skin distance of its part's faces does not count.
    bool beyond_skin(std::int32_t e, std::int32_t t, const double* x, double skin) const {
        // Without a skin distance, or when no buckets were built, all armour counts.
        if (!(skin > 0.0) || !have_faces) return true;
        std::int64_t idx[3];
        for (std::int32_t a = 0; a < 3; ++a) {
            const double f = std::floor((x[a] - lo[a]) / faces.size[a]);
            // The bucket grid has its own cell size, and the clamp puts points on or past its
            // border into the outermost bucket, so the index below stays in range.
            idx[a] = static_cast<std::int64_t>(std::clamp(f, 0.0, double(faces.m[a] - 1)));
        }
        const std::int64_t c = idx[0] + faces.m[0] * (idx[1] + std::int64_t{faces.m[1]} * idx[2]);
        const std::int32_t part = element_part(e, t);
        const double* centres = ptr(ip_face_center);
        const double* normals = ptr(ip_face_norm);
        double nearest = 1.0e20;
        // The bucket's entries run from ptr[c] up to ptr[c + 1], counted from 1, and each is a
        // pair of face and part. Faces of other parts are skipped, so a neighbouring plate cannot
        // hide this one's skin.
        for (std::int32_t q = faces.ptr[static_cast<std::size_t>(c)];
             q < faces.ptr[static_cast<std::size_t>(c + 1)]; ++q) {
            const std::size_t at2 = 2 * static_cast<std::size_t>(q - 1);
            if (faces.pairs[at2 + 1] != part) continue;
            const std::int64_t f = faces.pairs[at2] - 1;
            const double rel[3] = {centres[3 * f] - x[0], centres[3 * f + 1] - x[1],
                                   centres[3 * f + 2] - x[2]};
            const double dist = dot3(rel, normals + 3 * f);
            // Only faces whose centre lies ahead of the point along the face normal count. The
            // distance is measured along that normal, so it is the distance to the face's plane,
            // not to its centre. With no such face nearest stays 1.0e20 and the armour counts.
            if (dist > 0.0) nearest = std::min(nearest, dist);
        }
        return nearest > skin;
    }
    // The equivalence factor lowered by the damage at the element's nearest integration point.
    static double damaged(std::int32_t e, std::int32_t t, double sensitivity, const double* x,
                          double w) {
        // Without sensitivity, or for a type outside the solids 1 to 9, the factor passes through
        // unchanged and the search over integration points is saved.
        if (sensitivity == 0.0 || t < 1 || t > 9) return w;
        double best = 1.0e300;
        std::int32_t nearest = 0;
        for (std::int32_t q = 1; q <= element_point_count(t); ++q) {
            double p[3];
            ip_coord_(e, t, q, p);
            const double d = (p[0] - x[0]) * (p[0] - x[0]) + (p[1] - x[1]) * (p[1] - x[1]) +
                             (p[2] - x[2]) * (p[2] - x[2]);
            if (d < best) {
                best = d;
                nearest = q;
            }
        }
        if (nearest == 0) return w;
        // Clamped at zero so that heavy damage cannot make armour count negative. With sensitivity
        // 1.5, damage 0.4 leaves 0.4 of w, and damage 0.8 would give -0.2 and leaves 0.
        return std::max(0.0, 1.0 - ip_damage(e, t, nearest) * sensitivity) * w;
    }
};

// A ring step's record from the probe walk.
struct StepRecord {
    // probe is 0 when no probe met armour at the step; the second pass of the ring walk takes that
    // as an empty step.
    std::int32_t probe = 0, fragment = 0, element = 0, type = 0, material = 0;
    std::int64_t cell = 0;
    double extent = 0.0, coverage = 0.0;
};

// One shot line.
struct Walk {
    const Assessment& a;
    const double* d;
    // S is the equivalent thickness so far, lf the line-of-sight length through armour, g the
    // length of the open air gap, G the gap factor and Q the obliquity factor. G and Q start at 1,
    // so without curves they change nothing.
    double S = 0.0, lf = 0.0, g = 0.0, G = 1.0, Q = 1.0;
    double h_dist = 1.0, h_arm = 1.0, h_ang = 1.0;
    std::int32_t mat = 0, frag = 0, angle_curve = 0;
    std::int32_t count = 0;
    // The pool belongs to the caller and is reused for the next line, so a Walk's records must be
    // copied out before another Walk starts.
    std::vector<Layer>& layers;
    double entry[3] = {};
    bool armour_met = false, reached = false;

    Walk(const Assessment& as, const double* dir, std::vector<Layer>& pool)
        : a(as), d(dir), layers(pool) {}

    // Closes an air gap when armour is met again. G then applies to the armour behind it until the
    // next gap. The armour curve is read at the share of the critical thickness already passed, so
    // this must run before the new armour adds to S.
    void gap_consumed() {
        if (a.gap_distance != 0 || a.gap_armour != 0) {
            if (a.gap_distance != 0) h_dist = curve_value(a.gap_distance, g);
            if (a.gap_armour != 0) h_arm = curve_value(a.gap_armour, S / a.thickness);
            // The curves give an addition to 1, not a plain factor: h_dist 0.5, h_arm 0.4 and
            // h_ang 1 make G = 1.2. With neither the distance nor the armour curve, G stays as it
            // was.
            G = h_arm * h_dist * h_ang + 1.0;
        }
        g = 0.0;
    }

    // The entry face of a new layer: the element's external faces, else its neighbours'.
    double entry_cosine(std::int32_t e, std::int32_t t, const double* x, bool single) const {
        double best = 1.0e20, best_cos = 0.0;
        bool taken = false;
        const double* normals = ptr(ip_face_norm);
        const auto search = [&](std::int32_t ee, std::int32_t tt) {
            std::int32_t f[6], nf = 0;
            element_faces(ee, tt, f, nf);
            for (std::int32_t j = 0; j < nf; ++j) {
                if (f[j] <= 0 || at(ip_face_ext, f[j]) != 1) continue;
                double xi[3], df = 0.0, outside = 0.0;
                face_project_point(x, f[j], xi, df, outside, 0);
                const double c = std::fabs(dot3(normals + 3 * std::int64_t{f[j] - 1}, d));
                // In the single-point walk a face nearer by more than a step wins outright, and
                // within a step the one met more squarely wins. With h = 1 and a best face at 5
                // with cosine 0.3, a face at 5.5 with cosine 0.9 replaces it, and so does one at
                // 3.5 whatever its cosine. The ring walk asks for a larger cosine in either case.
                const bool take = single ? (df < best - a.h || (df < best + a.h && c > best_cos))
                                         : (df < best + a.h && c > best_cos);
                if (take) {
                    best = df;
                    best_cos = c;
                    taken = true;
                }
            }
        };
        search(e, t);
        // An element inside a part may have no external face, so its neighbours are tried. The
        // result -1 means that these had none either, and begin_layer then uses angle 0 and Q = 1.
        if (!taken) {
            std::int32_t list[2 * kNeighborListBound], nl = 0;
            element_neighbor_list_(e, t, list, nl);
            for (std::int32_t j = 0; j < nl; ++j)
                search(list[2 * j], list[2 * j + 1]);
        }
        return taken ? best_cos : -1.0;
    }

    // Writes the totals up to now into a record. It has to run before S or lf grow with the next
    // layer, else that layer's share would land in this record.
    void store_totals(std::int32_t slot) {
        layers[static_cast<std::size_t>(slot)].thick = S;
        layers[static_cast<std::size_t>(slot)].lof = lf;
    }

    // A new layer of material m and fragment fr in the part of element (pe, pt); its entry face
    // is searched from element (e, t).
    void begin_layer(std::int32_t m, std::int32_t fr, std::int32_t pe, std::int32_t pt,
                     std::int32_t e, std::int32_t t, const double* x, bool single) {
        // The first layer's thickness is corrected once, as the second layer opens, because only
        // then is its full length lf known. It must precede store_totals so that the first record
        // holds the corrected value.
        if (count == 1 && a.first_layer != 0) S *= curve_value(a.first_layer, lf);
        std::int32_t slot = 0;
        if (count < kMaxLayers) {
            if (count > 0) store_totals(count - 1);
            slot = count++;
        } else {
            // Past the last record the one before absorbs the layers in between.
            store_totals(kMaxLayers - 2);
            // When layer 1001 begins, record 999 receives the totals up to the end of layer 1000
            // and record 1000 is reused. The sum over the records therefore still equals the whole
            // line.
            slot = kMaxLayers - 1;
        }
        Layer& l = layers[static_cast<std::size_t>(slot)];
        l = Layer{};
        l.mat = mat_i2u(m);
        l.pid = part_i2u(element_part(pe, pt));
        mat = m;
        frag = fr;
        // The index is kept as a float in the row, which is exact up to 2^24.
        angle_curve = static_cast<std::int32_t>(a.row(m)[5]);
        Q = 1.0;
        const double c = entry_cosine(e, t, x, single);
        // Rounding can lift the cosine slightly above 1, where acos would give a NaN.
        const double angle = c >= 0.0 ? std::acos(std::min(c, 1.0)) * kDegree : 0.0;
        l.angle = angle;
        // The cosine turns line-of-sight length into thickness normal to the face, and the curve
        // value corrects for obliquity. At 60 degrees with curve value 0.8, Q = 0.5 / 0.8 = 0.625.
        // The floor of 0.001 prevents a division by zero.
        if (c >= 0.0 && angle_curve != 0) Q = c / std::max(curve_value(angle_curve, angle), 0.001);
        if (a.gap_angle != 0) h_ang = curve_value(a.gap_angle, angle);
    }

    // The stored totals become per-layer values.
    void finish_layers() {
        if (count > 0) store_totals(count - 1);
        // Runs from the last record to the first, since each subtraction needs the preceding
        // record still as a total. Totals 10, 25, 45 become 10, 15, 20.
        for (std::int32_t k = count - 1; k >= 1; --k) {
            Layer& l = layers[static_cast<std::size_t>(k)];
            l.thick -= layers[static_cast<std::size_t>(k - 1)].thick;
            l.lof -= layers[static_cast<std::size_t>(k - 1)].lof;
        }
    }

    // The entry point is the first armour point only; later calls on the same line change nothing.
    void set_entry(const double* x) {
        if (armour_met) return;
        armour_met = true;
        std::copy_n(x, 3, entry);
    }
};

struct StepGeometry {
    double p1[3];
    const double* d;
    double h;
    // Steps run from p1 against d, so a larger k lies further along the shot and the order of k is
    // the order in which armour is met.
    void point(std::int64_t k, double* x) const {
        for (std::int32_t c = 0; c < 3; ++c)
            x[c] = p1[c] - static_cast<double>(k) * h * d[c];
    }
};

// Seeds the result with the element recorded for the cell, then lets the exact point test settle
// it. The cell c must not be 0.
VaaCpuLocated locate(const Assessment& a, const double* x, std::int64_t c) {
    VaaCpuLocated l;
    l.id = a.cell_data[2 * (c - 1)];
    l.type = a.cell_data[2 * (c - 1) + 1];
    vaa_cpu_point_locate(x, c, a.mode, l);
    return l;
}

// Samples the line's own points and adds one step of armour for each point inside a counted
// element. It stops at the first protected point, so armour behind the target never counts. A line
// that misses the target keeps its layers but is not marked as reached.
void single_point_walk(const Assessment& a, Walk& wk, const StepGeometry& sg) {
    bool in_armour = false, in_gap = false;
    double x[3];
    for (std::int64_t k = 1; k <= a.steps; ++k) {
        sg.point(k, x);
        const std::int64_t c = a.cell_of(x);
        if (c == 0) continue;
        const VaaCpuLocated l = locate(a, x, c);
        bool armour = l.hit != 0.0 && l.id > 0;
        std::int32_t m = 0;
        if (armour) {
            m = element_mat(l.id, l.type);
            // Armour within the skin is treated as empty space from here on, so it also lengthens
            // an open air gap.
            armour = a.beyond_skin(l.id, l.type, x, a.row(m)[6]);
        }
        if (!armour) {
            if (l.hit == 0.0 && l.protected_hit) {
                // With no armour in front, the point where the target itself is met becomes the
                // hit point.
                if (!wk.armour_met) std::copy_n(x, 3, wk.entry);
                wk.reached = true;
                return;
            }
            // Leaving armour starts the gap at one step, and further empty points lengthen it.
            // Empty space in front of the first plate sets neither flag and so is not an air gap.
            if (in_armour) {
                wk.g = a.h;
                in_armour = false;
                in_gap = true;
            } else if (in_gap) {
                wk.g += a.h;
            }
            continue;
        }
        const std::int32_t fr = a.fragment(l.id, l.type);
        wk.set_entry(x);
        // A gap ends the layer even if the same material follows. gap_consumed goes first: it uses
        // h_ang as the previous begin_layer left it, and begin_layer then replaces that value.
        if (wk.g > 0.0) {
            wk.gap_consumed();
            wk.begin_layer(m, fr, l.id, l.type, l.id, l.type, x, true);
        } else if (m != wk.mat || fr != wk.frag) {
            wk.begin_layer(m, fr, l.id, l.type, l.id, l.type, x, true);
        }
        in_armour = true;
        in_gap = false;
        double w = l.rha;
        // Shell points keep their factor as located; the damage reduction applies to solids alone.
        if (l.type != kShellList) w = Assessment::damaged(l.id, l.type, a.row(m)[4], x, w);
        wk.S += a.h * wk.G * w * wk.Q;
        wk.lf += a.h;
    }
}

// Works in two passes. The first looks for the target along the centre line and notes for each
// step the first probe that meets armour; the second averages armour over rings of points around
// each noted step. A line that never meets the target returns between the two, with no layers and
// S = 0.
void ring_walk(const Assessment& a, Walk& wk, const StepGeometry& sg, const double* u,
               const double* v, std::vector<StepRecord>& records,
               std::vector<VaaCpuRingPoint>& ring) {
    // The records are shared by all lines, and the first pass stops at the target, so old entries
    // beyond it would otherwise be counted as armour of this line.
    std::fill(records.begin(), records.end(), StepRecord{});
    double x[3], p[3];
    std::int64_t target_step = 0;
    for (std::int64_t k = 1; k <= a.steps && target_step == 0; ++k) {
        sg.point(k, p);
        for (std::int32_t q = 1; q <= kProbes; ++q) {
            if (q == 1) {
                std::copy_n(p, 3, x);
            } else {
                const double ang = (q - 1) * kProbeTurn;
                for (std::int32_t c = 0; c < 3; ++c)
                    x[c] = p[c] + a.probe * (std::cos(ang) * u[c] + std::sin(ang) * v[c]);
            }
            const std::int64_t c = a.cell_of(x);
            if (c == 0) continue;
            std::int32_t e = a.cell_data[2 * (c - 1)], t = a.cell_data[2 * (c - 1) + 1];
            // Only the centre probe can find the target. The outer probes look for armour that the
            // line passes close by.
            if (q == 1 && a.cell_target[c - 1] == 1) {
                const VaaCpuLocated l = locate(a, x, c);
                if (l.protected_hit) target_step = k;
                e = l.id;
                t = l.type;
            }
            if (e <= 0 || !(a.cell_rha[2 * (c - 1)] > 0.0F)) continue;
            const std::int32_t m = element_mat(e, t);
            const float* r = a.row(m);
            if (!a.beyond_skin(e, t, x, r[6])) continue;
            StepRecord& s = records[static_cast<std::size_t>(k - 1)];
            // The first probe with counted armour supplies the step's extent and coverage, and the
            // remaining probes are skipped. The centre probe is tried first, so it takes
            // precedence.
            s = StepRecord{q, a.fragment(e, t), e, t, m, c, r[1], r[2]};
            break;
        }
        if (target_step != 0) {
            // A provisional hit point at the target; the second pass overwrites it at the first
            // step where it finds armour.
            std::copy_n(p, 3, wk.entry);
            wk.reached = true;
        }
    }
    if (!wk.reached) return;

    bool covered_once = false;
    for (std::int64_t k = 1; k <= a.steps; ++k) {
        const StepRecord& s = records[static_cast<std::size_t>(k - 1)];
        if (s.probe == 0) {
            if (covered_once) wk.g += a.h;
            continue;
        }
        sg.point(k, p);
        vaa_cpu_ring_points(s.extent, a.spacing, u, v, ring);
        double points = 0.0, F = 0.0, A = 0.0;
        bool settled = false;
        for (const VaaCpuRingPoint& rp : ring) {
            // Counted before the tests below, so points outside the grid or in empty cells lower
            // the covered share.
            points += 1.0;
            for (std::int32_t c = 0; c < 3; ++c)
                x[c] = p[c] + rp.offset[c];
            const std::int64_t c = a.cell_of(x);
            if (c == 0) continue;
            const std::int32_t e = a.cell_data[2 * (c - 1)], t = a.cell_data[2 * (c - 1) + 1];
            if (e <= 0) continue;
            const std::int32_t fr = a.fragment(e, t), m = element_mat(e, t);
            const double fc = a.cell_rha[2 * (c - 1)];
            double f = fc, w = a.cell_rha[2 * (c - 1) + 1];
            std::int32_t le = e, lt = t;
            // A full cell is taken as it stands. A partly filled one is resolved by the exact
            // point test, which makes f either 1 or 0 and may name a different element.
            if (fc < 0.99 || fc > 1.01) {
                const VaaCpuLocated l = locate(a, x, c);
                f = l.hit != 0.0 ? 1.0 : 0.0;
                w = l.rha;
                if (l.id > 0) {
                    le = l.id;
                    lt = l.type;
                }
            }
            if (f == 0.0) continue;
            wk.set_entry(p);
            // Opens at most one layer per step. The centre point comes first in the ring list: if
            // it is filled and continues the current layer, the step is settled and outer points
            // of another material cannot open a new one.
            if (!settled) {
                if (m != wk.mat || fr != wk.frag || wk.g > 0.0) {
                    wk.begin_layer(m, fr, e, t, le, lt, x, false);
                    settled = true;
                } else if (rp.ring == 1) {
                    settled = true;
                }
            }
            const float* r = a.row(m);
            w = Assessment::damaged(le, lt, r[4], x, w);
            F += f;
            if (fr == wk.frag)
                A += f * wk.G * w * wk.Q;
            else
                A += w * wk.Q * (r[3] * wk.G * f);
        }
        const double share = points > 0.0 ? F / points : 0.0;
        if (F >= 0.99 * points) {
            covered_once = true;
            if (wk.g > 0.0) wk.gap_consumed();
            wk.g = 0.0;
        } else if (covered_once) {
            // Only a gap after covered armour is an air gap: the partly filled cells in front
            // of the first plate are not.
            wk.g += a.h;
        }
        if (F > 0.0) {
            wk.S +=
                A * a.h * std::max(0.0, (2.0 - 2.0 * share) * s.coverage + (2.0 * share - 1.0)) / F;
            wk.lf += a.h;
        }
    }
}

// Needs the material rows, so it runs after the table is read. The cell fill is made only when
// some row has an extent, the same condition that selects the ring walk.
void material_echo_and_fill(Assessment& a, const VaaCpuTableMax& widest) {
    // Each armour element takes its material's equivalence factor.
    for (std::int64_t i = 1; i <= vaa_int(10); ++i) {
        const std::int32_t id = at(ip_va_element_id, i);
        if (id > 0) at(ip_va_element_rha, i) = a.row(element_mat(id, at(ip_va_element_type, i)))[0];
    }
    progress_show_(50, "VAA - Armour fill");
    if (widest.extent > 0.0) {
        // No device serves the assessment here: the fill runs on the host.
        VaaCpuCells cells;
        for (std::int32_t c = 0; c < 3; ++c) {
            cells.lo[c] = a.lo[c];
            cells.cell[c] = a.cell[c];
            cells.n[c] = static_cast<std::int32_t>(a.n[c]);
        }
        // The refinement grows as the critical thickness shrinks against vaa_real(7) and never
        // falls below 1: 5 against 20 gives 2.5, while 5 against 100 would give 0.5 and is raised
        // to 1.
        const double refinement = std::max(10.0 * vaa_real(7) / a.thickness, 1.0);
        vaa_cpu_armour_fill(a.fragment_of, refinement, cells);
    }
}

// The cells of the protected volume: its solids on the outer surface with every corner inside
// the geometry, and its shells.
void protected_fill(const Assessment& a, std::int32_t& type, std::int32_t& id,
                    const std::vector<std::int32_t>& geometry_nodes) {
    const std::int32_t t0 = vaa_record.title_flag();
    // type and id are references: the caller's type becomes a part set too, and that is what the
    // echo then prints.
    if (type == entity_all) {
        type = entity_part_set;
        id = kAllPartsWithMaterial;
    }
    // Indexed by the part number itself with entry 0 unused, unlike the part flag arrays of the
    // sub-commands, which keep part p at p - 1.
    std::vector<std::int32_t> flags(static_cast<std::size_t>(part_total) + 1, 0);
    if (type == entity_part_set) {
        std::vector<std::int32_t> parts;
        std::int32_t sid = id;
        part_set_parts(parts, sid, kVaaKeyword);
        for (std::int32_t u : parts)
            if (const std::int32_t p = part_u2i(u, 0); p >= 1 && p <= part_total)
                flags[static_cast<std::size_t>(p)] = 1;
    } else {
        const std::int32_t p = part_u2i(id, 0);
        if (p == 0) {
            msg_error(kVaaKeyword, 1, t0 + 2, 4, kInvalidPart, 1);
            program_exit_(1);
        }
        flags[static_cast<std::size_t>(p)] = 1;
    }
    const auto flagged = [&](std::int32_t p) {
        return p >= 1 && p <= part_total && flags[static_cast<std::size_t>(p)] != 0;
    };
    const double nominal = vaa_real(7);
    std::int32_t n32[3];
    for (std::int32_t c = 0; c < 3; ++c)
        n32[c] = static_cast<std::int32_t>(a.n[c]);
    std::int32_t nodes[kMaxElementNodes], faces[6];
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            if (!flagged(element_part(e, t))) continue;
            element_nodes_(e, t, nodes);
            bool inside = true;
            for (std::int32_t c = 0; c < kCorners[t] && inside; ++c)
                inside = nodes[c] >= 1 && nodes[c] <= node_total &&
                         geometry_nodes[static_cast<std::size_t>(nodes[c] - 1)] != 0;
            if (!inside) continue;
            std::int32_t count = 0;
            element_faces(e, t, faces, count);
            // One external face is enough. Solids buried inside the protected volume are left
            // unmarked, since a line meets the outer layer first.
            bool outer = false;
            for (std::int32_t j = 0; j < count && !outer; ++j)
                outer = faces[j] > 0 && at(ip_face_ext, faces[j]) != 0;
            if (outer) vaa_mark_element_cells(e, t, a.lo, a.cell, n32, nominal, true);
        }
    for (std::int32_t e = 1; e <= element_counts.shell; ++e)
        if (flagged(element_part(e, kShellList)))
            vaa_mark_element_cells(e, kShellList, a.lo, a.cell, n32, nominal, true);
}

void echo_block(const Assessment& a, std::int32_t protected_type, std::int64_t lines) {
    const VaaRecord& r = vaa_record;
    const auto label = [](std::string_view s) { return echo_label("  " + std::string(s)); };
    const auto shown = [](std::int32_t id) { return id == kAllPartsWithMaterial ? 0 : id; };
    double extent[3], cell[3];
    for (std::int32_t c = 0; c < 3; ++c) {
        extent[c] = a.hi[c] - a.lo[c];
        cell[c] = a.cell[c];
    }
    echo_title("[ VULNERABLE AREA ASSESSMENT ]", 0, 30, 0);
    echo_blank();
    echo_title(label("COMMAND ID"), r.integer(1), 30, 1);
    echo_string(label("TITLE"), r.title(), 30, 160);
    echo_title(label("Geoemtry ID"), r.integer(2), 30, 1);
    echo_string(label("Armour type"), entity_type_name(r.integer(3)), 30, 20);
    echo_title(label("Armour entity ID"), shown(r.integer(4)), 30, 1);
    echo_string(label("Protected volume type"), entity_type_name(protected_type), 30, 20);
    echo_title(label("Protected volume entity ID"), shown(r.integer(6)), 30, 1);
    echo_real(label("Horizontal start angle"), r.real(5), 30);
    echo_real(label("Horizontal end angle"), r.real(6), 30);
    echo_title(label("Horizontal frames"), r.integer(8), 30, 1);
    echo_real(label("Vertical start angle"), r.real(7), 30);
    echo_real(label("Vertical end angle"), r.real(8), 30);
    echo_title(label("Vertical frames"), r.integer(9), 30, 1);
    echo_title(label("Material table ID"), r.integer(7), 30, 1);
    echo_real(label("Critical RHA thickness"), a.thickness, 30);
    echo_title(label("Air gap distance curve"), r.integer(11), 30, 1);
    echo_title(label("Air gap armour curve"), r.integer(12), 30, 1);
    echo_title(label("Air gap angle curve"), r.integer(13), 30, 1);
    echo_real(label("Tolerance"), vaa_real(21), 30);
    echo_real_list(label("Global domain size"), extent, 30, 3);
    echo_real_list(label("Cell size"), cell, 30, 3);
    echo_real(label("Trajectory grid size"), vaa_real(8), 30);
    echo_real(label("Trajectory step size"), a.h, 30);
    echo_title(label("Number of cells"), static_cast<std::int32_t>(a.n[0] * a.n[1] * a.n[2]), 30,
               1);
    echo_title(label("Number of trajectories"), static_cast<std::int32_t>(lines), 30, 1);
    echo_blank();
    io::unit_flush(kEchoUnit);
}

// Runs over horizontal angles, then vertical angles, then rows and columns of the bundle. The
// running number traj follows the same order as slot, so the damage and hit arrays of a frame can
// be written as one block afterwards.
void analysis(Assessment& a) {
    const std::int64_t w = a.w, lines = std::int64_t{a.w} * a.w * a.nh * a.nv;
    // Limit on layer records for all lines together, not for each line, so lines with few layers
    // leave room for those with many.
    const std::int64_t capacity = 10 * std::int64_t{vaa_int(5)};
    // The per-line and per-step work arrays.
    std::vector<double> damage, hits;
    std::vector<StepRecord> records;
    allocate(damage, static_cast<std::size_t>(w * w), 0.0);
    allocate(hits, static_cast<std::size_t>(3 * w * w), 0.0);
    if (a.rings) allocate(records, static_cast<std::size_t>(a.steps), StepRecord{});
    std::vector<Layer> layers(kMaxLayers);
    std::vector<VaaCpuRingPoint> ring;
    ring.reserve(128);
    std::ofstream& out = vaa_frame_table();
    // Area one line stands for: the square of side 2 * radius shared by w * w lines. Radius 100
    // and w = 50 give 4 * 2 * 2 = 16.
    const double area =
        4.0 * (a.radius / static_cast<double>(a.w)) * (a.radius / static_cast<double>(a.w));
    // A full turn is split into nh steps, a part turn ends on its last frame.
    const double range = vaa_record.real(6) - vaa_record.real(5);
    // Over 360 degrees four frames stand at 0, 90, 180 and 270, so the first direction is not
    // repeated. From -90 to 90 four frames stand at -90, -30, 30 and 90. With fewer than three
    // frames the divisor is 1: two frames take the start and the end angle, one takes the start.
    const double dh = range == 360.0 ? a.nh : (a.nh < 3 ? 1.0 : a.nh - 1);
    const double dv = a.nv < 3 ? 1.0 : a.nv - 1;
    std::int64_t traj = 0, frame = 0;
    std::int32_t mark = 1;
    for (std::int32_t l = 1; l <= a.nh; ++l)
        for (std::int32_t m = 1; m <= a.nv; ++m) {
            ++frame;
            const double psi =
                vaa_record.real(5) + static_cast<double>(static_cast<float>(l - 1)) * range / dh;
            const double theta =
                vaa_record.real(7) + static_cast<double>(static_cast<float>(m - 1)) *
                                         (vaa_record.real(8) - vaa_record.real(7)) / dv;
            const double ps = psi * kRadian, th = theta * kRadian;
            const double d[3] = {std::cos(th) * std::cos(ps), std::cos(th) * std::sin(ps),
                                 std::sin(th)};
            // u is horizontal and has unit length at any elevation, even for a vertical d, so the
            // bundle's axes are always defined.
            const double u[3] = {-std::sin(ps), std::cos(ps), 0.0};
            double v[3];
            vec_cross(d, u, v);
            double sums[21] = {};
            std::fill(damage.begin(), damage.end(), 0.0);
            std::fill(hits.begin(), hits.end(), 0.0);
            for (std::int64_t j = 1; j <= w; ++j)
                for (std::int64_t i = 1; i <= w; ++i) {
                    ++traj;
                    if (static_cast<std::int64_t>(static_cast<double>(traj) * 100.0 /
                                                  static_cast<double>(lines)) > mark) {
                        std::string text = ffmt::I(traj, 9);
                        text.erase(0, text.find_first_not_of(' '));
                        progress_show_(mark, "Trajectory " + text);
                        ++mark;
                    }
                    // Each pointer entry is the end of its line's records, so the previous entry
                    // is where this line begins; the first line begins at 0.
                    const std::int64_t before = traj > 1 ? at(ip_va_layer_ptr, traj - 1) : 0;
                    // One line across makes no offsets.
                    const double oa =
                        w == 1
                            ? 0.0
                            : 2.0 * static_cast<double>(static_cast<float>(i - 1)) / (w - 1) - 1.0;
                    const double ob =
                        w == 1
                            ? 0.0
                            : 2.0 * static_cast<double>(static_cast<float>(j - 1)) / (w - 1) - 1.0;
                    StepGeometry sg{{}, d, a.h};
                    double p0[3];
                    bool outside = false;
                    for (std::int32_t c = 0; c < 3; ++c) {
                        p0[c] =
                            a.centre[c] - 0.5 * a.diag * d[c] + a.radius * (oa * u[c] + ob * v[c]);
                        // For the middle line p1 lies 0.75 * diag from the centre on the side of
                        // d. The walk of 1.75 * diag then ends 1.0 * diag on the other side.
                        sg.p1[c] = p0[c] + 1.25 * a.diag * d[c];
                        outside = outside || (p0[c] < a.lo[c] && sg.p1[c] < a.lo[c]) ||
                                  (p0[c] > a.hi[c] && sg.p1[c] > a.hi[c]);
                    }
                    Walk wk(a, d, layers);
                    if (!outside) {
                        if (a.rings)
                            ring_walk(a, wk, sg, u, v, records, ring);
                        else
                            single_point_walk(a, wk, sg);
                    }
                    const std::size_t slot = static_cast<std::size_t>((j - 1) * w + (i - 1));
                    if (wk.reached) {
                        // A line that meets the target with no armour has S = 0; the floor avoids
                        // the division by zero and the cap sets its ratio to 1.0e6. With thickness
                        // 30, S = 60 gives 0.5. A line that misses keeps 0.
                        const double dmg = std::min(a.thickness / std::max(wk.S, 1.0e-20), 1.0e6);
                        damage[slot] = dmg;
                        std::copy_n(wk.entry, 3, hits.data() + 3 * slot);
                        // Entry 0 adds up the area of all lines that reach the target, and entries
                        // 1 to 20 the part of it whose ratio reaches each level.
                        sums[0] += area;
                        for (std::int32_t k = 1; k <= 20; ++k)
                            if (vaa_reaches_level(dmg, k)) sums[k] += area;
                    }
                    // Must come before the records are copied, since until then they hold totals.
                    wk.finish_layers();
                    std::int64_t stored = wk.count;
                    // A line that does not fit stores no layers rather than some of them. Its
                    // pointer below then repeats the previous end, which reads as an empty line,
                    // and a later shorter line may still fit.
                    if (before + stored > capacity) stored = 0;
                    for (std::int64_t q = 0; q < stored; ++q) {
                        const Layer& ly = layers[static_cast<std::size_t>(q)];
                        const std::int64_t pos = before + q + 1;
                        at(ip_va_layer_mat, pos) = ly.mat;
                        at(ip_va_layer_pid, pos) = ly.pid;
                        at(ip_va_layer_lof, pos) = static_cast<float>(ly.lof);
                        at(ip_va_layer_thick, pos) = static_cast<float>(ly.thick);
                        at(ip_va_layer_ang, pos) = static_cast<float>(ly.angle);
                    }
                    at(ip_va_layer_ptr, traj) = static_cast<std::int32_t>(before + stored);
                }
            out << vaa_frame_line_degrees(frame, psi, theta, sums, 7) << '\n';
            for (std::int32_t c = 0; c < 3; ++c) {
                at(ip_va_coord, 3 * (frame - 1) + c + 1) =
                    static_cast<float>(a.centre[c] + a.diag * d[c]);
                at(ip_va_dir, 6 * (frame - 1) + c + 1) = static_cast<float>(u[c]);
                at(ip_va_dir, 6 * (frame - 1) + c + 4) = static_cast<float>(v[c]);
            }
            // Number of lines before this frame, so that line s from 0 is stored at first + s + 1.
            const std::int64_t first = traj - w * w;
            for (std::int64_t s = 0; s < w * w; ++s) {
                const double dmg = damage[static_cast<std::size_t>(s)];
                at(ip_va_damage, first + s + 1) = static_cast<float>(dmg);
                for (std::int32_t c = 0; c < 3; ++c)
                    at(ip_va_hit_coord, 3 * (first + s) + c + 1) =
                        dmg != 0.0 ? static_cast<float>(hits[static_cast<std::size_t>(3 * s + c)])
                                   : std::numeric_limits<float>::quiet_NaN();
            }
        }
    out.flush();
}

} // namespace

VaaCpuTableMax vaa_cpu_material_rows(std::vector<float>& rows, std::int32_t default_curve) {
    VaaCpuTableMax widest;
    // Materials missing from the table keep zeros and so count for nothing as armour. At least one
    // row is allocated even when the model has no materials.
    rows.assign(kVaaCpuRowWords * static_cast<std::size_t>(std::max(material_total, 1)), 0.0F);
    const std::int32_t id = vaa_record.integer(7);
    const std::int32_t d = id != 0 ? table_u2i(id) : 0;
    // With no table, or an id that is not found, the rows stay zero and both maxima stay 0, which
    // leads to the single-point walk without a skin test.
    if (d == 0) return widest;
    const std::int64_t b = std::int64_t{kTableRecordWords} * (d - 1);
    const std::int32_t columns = at(ip_table_idata, b + 2), count = at(ip_table_idata, b + 3);
    const std::int64_t first = at(ip_table_idata, b + 4);
    const std::int32_t titled = at(ip_table_idata, b + 6) != 0 ? 1 : 0;
    const double density_ref = vaa_record.real(4);
    for (std::int32_t r = 1; r <= count; ++r) {
        const auto cell = [&](std::int32_t c) {
            // A column the table does not have reads as 0, so short tables leave the later
            // features switched off.
            return c <= columns ? at(ip_table_val, first + std::int64_t{r - 1} * columns + c - 1)
                                : 0.0;
        };
        const std::int32_t line = 1 + titled + r;
        const std::int32_t user = rounded(cell(1));
        const std::int32_t m = mat_u2i(user);
        if (m == 0) stop_with(kTableCommand, d, line, 1, kInvalidMaterial, user);
        float* row = rows.data() + kVaaCpuRowWords * static_cast<std::size_t>(m - 1);
        double rha = cell(2);
        // With a reference given, the factor scales with the material's first parameter. A factor
        // of 1.5 with 4000 against a reference of 8000 gives 0.75.
        if (density_ref != 0.0)
            rha = rha * at(ip_mat_parm, 200 * std::int64_t{m - 1} + 1) / density_ref;
        row[0] = static_cast<float>(rha);
        row[1] = static_cast<float>(cell(3));
        row[2] = static_cast<float>(cell(4));
        row[3] = static_cast<float>(cell(5));
        row[4] = static_cast<float>(cell(6));
        std::int32_t curve = 0;
        if (columns == 7) {
            const std::int32_t cid = rounded(cell(7));
            if (cid != 0) {
                curve = curve_index(cid, 0);
                if (curve == 0) stop_with(kTableCommand, d, line, 7, kInvalidCurve, cid);
            }
        }
        row[5] = static_cast<float>(curve != 0 ? curve : default_curve);
        row[6] = static_cast<float>(cell(8));
        // The maxima cover all rows, so one material with an extent or a skin distance switches
        // that feature on for the whole run.
        widest.extent = std::max(widest.extent, cell(3));
        widest.skin = std::max(widest.skin, cell(8));
    }
    return widest;
}

// Lists sample offsets in the plane of u and v, centre first; the ring walk depends on that order.
// The extent is the radius of the outermost ring, and the spacing only decides how many rings
// there are.
void vaa_cpu_ring_points(double extent, double spacing, const double* u, const double* v,
                         std::vector<VaaCpuRingPoint>& out) {
    out.clear();
    const double q = std::trunc(extent * 0.5 / spacing);
    // Also rejects a NaN, which an extent and a spacing of 0 produce, and leaves the list empty.
    // An infinite quotient is cut by the min below before the cast.
    if (!(q >= 0.0)) return;
    const std::int32_t mu = static_cast<std::int32_t>(std::min(q, 1.0e6));
    const std::int32_t rings = mu < 9 ? mu + 1 : 10;
    // Extent 40 and spacing 5 give mu = 4, so 5 rings at radii 0, 10, 20, 30 and 40 with 1 + 4 * 8
    // = 33 points. At most 10 rings occur, with 1 + 4 * 8 + 5 * 16 = 113 points.
    const double s = rings < 3 ? 1.0 : 1.0 / std::min(mu, 9);
    for (std::int32_t r = 1; r <= rings; ++r) {
        const std::int32_t points = r == 1 ? 1 : (r <= 5 ? 8 : 16);
        const double radius = (r - 1) * extent * s;
        // Odd rings are turned by half a point interval, so that points of neighbouring rings do
        // not line up along the same spokes.
        const double turn = r % 2 == 1 ? 0.5 / points : 0.0;
        for (std::int32_t k = 1; k <= points; ++k) {
            const double ang = kTwoPi * (static_cast<double>(k - 1) / points + turn);
            VaaCpuRingPoint p;
            p.ring = r;
            for (std::int32_t c = 0; c < 3; ++c)
                p.offset[c] = radius * (std::cos(ang) * u[c] + std::sin(ang) * v[c]);
            out.push_back(p);
        }
    }
}

// The order of the steps matters: curves are resolved before the rows that take the default curve,
// rows before the armour fill, the thickness before the step length, and both fills before the
// lines are walked.
void vaa_cpu_assessment() {
    timer_start_(kTimerGridMapping);
    const VaaRecord& r = vaa_record;
    const std::int32_t t = r.title_flag();
    Assessment a;
    vaa_fragment_map(a.fragment_of);
    vaa_frame_table_header();

    // Node n is kept at n - 1. Without a geometry id each node counts as inside, so the corner
    // test of the protected volume passes for any valid node.
    std::vector<std::int32_t> geometry_nodes(static_cast<std::size_t>(node_total) + 1, 0);
    if (std::int32_t g = r.integer(2); g != 0)
        geometry_node_flags(g, geometry_nodes, kVaaKeyword);
    else
        std::fill(geometry_nodes.begin(), geometry_nodes.end(), 1);

    a.thickness = r.real(1);
    if (const std::int32_t id = rounded(r.real(2)); id != 0) {
        const std::int32_t n = command_curve(id, t + 2, 7);
        // The critical thickness comes either as a value or from a curve; giving both is ambiguous
        // and stops the run.
        if (r.real(1) != 0.0) {
            msg_error(kVaaKeyword, 1, t + 2, 8, 270, 1);
            program_exit_(1);
        }
        a.thickness = curve_value(n, r.real(3));
    }
    const std::int32_t default_curve = command_curve(r.integer(10), t + 4, 1);
    a.gap_distance = command_curve(r.integer(11), t + 4, 5);
    a.gap_armour = command_curve(r.integer(12), t + 4, 6);
    a.gap_angle = command_curve(r.integer(13), t + 4, 7);
    a.first_layer = command_curve(r.integer(14), t + 4, 8);

    // Besides the rows, this yields the largest extent and skin distance, which decide below
    // whether rings and face buckets are used.
    progress_show_(25, "VAA - Material data");
    const VaaCpuTableMax widest = vaa_cpu_material_rows(a.rows, default_curve);

    a.nh = vaa_int(1);
    a.nv = vaa_int(2);
    a.w = vaa_int(3);
    double d2 = 0.0, r2 = 0.0;
    for (std::int32_t c = 0; c < 3; ++c) {
        a.n[c] = vaa_int(6 + c);
        a.lo[c] = vaa_real(9 + c);
        a.hi[c] = vaa_real(12 + c);
        a.cell[c] = (a.hi[c] - a.lo[c]) / static_cast<double>(static_cast<float>(a.n[c]));
        d2 += (a.hi[c] - a.lo[c]) * (a.hi[c] - a.lo[c]);
        const double plo = vaa_real(15 + c), phi = vaa_real(18 + c);
        a.centre[c] = 0.5 * (plo + phi);
        r2 += (phi - plo) * (phi - plo);
    }
    a.diag = std::sqrt(d2);
    a.radius = 0.5 * std::sqrt(r2);
    // The buckets are sized by the largest skin distance of any row and built only if one is above
    // zero; beyond_skin relies on have_faces to know that they exist.
    if (widest.skin > 0.0) {
        vaa_cpu_face_buckets(a.lo, a.hi, widest.skin, a.faces);
        a.have_faces = true;
    }
    material_echo_and_fill(a, widest);
    timer_stop_(kTimerGridMapping);
    timer_start_(kTimerAssessment);

    progress_show_(75, "VAA - Protected volume fill");
    std::int32_t ptype = r.integer(5), pid = r.integer(6);
    protected_fill(a, ptype, pid, geometry_nodes);

    const double tolerance = vaa_real(21);
    const double span = 1.75 * a.diag;
    // The step may not exceed a quarter of tolerance * thickness. With diag 1000, tolerance 0.1
    // and thickness 20 the limit is 0.5, the span 1750, so 3501 steps of about 0.49986. Adding 1
    // keeps h below the limit, and the cap of 1.0e9 bounds the count before the cast.
    a.steps = static_cast<std::int64_t>(
                  std::min(std::floor(span / (tolerance * 0.25 * a.thickness)), 1.0e9)) +
              1;
    a.h = span / static_cast<double>(static_cast<float>(a.steps));
    a.spacing = vaa_real(8);
    // The command's value is a diameter and is halved; without one the probes stand at the largest
    // extent in the table.
    a.probe = r.real(9) > 0.0 ? 0.5 * r.real(9) : widest.extent;
    a.mode = r.real(12);
    a.rings = widest.extent > 0.0;
    const std::int64_t lines = std::int64_t{a.w} * a.w * a.nh * a.nv;
    echo_block(a, ptype, lines);

    progress_show_(100, "VAA - Starting trajectory analysis");
    const std::int64_t nc = a.n[0] * a.n[1] * a.n[2];
    float* norms = ptr(ip_va_cell_norm);
    for (std::int64_t c = 0; c < nc; ++c) {
        double nv3[3] = {norms[3 * c], norms[3 * c + 1], norms[3 * c + 2]}, len = 0.0;
        vec_normalize(nv3, len);
        for (std::int32_t k = 0; k < 3; ++k)
            norms[3 * c + k] = static_cast<float>(nv3[k]);
    }
    // The walks read the grid through these raw pointers, so the three arrays must not be resized
    // until the analysis returns.
    a.cell_data = ptr(ip_va_cell_data);
    a.cell_rha = ptr(ip_va_cell_rha);
    a.cell_target = ptr(ip_va_cell_target);
    analysis(a);

    // The last line's pointer is the end of all records, which makes it the total number of layers
    // stored; without lines it is 0.
    vaa_int(11) = vaa_int(5) > 0 ? at(ip_va_layer_ptr, vaa_int(5)) : 0;
    vaa_frame_table().close();
    timer_stop_(kTimerAssessment);
    timer_start_(kTimerInit);
    progress_end_();
}

} // namespace tervane
